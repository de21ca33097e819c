/*
 * Runs the helper program in one crash mode at a time, with XDG_STATE_HOME pointing at a fresh
 * temporary folder and a fixed time zone. Each run is gathered into a Crash: wait status, dump
 * files, the first report's text and standard error. The tests check the dump name and the rights
 * on the file and folder. They also check the report's contents and that two threads crashing
 * together still give one whole report. Finally, they check the debug announcement on standard
 * error and that the process still dies when no dump can be written.
 */
#include "platform/CrashReport.h"
#include "tests/platform_crash/Child.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testing_support::Child;
using testing_support::TempDir;

namespace {

// Upper bound on each child's run; a child still running after it counts as not ended.
constexpr auto kDeadline = testing_support::kStateWait;
// Local time in the children: a fixed zone without tz data, 5:30 east of UTC.
constexpr const char* kZone = "HOP-05:30";
// In the POSIX TZ form the minus sign means east of UTC, so kZone is 19,800 seconds ahead,
// matching this value.
constexpr long kZoneOffset = 5 * 3600 + 30 * 60;

// Returns the folder's entries other than . and .., in readdir order, or nothing when the folder
// cannot be opened.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Everything one helper run leaves behind: the wait status, whether it ended before the deadline,
// the dump folder and its entries, standard error, the child's pid and the wall-clock span of the
// run.
struct Crash {
    int status = -1;
    bool ended = false;
    std::string folder;
    std::vector<std::string> reports;
    std::string report; // the first one's content
    std::string stderrText;
    pid_t pid = -1;
    time_t started = 0, finished = 0;
};

// Runs the helper in a crash mode with its own state folder.
Crash RunCrash(const TempDir& state, const std::string& mode,
               std::vector<std::pair<std::string, const char*>> env = {}) {
    // These go first, ahead of the caller's entries; the no-state-folder case uses that order to
    // unset XDG_STATE_HOME again.
    env.insert(env.begin(), {{"XDG_STATE_HOME", state.path().c_str()}, {"TZ", kZone}});
    Crash crash;
    // Follows the state folder rule: XDG_STATE_HOME, then the application folder, then dumps.
    crash.folder = state / "Zuvo Hopvane/dumps";
    crash.started = time(nullptr);
    Child child({mode}, env);
    crash.pid = child.pid();
    const auto status = child.Wait(kDeadline);
    crash.finished = time(nullptr);
    // Wait yields no value once the deadline passes; ended is then false and status stays -1.
    crash.ended = status.has_value();
    crash.status = status.value_or(-1);
    crash.reports = FilesIn(crash.folder);
    // Only the first entry is read; tests that depend on it assert there is exactly one.
    if (!crash.reports.empty())
        crash.report = testing_support::ReadFile(crash.folder + "/" + crash.reports[0]);
    crash.stderrText = child.Stderr();
    return crash;
}

bool KilledBy(const Crash& crash, int sig) {
    // True only when the child ended by that signal, not by exiting.
    return WIFSIGNALED(crash.status) && WTERMSIG(crash.status) == sig;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CrashDumpName, LocalDateTimeAndProcessId) {
    struct Case {
        int64_t seconds;
        long pid;
        const char* name;
    };
    const Case cases[] = {
        {1773480605, 4321, "QHV_20260314_093005_4321.dmp"},
        {0, 1, "QHV_19700101_000000_1.dmp"},
        {951868799, 77, "QHV_20000229_235959_77.dmp"},
        {951868800, 4194304, "QHV_20000301_000000_4194304.dmp"},
        {4102444799, 9, "QHV_20991231_235959_9.dmp"},
    };
    for (const Case& c : cases) {
        char name[64];
        // The return value is the name's length, not counting its NUL.
        EXPECT_EQ(platform::FormatCrashDumpName(name, sizeof(name), c.seconds, c.pid), std::strlen(c.name));
        EXPECT_STREQ(name, c.name);
    }
    char small[20];
    // The shortest case's name takes 25 characters plus the NUL, so 20 bytes cannot hold it and 0
    // is returned.
    EXPECT_EQ(platform::FormatCrashDumpName(small, sizeof(small), 0, 1), 0u);
}

TEST(CrashReport, FaultsAndTerminateWriteOneReport) {
    struct Case {
        const char* mode;
        int signal; // 0: exit code 3 after terminate
        std::vector<std::string> contains;
    };
    const Case cases[] = {
        {"segv-main", SIGSEGV, {"signal: 11 SIGSEGV", "address: 0x0000000000000010", "rip 0x"}},
        {"segv-thread", SIGSEGV, {"signal: 11 SIGSEGV", "crash-worker"}},
        {"throw-thread", 0, {"reason: terminate", "St13runtime_error", "what: boom in worker"}},
        {"overflow-thread", SIGSEGV, {"signal: 11 SIGSEGV", "overflow"}},
        {"abort", SIGABRT, {"signal: 6 SIGABRT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir state;
        // Each mode gets a fresh state folder, so reports from earlier modes are never counted.
        const Crash crash = RunCrash(state, c.mode);
        ASSERT_TRUE(crash.ended);
        if (c.signal)
            EXPECT_TRUE(KilledBy(crash, c.signal)) << crash.status;
        else
            EXPECT_TRUE(WIFEXITED(crash.status) && WEXITSTATUS(crash.status) == 3) << crash.status;
        ASSERT_EQ(crash.reports.size(), 1u);

        // Named after the local date and time and the process id.
        const std::string& name = crash.reports[0];
        // The buffers hold 8 and 6 digits plus NUL. %n records how far the scan got, and sscanf
        // does not count it among the 3 fields.
        char date[9] = {}, clock[7] = {};
        long pid = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "QHV_%8[0-9]_%6[0-9]_%ld.dmp%n", date, clock, &pid, &used), 3)
            << name;
        // Nothing may follow ".dmp".
        ASSERT_EQ(size_t(used), name.size()) << name;
        // Both fields must be full width, since the scan widths only cap the digit count.
        ASSERT_EQ(std::strlen(date) + std::strlen(clock), 14u) << name;
        EXPECT_EQ(pid, crash.pid);
        tm when{};
        ASSERT_TRUE(strptime((std::string(date) + clock).c_str(), "%Y%m%d%H%M%S", &when));
        // timegm reads the child's local fields as if they were UTC. Subtracting the 5:30 offset
        // gives the real moment: a name showing 09:30:05 local is 04:00:05 UTC.
        const time_t utc = timegm(&when) - kZoneOffset;
        // One second of slack each way, because time() and the name both drop fractions of a
        // second.
        EXPECT_GE(utc, crash.started - 1);
        EXPECT_LE(utc, crash.finished + 1);

        struct stat st {};
        ASSERT_EQ(stat((crash.folder + "/" + crash.reports[0]).c_str(), &st), 0);
        // The report is readable and writable by its owner only, and the folder is owner-only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(crash.folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        for (const std::string& part : c.contains) EXPECT_TRUE(Has(crash.report, part)) << part;
        EXPECT_TRUE(Has(crash.report, "pid: " + std::to_string(crash.pid)));
        EXPECT_TRUE(Has(crash.report, "backtrace:\n"));
        EXPECT_TRUE(Has(crash.report, "maps:\n"));
        EXPECT_TRUE(Has(crash.report, "[stack]"));
        // Without HOPVANE_DEBUG the dump path is not printed.
        EXPECT_FALSE(Has(crash.stderrText, "[QHV] crash dump written"));
    }
}

TEST(CrashReport, MainThreadIsNamedByTheProcessId) {
    TempDir state;
    const Crash crash = RunCrash(state, "segv-main");
    // The main thread is listed under the process id, followed by the program's name.
    EXPECT_TRUE(Has(crash.report, "thread: " + std::to_string(crash.pid) + " platform_helper"));
}

TEST(CrashReport, TwoThreadsAtOnceGiveOneCompleteReport) {
    // The race between the two threads varies from run to run, so the test repeats it three times.
    for (int round = 0; round < 3; ++round) {
        TempDir state;
        const Crash crash = RunCrash(state, "two-threads");
        ASSERT_TRUE(crash.ended);
        EXPECT_TRUE(KilledBy(crash, SIGSEGV)) << crash.status;
        ASSERT_EQ(crash.reports.size(), 1u);
        // Either thread may be the one the report names.
        EXPECT_TRUE(Has(crash.report, "crash-a") || Has(crash.report, "crash-b"));
        // The other thread waited: the report was not cut short.
        EXPECT_TRUE(Has(crash.report, "maps:\n"));
        EXPECT_TRUE(Has(crash.report, "[stack]"));
    }
}

TEST(CrashReport, DebugModeAnnouncesThePath) {
    TempDir state;
    const Crash crash = RunCrash(state, "segv-main", {{"HOPVANE_DEBUG", "1"}});
    ASSERT_EQ(crash.reports.size(), 1u);
    EXPECT_TRUE(
        Has(crash.stderrText, "[QHV] crash dump written: " + crash.folder + "/" + crash.reports[0] + "\n"))
        << crash.stderrText;
}

TEST(CrashReport, WithoutAUsableFolderNoReportAndStillEnds) {
    {
        SCOPED_TRACE("dumps is a file");
        TempDir state;
        // Makes the dumps path a regular file, so no folder can be made there; the process must
        // still die by its signal.
        state.WriteFile("Zuvo Hopvane/dumps", "");
        const Crash crash = RunCrash(state, "segv-main");
        ASSERT_TRUE(crash.ended);
        EXPECT_TRUE(KilledBy(crash, SIGSEGV));
    }
    {
        SCOPED_TRACE("folder removed after start-up");
        TempDir state;
        const Crash crash = RunCrash(state, "folder-gone");
        ASSERT_TRUE(crash.ended);
        EXPECT_TRUE(KilledBy(crash, SIGSEGV)) << crash.status;
        // The helper put an empty file where the folder was; it is still empty, so nothing was
        // written into it.
        EXPECT_EQ(testing_support::ReadFile(crash.folder), "");
    }
    {
        SCOPED_TRACE("no state folder at all");
        TempDir state;
        const Crash crash =
            RunCrash(state, "throw-thread",
                     {{"XDG_STATE_HOME", nullptr}, {"HOME", nullptr}, {"XDG_RUNTIME_DIR", nullptr}});
        ASSERT_TRUE(crash.ended);
        EXPECT_TRUE(WIFEXITED(crash.status) && WEXITSTATUS(crash.status) == 3) << crash.status;
    }
    // Root ignores permission bits and could write into the folder anyway.
    if (geteuid() != 0) {
        SCOPED_TRACE("read-only folder");
        TempDir state;
        state.MakeDir("Zuvo Hopvane/dumps");
        chmod((state / "Zuvo Hopvane/dumps").c_str(), 0500);
        const Crash crash = RunCrash(state, "segv-main");
        ASSERT_TRUE(crash.ended);
        EXPECT_TRUE(KilledBy(crash, SIGSEGV));
        EXPECT_TRUE(crash.reports.empty());
        chmod((state / "Zuvo Hopvane/dumps").c_str(), 0700);
    }
}

} // namespace
