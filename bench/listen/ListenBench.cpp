// Change listening on a generated tree shaped like a user's disk: how long the watches take
// to place and what they cost, how soon a change is listed, and how many changes a second
// get through (with nothing lost, or the net difference after a lost event queue), and
// whether the memory they take goes back once they stop. Usage:
//   listen_bench <root> <entries> [names file] [burst] [parts] [threads making the bursts]
// inotify is measured through the library compiled in (where the watch kind can be
// chosen), up to the library's callback; the automatic choice (fanotify when privileged)
// through QhvEngine, libQHVLib.so and the result model, up to the list the model publishes.
// Each run is a child process.
#include "bench/scan/TreeGen.h"

#include "engine/QhvEngine.h"
#include "qhvlib/Fanotify.h"
#include "qhvlib/Index.h"
#include "qhvlib/IndexImage.h"
#include "qhvlib/Inotify.h"
#include "qhvlib/Listener.h"
#include "qhvlib/Volumes.h"

#include "platform/Log.h"
#include "platform/PathCodec.h"
#include "view/model/ResultModel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long RssKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// CPU time of this process's threads of that name, in seconds, in user and kernel mode:
// what a stream of changes costs, whatever else the machine runs.
struct CpuTime {
    double user = 0, system = 0;
    CpuTime operator-(const CpuTime& o) const { return {user - o.user, system - o.system}; }
};
CpuTime ThreadTime(const std::string& name) {
    CpuTime total;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return total;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm, stat;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm != name) continue;
        std::getline(std::ifstream(task + "/stat"), stat);
        // Fields 14 and 15 (utime, stime) follow the name in parentheses.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i) fields >> skip;
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        total.user += static_cast<double>(user) / tick;
        total.system += static_cast<double>(system) / tick;
    }
    closedir(tasks);
    return total;
}

// Memory the process has taken from malloc and not given back, in MB.
double HeapMb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

// A /proc/meminfo figure in kB.
long MemInfoKb(const std::string& field) {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

// Object size of a slab cache (root only), 0 when unknown.
long SlabObjectSize(const std::string& cache) {
    std::ifstream in("/proc/slabinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        long active = 0, total = 0, size = 0;
        if (fields >> name >> active >> total >> size && name == cache) return size;
    }
    return 0;
}

template <typename Fn> void InChild(Fn fn) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// Every folder below root (relative paths, root first), from the library's own walk.
std::vector<std::string> Folders(const qhv::Volume& volume) {
    auto index = qhv::Index::ScanOnly(volume, {});
    std::vector<std::string> out;
    if (!index) return out;
    const size_t root = index->image().rootPath().size();
    index->image().ForEachFolder(
        [&](size_t, std::u16string_view path) { out.push_back(platform::WideToPath(path.substr(root))); });
    return out;
}

// Arrival times of the reports waited for, by reason and path, and (through the result
// model) when the list first held them.
struct Arrivals {
    using Samples = std::vector<std::pair<Clock::time_point, uint64_t>>;
    std::mutex mutex;
    std::condition_variable changed;
    struct Report {
        Clock::time_point arrived;
        uint64_t sequence = 0; // of all reports, counted from 1
    };
    std::unordered_map<uint64_t, Report> wanted;
    size_t matched = 0;
    uint64_t count = 0;
    Clock::time_point last;
    bool listing = false;    // whether the reports also go to a result model
    uint64_t listed = 0;     // the first listed reports are in the model's published list
    uint64_t lastWanted = 0; // highest sequence among the matched
    Samples samples;         // (time, listed) at each publication

    bool Done() const { return matched == wanted.size() && (!listing || listed >= lastWanted); }

    // Reports are matched by a hash of reason and path, made as they come without
    // converting or copying anything, so that matching costs the listener's thread little.
    static uint64_t Key(int reason, std::u16string_view path) {
        return std::hash<std::u16string_view>()(path) * 31 + static_cast<uint64_t>(reason);
    }
    static uint64_t Key(int reason, const std::string& path) {
        return Key(reason, platform::PathToWide(path));
    }
    void Want(const std::vector<uint64_t>& keys) {
        std::lock_guard lock(mutex);
        wanted.clear();
        for (uint64_t k : keys) wanted.emplace(k, Report());
        matched = 0;
        lastWanted = 0;
        samples.clear();
    }
    void Add(int reason, std::u16string_view path) {
        const auto now = Clock::now();
        const uint64_t key = Key(reason, path);
        std::lock_guard lock(mutex);
        ++count;
        const auto it = wanted.find(key);
        if (it != wanted.end() && it->second.sequence == 0) {
            it->second = {now, count};
            ++matched;
            last = now;
            lastWanted = std::max(lastWanted, count);
        }
        if (Done()) changed.notify_all();
    }
    void Listed(uint64_t n) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (n == listed) return;
        listed = n;
        samples.emplace_back(now, n);
        if (Done()) changed.notify_all();
    }
    // Waits until every report wanted arrived (and was listed) or nothing came for quiet.
    size_t Await(std::chrono::milliseconds quiet) {
        std::unique_lock lock(mutex);
        uint64_t seen = count, seenListed = listed;
        auto progress = Clock::now();
        while (!changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return Done(); })) {
            const auto now = Clock::now();
            if (count != seen || listed != seenListed) {
                seen = count;
                seenListed = listed;
                progress = now;
            } else if (now - progress >= quiet) {
                break;
            }
        }
        return matched;
    }
    // When the list first held the report of that sequence; the epoch when it never did.
    Clock::time_point ListedAt(uint64_t sequence) const {
        const auto it = std::lower_bound(samples.begin(), samples.end(), sequence,
                                         [](const auto& s, uint64_t n) { return s.second < n; });
        return it == samples.end() ? Clock::time_point() : it->first;
    }
};

// A source of reports: the library compiled in (a chosen watch kind) or the engine over
// libQHVLib.so (the automatic kind).
struct Driver {
    virtual ~Driver() = default;
    virtual bool Open(const std::string& root, Arrivals& arrivals) = 0;
    virtual const char* kind() const = 0;
    virtual uint64_t Enumerate(uint64_t& digest) = 0;
    // The library compiled in only: its listener, for holding it back.
    virtual qhv::Listener* listener() { return nullptr; }
    // Through the result model only: the rows listed now.
    virtual uint64_t Listed(uint64_t& digest) {
        digest = 0;
        return 0;
    }
};

uint64_t Digest(const std::string& path, uint64_t inode) {
    uint64_t h = 1469598103934665603ull ^ inode;
    for (char c : path) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

struct ApiDriver : Driver {
    explicit ApiDriver(qhv::WatchTuning::Kind k) { qhv::Tuning().kind = k; }
    ~ApiDriver() override {
        if (index) QHVIndexFileClose(index);
        QHVClose();
    }
    static int Callback(int type, void* data, void* context) {
        if (type == QHV_CANCEL_QUERY) return 0;
        if (type != QHV_CHANGE) return 1;
        const auto* c = static_cast<const QHVChangeRecord*>(data);
        static_cast<Arrivals*>(context)->Add(c->reason, c->path);
        return 1;
    }
    bool Open(const std::string& root, Arrivals& arrivals) override {
        setenv("QHVLIB_VOLUMES", root.c_str(), 1);
        if (!QHVOpen() || !QHVGetVolume(0)) return false;
        const std::string file = root + ".cache/api.idx";
        unlink(file.c_str());
        index = QHCreateIndexFileEx(QHVGetVolume(0), platform::PathToWide(file).c_str(), false, &Callback,
                                    &arrivals);
        return index && static_cast<qhv::Index*>(index)->listener();
    }
    const char* kind() const override {
        return index ? static_cast<qhv::Index*>(index)->listener()->kind() : "none";
    }
    qhv::Listener* listener() override {
        return index ? static_cast<qhv::Index*>(index)->listener() : nullptr;
    }
    uint64_t Enumerate(uint64_t& digest) override {
        struct Count {
            uint64_t n = 0, digest = 0;
        } count;
        QHVSearchIndexFile(
            index,
            [](int type, void* data, void* context) {
                if (type != QHV_FOUND) return type == QHV_CANCEL_QUERY ? 0 : 1;
                auto* c = static_cast<Count*>(context);
                const auto* f = static_cast<const QHVFoundRecord*>(data);
                std::u16string path = f->folder;
                if (path.back() != u'/') path.push_back(u'/');
                path += QHVFileName(f->record);
                ++c->n;
                c->digest += Digest(platform::WideToPath(path), QHVFileReferences(f->record));
                return 1;
            },
            &count);
        digest = count.digest;
        return count.n;
    }
    void* index = nullptr;
};

// The program's own path: QhvEngine over libQHVLib.so, its changes applied by a result
// model of the volume (an empty query lists every row).
struct ModelDriver : Driver {
    ~ModelDriver() override {
        model.reset(); // lets go of the engine's callback and joins the worker
        engine->Close();
    }
    bool Open(const std::string& root, Arrivals& arrivals) override {
        setenv("QHVLIB_VOLUMES", root.c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + ".cache").c_str(), 1);
        if (!engine->Open() || engine->volumes().empty()) return false;
        unlink(platform::WideToPath(engine->GetIndexFilePath(engine->volumes()[0], 0)).c_str());
        arrivals.listing = true;
        model = std::make_unique<ResultModel>(engine, 0);
        model->onJob = [this, &arrivals](ResultModel::Job job) {
            arrivals.Listed(model->changesListed());
            if (job != ResultModel::Job::Reload) return;
            std::lock_guard lock(loadMutex);
            reloaded = true;
            loaded.notify_all();
        };
        model->Start();
        {
            std::unique_lock lock(loadMutex);
            loaded.wait(lock, [&] { return reloaded; });
        }
        // Each report is counted on its way to the model, in the order the model takes them.
        engine->SetFileChangeCallback([&arrivals, m = model.get()](const FileChangeInfo& c) {
            arrivals.Add(c.reason, c.path);
            m->OnFileChanged(c);
        });
        return true;
    }
    const char* kind() const override { return "automatic, through QhvEngine and the result model"; }
    uint64_t Enumerate(uint64_t& digest) override {
        uint64_t n = 0;
        digest = 0;
        engine->Search(u"", 0, [&](SearchEvent e, const QhvFileInfo* info, QH_ERROR_CODE) {
            if (e != SearchEvent::Found) return;
            ++n;
            digest += Digest(platform::WideToPath(info->path), info->fileReference);
        });
        return n;
    }
    // The rows the model lists now.
    uint64_t Listed(uint64_t& digest) override {
        std::lock_guard lock(model->rowMutex());
        digest = 0;
        for (uint32_t row : model->visible())
            digest +=
                Digest(platform::WideToPath(model->GetFullPath(row)), model->store().FileReferenceOf(row));
        return model->visible().size();
    }
    std::shared_ptr<QhvEngine> engine = std::make_shared<QhvEngine>();
    std::unique_ptr<ResultModel> model;
    std::mutex loadMutex;
    std::condition_variable loaded;
    bool reloaded = false;
};

uint64_t DiskDigest(const std::string& root, uint64_t& digest) {
    digest = 0;
    uint64_t n = 0;
    WalkTree(root, [&](const std::string& path, const std::string&, uint64_t inode) {
        ++n;
        digest += Digest(path, inode);
    });
    return n;
}

void Touch(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void Append(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    (void)!write(fd, "x", 1);
    close(fd);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// 1,000 changes spread over the tree, one every 3 ms: creates, modifications, renames,
// deletes. Latency: from the system call to the report.
void Latency(Arrivals& arrivals, const std::string& root, const std::vector<std::string>& folders) {
    std::mt19937 rng(7);
    std::vector<std::string> files;
    for (int i = 0; i < 250; ++i)
        files.push_back(root + folders[rng() % folders.size()] + "/lat-" + std::to_string(i));
    std::vector<double> ms;
    size_t missing = 0;
    auto measure = [&](int reason, const std::string& path, const std::function<void()>& op) {
        const uint64_t key = Arrivals::Key(reason, path);
        arrivals.Want({key});
        const auto t0 = Clock::now();
        op();
        if (arrivals.Await(std::chrono::milliseconds(1000)) != 1) {
            ++missing;
            return;
        }
        std::lock_guard lock(arrivals.mutex);
        const Arrivals::Report& r = arrivals.wanted[key];
        ms.push_back(Seconds((arrivals.listing ? arrivals.ListedAt(r.sequence) : r.arrived) - t0) * 1000);
    };
    // Spaced out, so that each change is measured on its own and not behind the others.
    auto pace = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
    for (const std::string& f : files) {
        measure(QHV_CREATED, f, [&] { Touch(f); });
        pace();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (const std::string& f : files) {
        measure(QHV_MODIFIED, f, [&] { Append(f); });
        pace();
    }
    for (const std::string& f : files) {
        measure(QHV_RENAMED, f + ".r", [&] { rename(f.c_str(), (f + ".r").c_str()); });
        pace();
    }
    for (const std::string& f : files) {
        measure(QHV_DELETED, f + ".r", [&] { unlink((f + ".r").c_str()); });
        pace();
    }
    std::printf("  latency to the %s over %zu changes: p50 %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms; "
                "%zu not reported within 1 s\n",
                arrivals.listing ? "list" : "callback", ms.size() + missing, Percentile(ms, 0.5),
                Percentile(ms, 0.95), Percentile(ms, 0.99),
                ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()), missing);
}

// Threads that make the changes of the throughput bursts.
size_t g_makers = 1;
// When the driver began opening the index.
Clock::time_point g_runStart;

// 100,000 creates, then renames, then deletes, as fast as the threads can make them; then
// how much of the memory they took is given back once they stop.
void Throughput(Driver& driver, Arrivals& arrivals, const std::string& root,
                const std::vector<std::string>& folders, size_t count) {
    std::vector<std::string> files;
    files.reserve(count);
    for (size_t i = 0; i < count; ++i)
        files.push_back(root + folders[(i * 7919) % folders.size()] + "/burst-" + std::to_string(i));
    auto phase = [&](const char* what, int reason, const std::string& suffix,
                     const std::function<void(const std::string&)>& op) {
        std::vector<uint64_t> keys;
        keys.reserve(count);
        for (const std::string& f : files) keys.push_back(Arrivals::Key(reason, f + suffix));
        arrivals.Want(keys);
        const CpuTime cpu0 = ThreadTime("qhv-listen");
        const auto t0 = Clock::now();
        // Several threads when one alone would be slower than the listener.
        std::vector<std::thread> makers;
        for (size_t m = 0; m < g_makers; ++m)
            makers.emplace_back([&, m] {
                for (size_t i = m * count / g_makers; i < (m + 1) * count / g_makers; ++i) op(files[i]);
            });
        for (std::thread& t : makers) t.join();
        const double making = Seconds(Clock::now() - t0);
        const size_t got = arrivals.Await(std::chrono::milliseconds(3000));
        const CpuTime cpu = ThreadTime("qhv-listen") - cpu0;
        std::lock_guard lock(arrivals.mutex);
        const double span = Seconds(arrivals.last - t0);
        std::printf("  %-8s (at %.1f s) %zu made by %zu thread%s in %.2f s (%.0f/s); %zu reported in %.2f s: "
                    "%.0f changes/s",
                    what, Seconds(t0 - g_runStart), count, g_makers, g_makers == 1 ? "" : "s", making,
                    static_cast<double>(count) / making, got, span, static_cast<double>(got) / span);
        if (arrivals.listing) {
            const Clock::time_point listedAt = arrivals.ListedAt(arrivals.lastWanted);
            const double listed = Seconds(listedAt - t0);
            if (listedAt == Clock::time_point())
                std::printf("; NOT ALL LISTED");
            else
                std::printf("; listed in %.2f s: %.0f changes/s", listed, static_cast<double>(got) / listed);
        }
        std::printf("\n           the listener thread ran %.2f s in user and %.2f s in kernel mode: %.1f us "
                    "a change\n",
                    cpu.user, cpu.system, (cpu.user + cpu.system) * 1e6 / static_cast<double>(count));
    };
    malloc_trim(0);
    const long before = RssKb();
    const double heapBefore = HeapMb();
    phase("create", QHV_CREATED, "", [](const std::string& f) { Touch(f); });
    phase("rename", QHV_RENAMED, ".r", [](const std::string& f) { rename(f.c_str(), (f + ".r").c_str()); });
    phase("delete", QHV_DELETED, ".r", [](const std::string& f) { unlink((f + ".r").c_str()); });
    // The benchmark's own bookkeeping of the bursts goes first.
    arrivals.Want({});
    {
        std::lock_guard lock(arrivals.mutex);
        std::unordered_map<uint64_t, Arrivals::Report>().swap(arrivals.wanted);
        Arrivals::Samples().swap(arrivals.samples);
    }
    malloc_trim(0);
    const long after = RssKb();
    std::printf(
        "  resident memory (heap in use): %.1f MB (%.1f) before the bursts, %.1f MB (%.1f) after them",
        before / 1024.0, heapBefore, after / 1024.0, HeapMb());
    // Once the changes stop, what they took should go back within a while.
    const auto quiet = Clock::now();
    long now = after;
    for (int s : {2, 5, 10, 20, 30}) {
        std::this_thread::sleep_until(quiet + std::chrono::seconds(s));
        now = RssKb();
        std::printf(", %.1f MB (%.1f) %d s later", now / 1024.0, HeapMb(), s);
        if (s >= 10 && now <= before * 1.2) break;
    }
    std::printf(" (%+.0f%%)\n", 100.0 * static_cast<double>(now - before) / static_cast<double>(before));
    // What stays only because nobody asked malloc to give free pages back.
    malloc_trim(0);
    std::printf("  %.1f MB once every free page is given back\n", RssKb() / 1024.0);

    uint64_t indexDigest = 0, diskDigest = 0, listDigest = 0;
    const uint64_t indexed = driver.Enumerate(indexDigest);
    const uint64_t onDisk = DiskDigest(root, diskDigest);
    std::printf("  afterwards the index holds %llu entries, the disk %llu: %s\n", (unsigned long long)indexed,
                (unsigned long long)onDisk,
                indexed == onDisk && indexDigest == diskDigest ? "same" : "DIFFERENT");
    if (arrivals.listing) {
        const uint64_t listed = driver.Listed(listDigest);
        std::printf("  and the list %llu rows: %s\n", (unsigned long long)listed,
                    listed == onDisk && listDigest == diskDigest ? "same" : "DIFFERENT");
    }
}

// A kept index opened again: every entry is looked at once (folders whose time did not
// change are not listed again).
void Reopen(const std::string& root) {
    qhv::Tuning().kind = qhv::WatchTuning::Kind::Automatic;
    setenv("QHVLIB_VOLUMES", root.c_str(), 1);
    QHVOpen();
    const std::u16string file = platform::PathToWide(root + ".cache/kept.idx");
    auto open = [&] {
        return QHCreateIndexFileEx(
            QHVGetVolume(0), file.c_str(), true,
            [](int t, void*, void*) { return t == QHV_CANCEL_QUERY ? 0 : 1; }, nullptr);
    };
    void* first = open();
    QHVIndexFileClose(first);
    const auto t0 = Clock::now();
    void* again = open();
    auto* index = static_cast<qhv::Index*>(again);
    const double opened = Seconds(Clock::now() - t0);
    while (index && index->listener() && index->listener()->comparing())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("kept index reopened in %.3f s, compared with the disk (%s) %.2f s later\n", opened,
                index && index->listener() ? index->listener()->kind() : "-",
                Seconds(Clock::now() - t0) - opened);
    QHVIndexFileClose(again);
    QHVClose();
}

// The same creates with every event lost (as after a full kernel queue): the comparison
// with the disk finds them all.
void LostEvents(Driver& driver, Arrivals& arrivals, const std::vector<std::string>& files) {
    qhv::Listener* listener = driver.listener();
    if (!listener) return;
    const size_t count = files.size();
    std::vector<uint64_t> keys;
    for (const std::string& f : files) keys.push_back(Arrivals::Key(QHV_CREATED, f));
    arrivals.Want(keys);
    listener->Hold(true);
    for (const std::string& f : files) Touch(f);
    listener->InjectOverflow();
    const auto t0 = Clock::now();
    listener->Hold(false);
    const size_t got = arrivals.Await(std::chrono::milliseconds(3000));
    Clock::time_point last;
    {
        std::lock_guard lock(arrivals.mutex);
        last = arrivals.last;
    }
    std::printf("  %zu creates with their events lost: %zu found by the comparison in %.2f s\n", count, got,
                Seconds(last - t0));
    keys.clear();
    for (const std::string& f : files) keys.push_back(Arrivals::Key(QHV_DELETED, f));
    arrivals.Want(keys);
    for (const std::string& f : files) unlink(f.c_str());
    arrivals.Await(std::chrono::milliseconds(3000));
}

// arrivals outlives the driver: reports may come until its index is closed.
void RunDriver(Driver& driver, Arrivals& arrivals, const std::string& root,
               const std::vector<std::string>& folders, size_t burst, const std::string& parts) {
    // Only the library compiled in logs here (libQHVLib.so has a log of its own); a sink
    // would also make the engine and the model format a debug line for every change.
    std::atomic<int> lostQueues{0};
    std::mutex writtenMutex;
    std::string written; // what the listener said of writing the index back
    const bool counting = dynamic_cast<ApiDriver*>(&driver) != nullptr;
    const auto t0 = g_runStart = Clock::now();
    platform::LogSink previous;
    if (counting)
        previous = platform::SetLogSink([&](std::string_view line) {
            if (line.find("events were lost") != std::string_view::npos) ++lostQueues;
            if (const size_t at = line.find("written back in "); at != std::string_view::npos) {
                std::lock_guard lock(writtenMutex);
                char when[48];
                std::snprintf(when, sizeof when, " (%.1f s after the start)", Seconds(Clock::now() - t0));
                written += (written.empty() ? "" : ", ") + std::string(line.substr(at + 16));
                while (!written.empty() && written.back() == '\n') written.pop_back();
                written += when;
            }
        });
    if (!driver.Open(root, arrivals)) {
        std::printf("  could not open the index\n");
        return;
    }
    std::printf("%s: index built and listening in %.2f s\n", driver.kind(), Seconds(Clock::now() - t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (parts.find('l') != std::string::npos) Latency(arrivals, root, folders);
    if (parts.find('t') != std::string::npos) Throughput(driver, arrivals, root, folders, burst);
    if (counting) {
        std::printf("  kernel queue overflows: %d\n", lostQueues.load());
        std::lock_guard lock(writtenMutex);
        std::printf("  index written back while listening: %s\n",
                    written.empty() ? "never" : written.c_str());
    }
    if (parts.find('t') != std::string::npos) {
        std::vector<std::string> files;
        for (size_t i = 0; i < burst; ++i)
            files.push_back(root + folders[(i * 7919) % folders.size()] + "/lost-" + std::to_string(i));
        LostEvents(driver, arrivals, files);
    }
    if (counting) platform::SetLogSink(std::move(previous));
}

// Places one inotify watch per folder the way a build does (each folder open), without the
// walk around it.
void WatchPlacement(const qhv::Volume& volume, const std::vector<std::string>& folders) {
    struct stat rootSt {};
    stat(volume.mountPath.c_str(), &rootSt);
    const long kernelBefore = MemInfoKb("SUnreclaim");
    const size_t heapBefore = mallinfo2().uordblks;
    auto watcher = qhv::MakeInotifyWatcher(rootSt.st_ino);
    const auto t0 = Clock::now();
    size_t placed = 0;
    for (const std::string& f : folders) {
        const int fd = open((volume.mountPath + f).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        fstat(fd, &st);
        placed += watcher->Watch(st.st_ino, fd);
        close(fd);
    }
    const double seconds = Seconds(Clock::now() - t0);
    const long kernelAfter = MemInfoKb("SUnreclaim");
    const size_t heapAfter = mallinfo2().uordblks;
    const double each = static_cast<double>(placed ? placed : 1);
    std::printf("inotify watches: %zu of %zu folders in %.3f s (%.1f us each)", placed, folders.size(),
                seconds, seconds * 1e6 / static_cast<double>(folders.size() ? folders.size() : 1));
    if (placed < folders.size()) std::printf(" [fs.inotify.max_user_watches reached]");
    std::printf("\n  kernel: %.1f MB unreclaimable slab more (%.0f bytes a watch, noisy)",
                (kernelAfter - kernelBefore) / 1024.0, (kernelAfter - kernelBefore) * 1024.0 / each);
    if (const long inode = SlabObjectSize("ext4_inode_cache"))
        std::printf(", and %.1f MB of folder inodes kept cached (%ld bytes each)", inode * each / 1048576.0,
                    inode);
    std::printf("\n  user: %.1f MB for the watch tables (%.0f bytes a watch)\n",
                (heapAfter - heapBefore) / 1048576.0, static_cast<double>(heapAfter - heapBefore) / each);
    const auto t1 = Clock::now();
    auto fan = qhv::MakeFanotifyWatcher(volume);
    if (fan)
        std::printf("fanotify: one file-system mark in %.3f ms\n", Seconds(Clock::now() - t1) * 1000);
    else
        std::printf("fanotify: not available (needs CAP_SYS_ADMIN)\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s <root> <entries> [names file] [burst] [parts: w watches, i inotify, e engine, "
            "l latency, t throughput, r reopen] [threads making the bursts]\n",
            argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const uint64_t entries = std::strtoull(argv[2], nullptr, 10);
    const std::string names = argc > 3 ? argv[3] : HOP_NAMES_FILE;
    const size_t burst = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 100000;
    const std::string parts = argc > 5 ? argv[5] : "wrielt";
    g_makers = std::max<size_t>(1, argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 1);
    auto has = [&](char c) { return parts.find(c) != std::string::npos; };
    const std::string marker = root + ".ready-" + std::to_string(entries);
    if (access(marker.c_str(), F_OK) != 0) {
        std::system(("rm -rf '" + root + "'").c_str());
        const auto t0 = Clock::now();
        const TreeStats s = GenerateDiskTree(root, entries, 1, names);
        std::printf("generated %llu files and %llu folders in %.1f s\n", (unsigned long long)s.files,
                    (unsigned long long)s.folders, Seconds(Clock::now() - t0));
        std::ofstream(marker) << "ok\n";
    }
    std::system(("mkdir -p '" + root + ".cache'").c_str());
    setenv("QHVLIB_VOLUMES", root.c_str(), 1);
    const std::vector<qhv::Volume> volumes = qhv::DiscoverVolumes();
    if (volumes.empty()) return 1;
    const std::vector<std::string> folders = Folders(volumes[0]);
    std::printf("%llu entries, %zu folders below %s\n\n", (unsigned long long)entries, folders.size(),
                root.c_str());

    if (has('w')) InChild([&] { WatchPlacement(volumes[0], folders); });
    if (has('r')) InChild([&] { Reopen(root); });
    if (has('i'))
        InChild([&] {
            std::printf("\n");
            Arrivals arrivals;
            ApiDriver driver(qhv::WatchTuning::Kind::Inotify);
            RunDriver(driver, arrivals, root, folders, burst, parts);
        });
    if (has('e'))
        InChild([&] {
            std::printf("\n");
            Arrivals arrivals;
            ModelDriver driver;
            RunDriver(driver, arrivals, root, folders, burst, parts);
        });
    return 0;
}
