#include "tests/support/ForkAlone.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <iostream>
#include <unistd.h>

namespace testing_support {

namespace {

// Set in the fresh process, which never starts another.
constexpr char kAloneVariable[] = "HOPVANE_TEST_ALONE";

} // namespace

size_t ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

Alone AloneInItsProcess() {
    if (ThreadCount() == 1 || getenv(kAloneVariable)) return Alone::Here;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Its results are this process's to write.
    ChildProcess child("/proc/self/exe", {"--gtest_filter=" + name},
                       {{kAloneVariable, "1"}, {"GTEST_OUTPUT", nullptr}}, ChildProcess::Io::File);
    // The test's own time, far above any: ctest's time-out ends a run that hangs.
    const std::optional<int> status = child.Wait(std::chrono::hours(1));
    const std::string output = child.Output();
    std::cout << output << std::flush;
    EXPECT_EQ(ExitCode(status), 0) << name << " failed in a process of its own, above";
    return output.find("[  SKIPPED ] " + name) != std::string::npos ? Alone::SkippedElsewhere
                                                                    : Alone::RanElsewhere;
}

pid_t ForkAlone() {
    // A thread just joined may be listed for a moment after.
    if (!PollUntil([] { return ThreadCount() == 1; }, kStateWait, std::chrono::milliseconds(1))) {
        ADD_FAILURE() << "forked with " << ThreadCount()
                      << " threads: a thread of the parent may hold a lock the child needs";
        return -1;
    }
    return fork();
}

} // namespace testing_support
