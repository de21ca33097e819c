// Start-up of the real program with an existing index: time from the start to the first
// frame (and the processor time its UI thread had spent by then, which a loaded machine
// disturbs less than the wall time), to the first painted results, and the resident memory
// (anonymous and mapped files such as the index apart) at the first results, 2 s later,
// once the listener has compared the index with the disk ("compared with the disk" in the
// debug log) and 60 s after that, besides the steps of the load as the debug log gives them.
// Usage: app_start_bench [entries] [tree folder] [runs] [program]. Needs a display (run it
// under xvfb-run). program: another build to compare, by default this one's. The first start
// builds the index and is not counted. A missing tree folder is made first, shaped like a
// user's disk (bench/trees/UserTree.h). On a session bus (dbus-run-session) the bench shows
// status icons itself, so the program starts with its tray icon added, as on a desktop;
// HOP_BENCH_NO_TRAY=1 leaves them out. HOP_BENCH_START_ONLY=1 ends each run at its first
// results (and the load's own line), without waiting for the comparison and the rest.
#include "bench/trees/UserTree.h"
#include "tests/app/FakeTrayHost.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory at one moment, in kB.
struct Rss {
    long anonKb = -1;
    long fileKb = -1;  // mapped files (the program, its libraries, the index)
    long shmemKb = -1; // shared memory: on X11, the segments cairo uploads paints through
    double totalMb() const { return anonKb < 0 ? -1 : (anonKb + fileKb + shmemKb) / 1024.0; }
};

struct Run {
    double frameMs = -1;
    double frameCpuMs = -1; // of the UI thread, until the first frame
    double resultsMs = -1;
    double settledMs = -1;                 // the listener compared the index with the disk
    Rss atResults, after2s, settled, rest; // rest: 60 s after settled
    long peakKb = -1;
    std::string phases; // the program's own account of its load, from the debug log
    bool tray = false;
};

std::string ReadAll(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

long StatusField(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
    return -1;
}

// User and system time of a thread (the process's first thread is its UI thread).
Rss ReadRss(pid_t pid) {
    Rss r;
    // VmRSS is the three together.
    r.anonKb = StatusField(pid, "RssAnon:");
    r.fileKb = StatusField(pid, "RssFile:");
    r.shmemKb = StatusField(pid, "RssShmem:");
    return r;
}

double ThreadCpuMs(pid_t pid, pid_t tid) {
    const std::string stat =
        ReadAll("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const size_t close = stat.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos) return -1;
    unsigned long utime = 0, stime = 0;
    // Fields 14 and 15; the text after the name starts at field 3.
    if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime) != 2)
        return -1;
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Starts the program with its log in logPath and watches the log.
Run StartOnce(const std::string& program, const std::string& home, const std::string& tree,
              const std::string& logPath, double limitSeconds, bool settle = true) {
    static const bool startOnly = [] {
        const char* value = std::getenv("HOP_BENCH_START_ONLY");
        return value && std::string_view(value) == "1";
    }();
    Run run;
    unlink(logPath.c_str()); // so no line of the previous run is read
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("HOME", home.c_str(), 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            unsetenv(v);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("QHVLIB_VOLUMES", tree.c_str(), 1);
        setenv("HOPVANE_DEBUG", "1", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto since = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const auto readLog = [&] {
        const std::string log = ReadAll(logPath);
        if (run.settledMs < 0 && log.find("compared with the disk") != std::string::npos)
            run.settledMs = since();
        return log;
    };
    while (since() < limitSeconds * 1000) {
        const std::string log = readLog();
        if (run.frameMs < 0 && log.find("first frame") != std::string::npos) {
            run.frameMs = since();
            run.frameCpuMs = ThreadCpuMs(pid, pid);
        }
        if (log.find("[QHV][Tray] icon added") != std::string::npos) run.tray = true;
        if (log.find("first results painted") != std::string::npos) {
            run.resultsMs = since();
            run.atResults = ReadRss(pid);
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return run;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (run.resultsMs >= 0 && startOnly) {
        // The load's own line follows the first results once the deferred index is made.
        while (ReadAll(logPath).find("[QHV][View] loaded ") == std::string::npos &&
               since() < limitSeconds * 1000 && waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        settle = false;
    } else if (run.resultsMs >= 0) {
        // Sorting and filtering after the load have run by then.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        run.after2s = ReadRss(pid);
    }
    if (run.resultsMs >= 0 && settle) {
        // The comparison reads the whole index at a measured pace: seconds for a million
        // entries, minutes for ten million on a loaded machine.
        while (readLog(), run.settledMs < 0 && since() < (limitSeconds + 1200) * 1000 &&
                              waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (run.settledMs >= 0) {
            run.settled = ReadRss(pid);
            std::this_thread::sleep_for(std::chrono::seconds(60));
            run.rest = ReadRss(pid);
        }
    }
    run.peakKb = StatusField(pid, "VmHWM:");
    const std::string log = ReadAll(logPath);
    const size_t at = log.find("[QHV][View] loaded ");
    if (at != std::string::npos) run.phases = log.substr(at + 19, log.find('\n', at) - at - 19);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::string tree =
        argc > 2 && argv[2][0] ? argv[2] : "/var/tmp/hopvane-bench/user-tree-" + std::to_string(entries);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::string program = argc > 4 ? argv[4] : HOP_PROGRAM;
    if (!std::getenv("DISPLAY")) {
        std::fputs("app_start_bench: needs a display (xvfb-run)\n", stderr);
        return 1;
    }
    struct stat st {};
    if (stat(tree.c_str(), &st) != 0) {
        std::printf("generating %llu entries in %s\n", static_cast<unsigned long long>(entries),
                    tree.c_str());
        std::string parent = tree.substr(0, tree.rfind('/'));
        std::system(("mkdir -p '" + parent + "'").c_str());
        const UserTreeStats stats = WriteUserTree(tree, entries, 1, HOP_NAMES_FILE);
        std::printf("%llu files, %llu folders\n", static_cast<unsigned long long>(stats.files),
                    static_cast<unsigned long long>(stats.folders));
    }
    char homeTemplate[] = "/var/tmp/hopvane-bench-home-XXXXXX";
    const std::string home = mkdtemp(homeTemplate);
    mkdir((home + "/run").c_str(), 0700);
    const std::string logPath = home + "/log";

    std::unique_ptr<testing_support::FakeWatcher> trayHost;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && !std::getenv("HOP_BENCH_NO_TRAY"))
        trayHost = std::make_unique<testing_support::FakeWatcher>(bus, true);

    const Run first = StartOnce(program, home, tree, logPath, 600, false);
    std::printf("first start (builds the index): results after %.0f ms, RSS %.1f MB at +2 s\n",
                first.resultsMs, first.after2s.totalMb());
    std::fflush(stdout);

    // Per moment: total, anonymous and file-backed MB over the runs.
    struct Figures {
        std::vector<double> total, anon, file, shmem;
        void Add(const Rss& r) {
            total.push_back(r.totalMb());
            anon.push_back(r.anonKb / 1024.0);
            file.push_back(r.fileKb / 1024.0);
            shmem.push_back(r.shmemKb / 1024.0);
        }
    };
    const auto text = [](const Rss& r) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.1f (%.1f+%.1f+%.1f)", r.totalMb(), r.anonKb / 1024.0,
                      r.fileKb / 1024.0, r.shmemKb / 1024.0);
        return std::string(buf);
    };
    std::vector<double> frames, frameCpu, results, settledAt, peak;
    Figures atResults, after2s, settled, rest;
    for (int i = 0; i < runs; ++i) {
        const Run r = StartOnce(program, home, tree, logPath, 60);
        std::printf(
            "run %d: first frame %.0f ms (UI thread %.0f ms), first results %.0f ms, compared after "
            "%.0f ms%s\n"
            "       RSS MB (anonymous+files+shared): results %s, +2 s %s, compared %s, +60 s %s, peak %.1f\n"
            "       %s\n",
            i + 1, r.frameMs, r.frameCpuMs, r.resultsMs, r.settledMs, r.tray ? ", tray icon" : "",
            text(r.atResults).c_str(), text(r.after2s).c_str(), text(r.settled).c_str(), text(r.rest).c_str(),
            r.peakKb / 1024.0, r.phases.c_str());
        std::fflush(stdout);
        frames.push_back(r.frameMs);
        frameCpu.push_back(r.frameCpuMs);
        results.push_back(r.resultsMs);
        settledAt.push_back(r.settledMs);
        peak.push_back(r.peakKb / 1024.0);
        atResults.Add(r.atResults);
        after2s.Add(r.after2s);
        settled.Add(r.settled);
        rest.Add(r.rest);
    }
    std::printf("median: first frame %.0f ms (goal 300; UI thread %.0f ms), first results %.0f ms (goal "
                "500), compared after %.0f ms, peak %.1f MB\n",
                Median(frames), Median(frameCpu), Median(results), Median(settledAt), Median(peak));
    const auto line = [](const char* when, const Figures& f) {
        std::printf("median RSS %-9s %6.1f MB (anonymous %.1f, files %.1f, shared %.1f)\n", when,
                    Median(f.total), Median(f.anon), Median(f.file), Median(f.shmem));
    };
    line("results", atResults);
    line("+2 s", after2s);
    line("compared", settled);
    line("+60 s", rest);
    std::printf("goal at rest: 100 MB for 1,000,000 rows, 1 GB for 10,000,000 entries\n");
    std::system(("rm -rf '" + home + "'").c_str());
    return 0;
}
