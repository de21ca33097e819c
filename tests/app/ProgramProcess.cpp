/*
 * Starts the program under test as a child with its debug log on and its output captured to a
 * file. It waits on text in that output and prints the output when the case fails. It also runs
 * shell commands and collects what they print.
 */
#include "tests/app/ProgramProcess.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support {

namespace {

EnvChanges WithDebugLog(const EnvChanges& env) {
    EnvChanges all{{"HOPVANE_DEBUG", "1"}};
    all.insert(all.end(), env.begin(), env.end());
    return all;
}

} // namespace

ProgramProcess::ProgramProcess(const std::vector<std::string>& args, const EnvChanges& env)
    : ChildProcess(HOP_PROGRAM, args, WithDebugLog(env), Io::File) {}

ProgramProcess::~ProgramProcess() {
    // Only a failed case dumps the output, and the flush puts it ahead of whatever gtest prints
    // next.
    if (!::testing::Test::HasFailure()) return;
    std::printf("---- output of the program, process %d ----\n%s---- end of its output ----\n", int(pid()),
                Output().c_str());
    std::fflush(stdout);
}

bool ProgramProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
    // The whole output is reread on every poll, so text written in several pieces is found once it
    // is complete.
    return PollUntil([&] { return Output().find(text) != std::string::npos; }, timeout);
}

std::string Command(const std::string& command) {
    std::string output;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        // A nonzero exit status, such as a search that matched nothing, yields "" even when
        // something was read.
        if (pclose(p) != 0) output.clear();
    }
    return output;
}

} // namespace testing_support
