// Walk, index and enumeration speed of the search library next to find and updatedb, on a
// generated tree. Usage: scan_bench <root> <entries> [seed] [names file]. Every figure is
// measured in the same run, so the ratios hold on a noisy machine. Cold runs need root
// (they drop the page cache).
#include "bench/scan/TreeGen.h"

#include "engine/QhvEngine.h"

#include "platform/CaseFold.h"
#include "platform/PathCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool DropCaches() {
    sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    out.flush();
    return out.good();
}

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
void BruteForce(const std::string& root, uint64_t& total, uint64_t& matches, const std::u16string& query) {
    WalkTree(root, [&](const std::string&, const std::string& name, uint64_t) {
        ++total;
        if (ContainsFolded(platform::PathToWide(name), query)) ++matches;
    });
}

// Runs fn in a child process: its seconds and its peak resident memory.
struct Run {
    double seconds = 0;
    long peakKb = 0;
};
template <typename Fn> Run InChild(Fn fn) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const double t = fn();
        [[maybe_unused]] auto n = write(pipeFds[1], &t, sizeof t);
        _exit(0);
    }
    close(pipeFds[1]);
    Run r;
    [[maybe_unused]] auto n = read(pipeFds[0], &r.seconds, sizeof r.seconds);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.peakKb = usage.ru_maxrss;
    return r;
}

double Shell(const std::string& command) {
    const double t0 = Now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return Now() - t0;
}

// This process's resident kilobytes.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <root> <entries> [seed] [names file]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const uint64_t entries = std::strtoull(argv[2], nullptr, 10);
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const std::string names = argc > 4 ? argv[4] : "/work/shared/data/names.txt";
    const std::string marker = root + ".ready-" + std::to_string(entries) + "-" + std::to_string(seed);
    if (access(marker.c_str(), F_OK) != 0) {
        std::system(("rm -rf '" + root + "'").c_str());
        const double t0 = Now();
        const TreeStats s = GenerateTree(root, entries, seed, names);
        std::printf("generated %llu files, %llu folders, %.1f name bytes on average in %.1f s\n",
                    (unsigned long long)s.files, (unsigned long long)s.folders,
                    double(s.nameBytes) / double(s.files + s.folders), Now() - t0);
        std::ofstream(marker) << "ok\n";
    }

    const std::string cache = root + ".cache";
    std::system(("mkdir -p '" + cache + "'").c_str());
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("QHVLIB_VOLUMES", root.c_str(), 1);
    std::string indexFile;
    {
        QhvEngine probe;
        if (!probe.Open() || probe.volumes().empty()) {
            std::fprintf(stderr, "the library did not open %s\n", root.c_str());
            return 1;
        }
        indexFile = platform::WideToPath(probe.GetIndexFilePath(probe.volumes()[0], 0));
    }

    const std::u16string query = u"data";
    uint64_t total = 0, matches = 0;
    BruteForce(root, total, matches, query);

    const bool cold = DropCaches();
    const bool haveUpdatedb = std::system("command -v updatedb >/dev/null 2>&1") == 0;
    const std::string find = "find '" + root + "' -xdev -printf '%s %T@ %p\\n' > /dev/null";
    const std::string updatedb = "updatedb -l 0 -U '" + root + "' -o '" + cache + "/plocate.db'";
    auto build = [&] {
        return InChild([&] {
            unlink(indexFile.c_str());
            QhvEngine engine;
            engine.Open();
            const double t0 = Now();
            const bool ok = engine.EnsureIndexFile(0);
            const double t = Now() - t0;
            return ok ? t : -1.0;
        });
    };

    std::vector<double> oursCold, findCold, locateCold, oursWarm, findWarm, locateWarm;
    long peakKb = 0;
    const int coldRuns = cold ? 2 : 0;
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
        peakKb = std::max(peakKb, r.peakKb);
        findWarm.push_back(Shell(find));
        if (haveUpdatedb) locateWarm.push_back(Shell(updatedb));
    }

    // The index exists now: open it again and hand every record to a counting callback.
    std::vector<double> reopen;
    uint64_t counted = 0, found = 0;
    for (int i = 0; i < 5; ++i) {
        QhvEngine engine;
        uint64_t n = 0;
        const double t0 = Now();
        engine.Open();
        engine.Search(
            u"", 0, [&](SearchEvent e, const QhvFileInfo*, QH_ERROR_CODE) { n += e == SearchEvent::Found; });
        reopen.push_back(Now() - t0);
        counted = n;
        if (!engine.HasIndex(0)) std::fprintf(stderr, "warning: the index was not reused\n");
        if (i == 0)
            engine.Search(query, 0, [&](SearchEvent e, const QhvFileInfo*, QH_ERROR_CODE) {
                found += e == SearchEvent::Found;
            });
    }
    // What a program holds once it has the records: the growth of a fresh process's
    // resident memory right after the enumeration, and once the kept index was compared
    // with the disk.
    long residentAfterKb = 0, residentSettledKb = 0;
    {
        int fds[2];
        if (pipe(fds) == 0) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                long kb[3] = {ResidentKb(), 0, 0};
                QhvEngine engine;
                engine.Open();
                engine.Search(u"", 0, [](SearchEvent, const QhvFileInfo*, QH_ERROR_CODE) {});
                kb[1] = ResidentKb();
                sleep(5);
                kb[2] = ResidentKb();
                [[maybe_unused]] auto n = write(fds[1], kb, sizeof kb);
                _exit(0);
            }
            close(fds[1]);
            long kb[3] = {0, 0, 0};
            [[maybe_unused]] auto n = read(fds[0], kb, sizeof kb);
            close(fds[0]);
            waitpid(pid, nullptr, 0);
            residentAfterKb = kb[1] - kb[0];
            residentSettledKb = kb[2] - kb[0];
        }
    }
    struct stat indexSt {};
    stat(indexFile.c_str(), &indexSt);

    std::printf("\n%llu entries below %s\n", (unsigned long long)total, root.c_str());
    std::printf("check: enumerated %llu (brute force %llu), query \"data\" %llu (brute force %llu): %s\n",
                (unsigned long long)counted, (unsigned long long)total, (unsigned long long)found,
                (unsigned long long)matches, counted == total && found == matches ? "ok" : "MISMATCH");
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
    std::printf("reopen + enumerate via QhvEngine::Search(\"\"): %.3f s (median of 5)\n", Median(reopen));
    std::printf("index file: %lld bytes, %.1f bytes per entry\n", (long long)indexSt.st_size,
                double(indexSt.st_size) / double(total ? total : 1));
    std::printf("peak memory of a walk + index write: %.1f MB\n", peakKb / 1024.0);
    std::printf(
        "resident memory added by reopen + enumerate: %.1f MB, 5 s later: %.1f MB (records not kept)\n",
        residentAfterKb / 1024.0, residentSettledKb / 1024.0);
    return counted == total && found == matches ? 0 : 1;
}
