// Walk, index and enumeration speed of the search library next to find and updatedb, on a
// generated tree. Usage:
//   scan_bench <root> <entries> [seed] [names file] [disk|plain] [full|reopen]
//     disk: a tree shaped like a user's disk (the default); plain: GenerateTree's tree.
//     reopen: only the kept index's reopen and enumeration (the index is built when
//     missing), for trees too large to walk again and again beside the others.
//   scan_bench --deep <root> <levels>
//     a chain of folders with 200-character names: reopen and enumeration of its index.
// Every figure is measured in the same run, so the ratios hold on a noisy machine. Cold
// runs need root (they drop the page cache).
#include "bench/scan/TreeGen.h"

#include "engine/QhvEngine.h"

#include "platform/CaseFold.h"
#include "platform/PathCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Returns seconds on the steady clock, which never jumps with wall-clock changes; only differences
// between two calls mean anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// sync writes dirty pages out first so the drop can free them, and "3" frees the page cache as
// well as dentries and inodes. The result is false when the write fails, as it does without root,
// and main then runs no cold passes.
bool DropCaches() {
    sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    out.flush();
    return out.good();
}

// A plain substring search where only the name is folded through the lower table and the needle is
// compared as given, so the needle must already be lower case. For example, "MyData.csv" against
// "data" matches at i = 2. An empty needle matches every name, since j == 0 == needle.size() at i
// = 0.
bool ContainsFolded(const std::u16string& name, const std::u16string& needle) {
    const char16_t* lower = platform::LowerTable();
    for (size_t i = 0; i + needle.size() <= name.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && lower[name[i + j]] == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

// The slow, obvious count the engine must agree with.
void BruteForce(const std::string& root, uint64_t& total, uint64_t& matches, const std::u16string& query,
                uint64_t& pathChars) {
    // The root itself is not visited. path.size() - root.size() counts the characters after the
    // root, including the leading slash: root "/t" and path "/t/a/b" add 4.
    WalkTree(root, [&](const std::string& path, const std::string& name, uint64_t) {
        ++total;
        pathChars += path.size() - root.size();
        // Names are widened to UTF-16 before folding, the form in which the engine's query is also
        // written.
        if (ContainsFolded(platform::PathToWide(name), query)) ++matches;
    });
}

// Runs fn in a child process: its seconds and its peak resident memory.
struct Run {
    double seconds = 0;
    long peakKb = 0;
};
// Forking gives each run a fresh address space, so the ru_maxrss that wait4 reports covers the
// child's work alone. If pipe fails, both figures are 0. If the child never writes, read leaves
// seconds at 0.
template <typename Fn> Run InChild(Fn fn) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // fn must return its own seconds as a double, which travels to the parent through the
        // pipe.
        const double t = fn();
        [[maybe_unused]] auto n = write(pipeFds[1], &t, sizeof t);
        // _exit leaves without running atexit handlers or static destructors on the state copied
        // from the parent.
        _exit(0);
    }
    close(pipeFds[1]);
    Run r;
    [[maybe_unused]] auto n = read(pipeFds[0], &r.seconds, sizeof r.seconds);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills usage for that child only; on Linux ru_maxrss is in
    // kilobytes.
    wait4(pid, &status, 0, &usage);
    r.peakKb = usage.ru_maxrss;
    return r;
}

// The time includes starting the shell. A nonzero exit status is reported, but its time is still
// returned and counted.
double Shell(const std::string& command) {
    const double t0 = Now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return Now() - t0;
}

// A "Vm…:" line of /proc/self/status in kilobytes.
long StatusKb(const char* key) {
    // The key includes its colon, for example "VmRSS:". atol skips the spaces after it and stops
    // at " kB". A key that is missing gives 0.
    std::ifstream status("/proc/self/status");
    const size_t n = std::strlen(key);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    return 0;
}

double Median(std::vector<double> v) {
    // v is taken by value, so sorting leaves the caller's vector alone. With an even count the
    // upper middle is used: {3,1,2,4} sorts to {1,2,3,4}, and index 2 gives 3.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reopens the kept index and hands every record to a counting callback, five times: the
// median seconds and the count.
struct Reopened {
    double seconds = 0;
    uint64_t counted = 0;
    bool reused = true;
};
// Each pass makes a new engine, so Open reads the kept index again. The timed part is Open plus an
// enumeration with the empty query. counted holds the last pass's count, and reused stays true
// only if HasIndex(0) held on every pass. The optional query search runs only on the first pass
// and after its time is taken.
Reopened ReopenAndEnumerate(const std::u16string& query = u"", uint64_t* found = nullptr) {
    std::vector<double> times;
    Reopened r;
    for (int i = 0; i < 5; ++i) {
        QhvEngine engine;
        uint64_t n = 0;
        const double t0 = Now();
        engine.Open();
        // Only Found events are counted; any other events the callback receives add nothing.
        engine.Search(
            u"", 0, [&](SearchEvent e, const QhvFileInfo*, QH_ERROR_CODE) { n += e == SearchEvent::Found; });
        times.push_back(Now() - t0);
        r.counted = n;
        r.reused &= engine.HasIndex(0);
        if (i == 0 && found)
            engine.Search(query, 0, [&](SearchEvent e, const QhvFileInfo*, QH_ERROR_CODE) {
                *found += e == SearchEvent::Found;
            });
    }
    r.seconds = Median(times);
    if (!r.reused) std::fprintf(stderr, "warning: the index was not reused\n");
    return r;
}

// What a fresh process holds around a reopen and enumeration: how far its resident memory
// rose at the peak, right after, and once the kept index was compared with the disk.
struct Held {
    long peakKb = 0, afterKb = 0, settledKb = 0;
};
// A separate process keeps the parent's engines and walks out of the figures. Writing 5 to
// clear_refs resets VmHWM to the current resident size, so the peak counts only from there. The
// Held struct is sent raw over the pipe, which works because parent and child are the same binary.
Held MemoryOfReopen() {
    Held held;
    int fds[2];
    if (pipe(fds) != 0) return held;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        const long before = StatusKb("VmRSS:");
        QhvEngine engine;
        engine.Open();
        engine.Search(u"", 0, [](SearchEvent, const QhvFileInfo*, QH_ERROR_CODE) {});
        Held h;
        h.peakKb = StatusKb("VmHWM:") - before;
        h.afterKb = StatusKb("VmRSS:") - before;
        // The five seconds give the engine time to compare the kept index with the disk before the
        // settled figure is read.
        sleep(5);
        h.settledKb = StatusKb("VmRSS:") - before;
        [[maybe_unused]] auto n = write(fds[1], &h, sizeof h);
        _exit(0);
    }
    close(fds[1]);
    [[maybe_unused]] auto n = read(fds[0], &held, sizeof held);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return held;
}

// Points the library at root alone, with its index below root + ".cache"; the index file.
std::string UseVolume(const std::string& root) {
    const std::string cache = root + ".cache";
    // The directory is made through the shell, with the root quoted in single quotes.
    std::system(("mkdir -p '" + cache + "'").c_str());
    // Both variables are set in this process, so every later engine and every forked child sees
    // them, including those in InChild and MemoryOfReopen.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("QHVLIB_VOLUMES", root.c_str(), 1);
    QhvEngine probe;
    if (!probe.Open() || probe.volumes().empty()) {
        std::fprintf(stderr, "the library did not open %s\n", root.c_str());
        // An empty result tells callers to exit with status 1.
        return {};
    }
    return platform::WideToPath(probe.GetIndexFilePath(probe.volumes()[0], 0));
}

double BuildIndex(const std::string& indexFile) {
    // Removing the index forces EnsureIndexFile to walk and write it anew rather than reuse it.
    // The time excludes Open, and a failed build returns -1.
    unlink(indexFile.c_str());
    QhvEngine engine;
    engine.Open();
    const double t0 = Now();
    const bool ok = engine.EnsureIndexFile(0);
    const double t = Now() - t0;
    return ok ? t : -1.0;
}

void PrintIndexFigures(const std::string& indexFile, uint64_t total, const Reopened& r, const Held& h) {
    // If stat fails, the zeroed struct reports 0 bytes. The per-entry figure divides by 1 when
    // total is 0.
    struct stat indexSt {};
    stat(indexFile.c_str(), &indexSt);
    std::printf("reopen + enumerate via QhvEngine::Search(\"\"): %.3f s (median of 5)\n", r.seconds);
    std::printf("index file: %lld bytes, %.1f bytes per entry\n", (long long)indexSt.st_size,
                double(indexSt.st_size) / double(total ? total : 1));
    std::printf("reopen + enumerate in a fresh process: peak %.1f MB above its start, %.1f MB held after, "
                "%.1f MB 5 s later (records not kept)\n",
                h.peakKb / 1024.0, h.afterKb / 1024.0, h.settledKb / 1024.0);
}

// A chain of folders with 200-character names, made and measured through descriptors: its
// deeper paths are longer than any path call takes.
int Deep(const std::string& root, int levels) {
    const std::string level(200, 'd');
    // The marker records that a chain of this length exists, so reruns skip making it again.
    const std::string marker = root + ".ready-deep-" + std::to_string(levels);
    if (access(marker.c_str(), F_OK) != 0) {
        std::system(("rm -rf '" + root + "'").c_str());
        mkdir(root.c_str(), 0755);
        // Each level is reached through openat and mkdirat relative to the previous level's
        // descriptor, because full paths soon grow too long for calls that take a path. Each level
        // gets one file.txt and the next folder, giving 2 * levels entries.
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            close(openat(fd, "file.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            mkdirat(fd, level.c_str(), 0755);
            const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        if (fd < 0) {
            std::fprintf(stderr, "could not make the chain below %s\n", root.c_str());
            return 1;
        }
        close(fd);
        std::ofstream(marker) << "ok\n";
    }
    const std::string indexFile = UseVolume(root);
    if (indexFile.empty()) return 1;
    // The build runs in a child so that its peak memory is measured. The reopen afterwards runs in
    // this process and uses the index that the child wrote.
    const Run build = InChild([&] { return BuildIndex(indexFile); });
    const Reopened r = ReopenAndEnumerate();
    const Held h = MemoryOfReopen();
    const uint64_t total = 2 * uint64_t(levels);
    std::printf("%d folders of 200-character names, each with one file: %llu entries, deepest path %llu "
                "characters\n",
                levels, (unsigned long long)total, (unsigned long long)(root.size() + 201ull * levels));
    std::printf("check: enumerated %llu: %s\n", (unsigned long long)r.counted,
                r.counted == total ? "ok" : "MISMATCH");
    std::printf("walk + index write: %.3f s, peak %.1f MB\n", build.seconds, build.peakKb / 1024.0);
    PrintIndexFigures(indexFile, total, r, h);
    return r.counted == total ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // This form is taken only with exactly three arguments after the program name.
    if (argc == 4 && std::strcmp(argv[1], "--deep") == 0) return Deep(argv[2], std::atoi(argv[3]));
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <root> <entries> [seed] [names file] [disk|plain] [full|reopen]\n"
                     "       %s --deep <root> <levels>\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    // strtoull gives 0 for text that is not a number.
    const uint64_t entries = std::strtoull(argv[2], nullptr, 10);
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const std::string names = argc > 4 ? argv[4] : HOP_NAMES_FILE;
    const std::string shape = argc > 5 ? argv[5] : "disk";
    const std::string mode = argc > 6 ? argv[6] : "full";
    if ((shape != "disk" && shape != "plain") || (mode != "full" && mode != "reopen")) {
        std::fprintf(stderr, "unknown tree shape %s or mode %s\n", shape.c_str(), mode.c_str());
        return 2;
    }
    // The marker names the shape, the entry count and the seed, so changing any of them makes a
    // new tree. A different names file alone reuses the existing tree.
    const std::string marker =
        root + ".ready-" + shape + "-" + std::to_string(entries) + "-" + std::to_string(seed);
    if (access(marker.c_str(), F_OK) != 0) {
        std::system(("rm -rf '" + root + "'").c_str());
        const double t0 = Now();
        const TreeStats s = shape == "disk" ? GenerateDiskTree(root, entries, seed, names)
                                            : GenerateTree(root, entries, seed, names);
        std::printf("generated %llu files, %llu folders, %.1f name bytes on average in %.1f s\n",
                    (unsigned long long)s.files, (unsigned long long)s.folders,
                    double(s.nameBytes) / double(s.files + s.folders), Now() - t0);
        std::ofstream(marker) << "ok\n";
    }

    const std::string indexFile = UseVolume(root);
    if (indexFile.empty()) return 1;
    const std::string cache = root + ".cache";

    const std::u16string query = u"data";
    uint64_t total = 0, matches = 0, pathChars = 0;
    // This brute-force walk gives the reference entry count and match count that every check
    // compares against.
    BruteForce(root, total, matches, query, pathChars);
    std::printf("\n%llu entries below %s, paths of %.0f characters below it on average\n", (unsigned long long)total,
                root.c_str(), double(pathChars) / double(total ? total : 1));

    if (mode == "reopen") {
        struct stat st {};
        // In reopen mode the index is built only when its file is missing.
        if (stat(indexFile.c_str(), &st) != 0) {
            const Run r = InChild([&] { return BuildIndex(indexFile); });
            std::printf("walk + index write: %.3f s, peak %.1f MB\n", r.seconds, r.peakKb / 1024.0);
        }
        uint64_t found = 0;
        const Reopened r = ReopenAndEnumerate(query, &found);
        const Held h = MemoryOfReopen();
        const bool ok = r.counted == total && found == matches;
        std::printf("check: enumerated %llu (brute force %llu), query \"data\" %llu (brute force %llu): %s\n",
                    (unsigned long long)r.counted, (unsigned long long)total, (unsigned long long)found,
                    (unsigned long long)matches, ok ? "ok" : "MISMATCH");
        PrintIndexFigures(indexFile, total, r, h);
        return ok ? 0 : 1;
    }

    // The first drop doubles as a test: when it fails, coldRuns is 0 and no cold figures are
    // printed.
    const bool cold = DropCaches();
    const bool haveUpdatedb = std::system("command -v updatedb >/dev/null 2>&1") == 0;
    // %s and %T@ make find stat every entry, and -xdev keeps it on the root's filesystem, as
    // WalkTree's device check does.
    const std::string find = "find '" + root + "' -xdev -printf '%s %T@ %p\\n' > /dev/null";
    // -l 0 turns off plocate's visibility checks, and -U limits the database to root. The database
    // is written into the cache directory.
    const std::string updatedb = "updatedb -l 0 -U '" + root + "' -o '" + cache + "/plocate.db'";
    auto build = [&] { return InChild([&] { return BuildIndex(indexFile); }); };

    std::vector<double> oursCold, findCold, locateCold, oursWarm, findWarm, locateWarm;
    long peakKb = 0;
    const int coldRuns = cold ? 2 : 0;
    // The cache is dropped before each tool, so none of them reads pages that another tool has
    // already loaded.
    for (int i = 0; i < coldRuns; ++i) {
        DropCaches();
        const Run r = build();
        oursCold.push_back(r.seconds);
        DropCaches();
        findCold.push_back(Shell(find));
        if (haveUpdatedb) {
            DropCaches();
            locateCold.push_back(Shell(updatedb));
        }
    }
    for (int i = 0; i < 5; ++i) {
        const Run r = build();
        oursWarm.push_back(r.seconds);
        // The peak is taken over the warm builds only.
        peakKb = std::max(peakKb, r.peakKb);
        findWarm.push_back(Shell(find));
        if (haveUpdatedb) locateWarm.push_back(Shell(updatedb));
    }

    // The index exists now: open it again and hand every record to a counting callback.
    uint64_t found = 0;
    // The index reopened here is the one the last warm build left.
    const Reopened reopened = ReopenAndEnumerate(query, &found);
    const Held held = MemoryOfReopen();
    const bool ok = reopened.counted == total && found == matches;

    std::printf("check: enumerated %llu (brute force %llu), query \"data\" %llu (brute force %llu): %s\n",
                (unsigned long long)reopened.counted, (unsigned long long)total, (unsigned long long)found,
                (unsigned long long)matches, ok ? "ok" : "MISMATCH");
    // The ratio is a tool's median divided by the library's, so 2.00x means twice the library's
    // time. Empty series, such as updatedb when it is absent, print no line.
    auto line = [](const char* what, const std::vector<double>& v, double ours) {
        if (v.empty()) return;
        const double m = Median(v);
        std::printf("  %-28s %8.3f s   %6.2fx ours\n", what, m, ours > 0 ? m / ours : 0);
    };
    if (!oursCold.empty()) {
        const double o = Median(oursCold);
        std::printf("cold (page cache dropped), median of %d:\n", coldRuns);
        line("library walk + index write", oursCold, o);
        line("find -printf size,mtime", findCold, o);
        line("updatedb (plocate)", locateCold, o);
    }
    const double o = Median(oursWarm);
    std::printf("warm, median of 5:\n");
    line("library walk + index write", oursWarm, o);
    line("find -printf size,mtime", findWarm, o);
    line("updatedb (plocate)", locateWarm, o);
    std::printf("peak memory of a walk + index write: %.1f MB\n", peakKb / 1024.0);
    PrintIndexFigures(indexFile, total, reopened, held);
    return ok ? 0 : 1;
}
