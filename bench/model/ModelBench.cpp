// model_bench [rows ...] [--threads=8,2] [--reference] [--tree=user|even] [--wide-inodes]
//
// For each row count and thread count: generated volumes with real names are loaded into a
// result model (a tree shaped like a user's disk, bench/trees/UserTree.h; --tree=even: names
// spread evenly over short folders), then it measures (medians of repeated runs,
// milliseconds):
//   load     LoadVolumeRows of pre-generated records, sort and filter included (1 M only)
//   filter   one ApplyFilter per keystroke: 1 to 3 ASCII or non-ASCII characters or a
//            wildcard, each run with another query so nothing is narrowed; "typing" is
//            a, ab, abc in a row (narrowing allowed); "" lists everything
//   sort     each column from scratch; the direction toggle; a return to a column sorted
//            before (each with the refilter the worker runs after it)
//   changes  a batch of 1,000 mixed changes applied and published (first batch builds
//            the reference index)
//   memory   bytes per row of rows, names, folders, order and visible; the scan index; the
//            filter's own; resident size
//            steady and at its peak during a reload
// With --reference the plain one-row-at-a-time filter runs too, for the ratio.
// --wide-inodes puts every inode past 2^32, as on a large volume that numbers its inodes by
// allocation group: none fits a row's 32 bits, all are in the store's side table.
// --repeat=q1,q2,... loads once and filters with the queries in turn for a while (for a
// profiler).

#include "bench/trees/UserTreeRecords.h"
#include "platform/Utf.h"
#include "tests/view/model/FakeEngine.h"
#include "tests/view/model/Reference.h"
#include "tests/view/model/RowGenerator.h"
#include "view/model/ResultModel.h"
#include "view/model/ScanIndex.h"
#include "view/model/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time of the whole process (all threads): telling on a busy machine.
double CpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

template <typename F> double Median(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f(i);
        times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

void ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

bool g_evenTree = false;
bool g_wideInodes = false;

const char* const kNamesFile = HOP_NAMES_FILE;

void GenerateRecords(size_t rows, const std::function<bool(const QhvFileInfo&)>& given) {
    std::function<bool(const QhvFileInfo&)> emit = given;
    if (g_wideInodes)
        emit = [&given](const QhvFileInfo& record) {
            QhvFileInfo wide = record;
            wide.fileReference += uint64_t(5) << 32;
            return given(wide);
        };
    if (g_evenTree) {
        rowgen::Options options;
        options.rows = rows;
        options.seed = 42;
        rowgen::Generate(options, emit);
    } else {
        EmitUserTreeRecords(rows, 42, kNamesFile, u"/home/user/", 0, emit);
    }
}

std::shared_ptr<FakeEngine> Engine(size_t rows) {
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/"});
    engine->source = [rows](int, const std::function<bool(const QhvFileInfo&)>& emit) {
        GenerateRecords(rows, emit);
    };
    return engine;
}

ResultModel::Options Threads(unsigned threads) {
    ResultModel::Options o;
    o.threads = threads;
    o.rowCap = 0xFFFFFFF0u; // the benchmark goes past the product's cap of 8 M
    return o;
}

void Filter(ResultModel& model, const std::u16string& query) {
    model.OnQueryChanged(query);
    model.ApplyFilter();
}

double FilterMedian(ResultModel& model, std::vector<std::u16string> queries, int runs) {
    // Alternating queries, none inside another: every run is a full filter.
    return Median(runs, [&](int i) { Filter(model, queries[static_cast<size_t>(i) % queries.size()]); });
}

void Header(const char* what) {
    std::printf("\n== %s\n", what);
}

struct Sections {
    bool filters = true, reference = false, sorts = true, changes = true, memory = true;
    int changeRounds = 4;
};

void FilterSection(ResultModel& model, int runs) {
    Header("filter, one keystroke (median ms)");
    struct Class {
        const char* name;
        std::vector<std::u16string> queries;
    } classes[] = {
        {"ascii 1", {u"e", u"a", u"o", u"i"}},
        {"ascii 2", {u"er", u"in", u"co", u"te"}},
        {"ascii 3", {u"ing", u"con", u"ter", u"por"}},
        {"non-ascii 1", {u"\u00E4", u"\u00E9", u"\u00F6", u"\u00FC"}},
        {"non-ascii 2", {u"\u00E4r", u"\u00E9t", u"\u00F6t", u"\u00FCn"}},
        {"non-ascii 3", {u"\u00E4rg", u"\u00FCni", u"\u00F6te", u"\u00E9ta"}},
        {"wildcard 1", {u"?", u"*"}},
        {"wildcard 2", {u"*c", u"a*", u"?h", u"*y"}},
        {"wildcard 3", {u"*.c", u"a?c", u"*.h", u"b*e"}},
        {"empty (all listed)", {u""}},
    };
    double ascii = 0, nonAscii = 0;
    for (const Class& c : classes) {
        const double ms = FilterMedian(model, c.queries, runs);
        std::lock_guard lock(model.rowMutex());
        std::printf("  %-20s %8.2f   (%d listed)\n", c.name, ms, model.resultCount());
        if (std::strcmp(c.name, "ascii 1") == 0) ascii = ms;
        if (std::strcmp(c.name, "non-ascii 1") == 0) nonAscii = ms;
    }
    std::printf("  non-ascii / ascii (1 char) = %.2f\n", nonAscii / ascii);
    const double typing = Median(runs, [&](int) {
        Filter(model, u"");
        Filter(model, u"c");
        Filter(model, u"co");
        Filter(model, u"con");
    });
    std::printf("  typing \"\", c, co, con: %.2f ms for the four\n", typing);

    // The first key after the list rested finds no unit bitmaps: it reads the names, and the
    // bitmaps are made again before the next key.
    std::vector<double> keys, made;
    for (int i = 0; i < runs; ++i) {
        Filter(model, u"");
        model.TrimSpares();
        const auto start = Clock::now();
        Filter(model, classes[0].queries[static_cast<size_t>(i) % classes[0].queries.size()]);
        const auto filtered = Clock::now();
        model.MakeUnitRowsIfTyping();
        keys.push_back(Ms(filtered - start));
        made.push_back(Ms(Clock::now() - filtered));
    }
    std::sort(keys.begin(), keys.end());
    std::sort(made.begin(), made.end());
    std::printf("  ascii 1 after a rest: %.2f ms, then the bitmaps made again in %.2f ms\n",
                keys[keys.size() / 2], made[made.size() / 2]);
}

void ReferenceSection(ResultModel& model, size_t rows, int runs) {
    Header("plain filter, one thread (median ms)");
    for (const std::u16string& q :
         {std::u16string(u"e"), std::u16string(u"in"), std::u16string(u"\u00E4"), std::u16string(u"*.c")}) {
        Filter(model, q);
        const double fast = FilterMedian(model, {q, q + u"x"}, runs);
        std::lock_guard lock(model.rowMutex());
        const double plain = Median(rows > 2000000 ? 3 : 5, [&](int) {
            const auto r = reference::Filter(model.store(), model.order(), q, 0, -1);
            if (r.visible.size() == 7) std::puts("");
        });
        std::printf("  %-8s plain %8.2f   fast %6.2f   ratio %.0fx\n", WideToUtf8(q).c_str(), plain, fast,
                    plain / fast);
    }
}

void SortSection(ResultModel& model) {
    Filter(model, u"e");
    Header("sort (ms, refilter of \"e\" included)");
    auto click = [&](int column) {
        model.OnHeaderClicked(column);
        const auto start = Clock::now();
        model.SortResults();
        model.ApplyFilter();
        return Ms(Clock::now() - start);
    };
    const char* names[] = {"name", "path", "size", "modified", "type"};
    for (int column : {kSortPath, kSortSize, kSortModified, kSortType, kSortName})
        std::printf("  %-9s fresh %8.1f\n", names[column], click(column));
    std::printf("  name      toggle %7.2f\n", click(kSortName));
    std::printf("  name      toggle %7.2f\n", click(kSortName));
    std::printf("  type      again  %7.2f (sorted before)\n", click(kSortType));
    std::printf("  name      again  %7.2f (sorted before)\n", click(kSortName));
}

// A batch of 1,000: a quarter each renamed, created, modified and deleted.
std::vector<FileChangeInfo> ChangeBatch(ResultModel& model, rowgen::Random& rnd) {
    std::vector<FileChangeInfo> changes;
    std::lock_guard lock(model.rowMutex());
    const RowStore& store = model.store();
    rowgen::Options naming;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t r = static_cast<uint32_t>(rnd.Below(store.rowCount()));
        const RowRecord& row = store.rows[r];
        FileChangeInfo c;
        c.volumeIndex = row.volumeIndex;
        c.fileReference = store.FileReferenceOf(r);
        const std::u16string folder = store.directories.Text(row.directoryIndex);
        switch (i % 4) {
        case 0:
            c.reason = 3;
            c.oldPath = store.GetFullPath(r);
            c.isDirectory = row.isDirectory != 0;
            c.name = rowgen::MakeName(rnd, naming);
            c.path = folder + c.name;
            break;
        case 1:
            c.reason = 2;
            c.fileReference = 900000000ull + rnd.Below(1ull << 40);
            c.name = rowgen::MakeName(rnd, naming);
            c.path = folder + c.name;
            break;
        case 2:
            c.reason = 4;
            c.path = store.GetFullPath(r);
            c.name = store.NameText(r);
            c.size = rnd.Below(1 << 30);
            break;
        default:
            c.reason = 1;
            c.path = store.GetFullPath(r);
            c.name = store.NameText(r);
            break;
        }
        changes.push_back(std::move(c));
    }
    return changes;
}

void ChangeSection(ResultModel& model, int rounds) {
    Filter(model, u"e");
    Header("changes: 1,000 per batch, applied and published with the list of \"e\" (ms)");
    rowgen::Random rnd(5);
    auto batches = [&](int count) {
        std::vector<double> times;
        for (int round = 0; round < count; ++round) {
            auto changes = ChangeBatch(model, rnd);
            const auto start = Clock::now();
            model.ApplyFileChanges(std::move(changes));
            times.push_back(Ms(Clock::now() - start));
        }
        return times;
    };
    std::vector<double> times = batches(rounds);
    std::printf("  first batch %7.2f (builds the reference index)\n", times[0]);
    times.erase(times.begin());
    auto print = [](const char* what, std::vector<double> t) {
        std::sort(t.begin(), t.end());
        if (!t.empty()) std::printf("  %s: median %7.2f, max %7.2f\n", what, t[t.size() / 2], t.back());
    };
    print("later batches", times);
    Filter(model, u"");
    print("every row listed", batches(std::max(rounds - 1, 1)));
}

void MemorySection(ResultModel& model, size_t rows) {
    Header("memory");
    Filter(model, u"");
    model.TrimSpares(); // as the worker does once the list rests
    {
        std::lock_guard lock(model.rowMutex());
        const RowStore& s = model.store();
        const double n = s.rowCount();
        // The side tables of sizes and references too wide for a row count with the rows.
        const double rowsB = double(s.rows.size()) * sizeof(RowRecord) + double(s.wideSizes.memoryBytes()) +
                             double(s.wideReferences.memoryBytes());
        const double namesB = double(s.nameBytesTotal());
        const double foldersB = double(s.directories.memoryBytes());
        const double orderB = double(model.order().size()) * 4;
        // A list of every row is the order itself.
        const double visibleB =
            model.visible().data() == model.order().data() ? 0 : double(model.visible().size()) * 4;
        std::printf("  per row: rows %.1f  names %.1f  folders %.1f  order %.1f  visible %.1f  = %.1f bytes"
                    " (%u folders, %.1f%% of name units in UTF-16)\n",
                    rowsB / n, namesB / n, foldersB / n, orderB / n, visibleB / n,
                    (rowsB + namesB + foldersB + orderB + visibleB) / n, s.directories.size(),
                    100.0 * double(s.wideNames.size()) / double(s.nameBytes.size() + s.wideNames.size()));
        // The filter's scan index, made again beside the model's as its worker makes it.
        ThreadPool pool(2);
        ScanIndex index;
        index.Build(s, pool);
        std::printf("  scan index: %zu bytes (%.2f MiB, %.2f bytes/row); filter: %zu bytes\n",
                    index.memoryBytes(), double(index.memoryBytes()) / 1048576.0,
                    double(index.memoryBytes()) / n, model.filterMemoryBytes());
    }
    malloc_trim(0);
    const long steady = StatusKb("VmRSS:");
    ResetPeak();
    model.LoadVolumeRows(-1, model.generation());
    const long peak = StatusKb("VmHWM:");
    std::printf("  resident: steady %.1f MB (%.1f bytes/row), peak during a reload %.1f MB (%.2fx)\n",
                steady / 1024.0, steady * 1024.0 / double(rows), peak / 1024.0,
                double(peak) / double(steady));
}

void RunSize(size_t rows, unsigned threads, const Sections& sections) {
    std::printf("\n######## %zu rows, %u threads\n", rows, threads);
    auto engine = Engine(rows);
    ResultModel model(engine, -1, Threads(threads));
    const auto loadStart = Clock::now();
    model.LoadVolumeRows(-1, model.generation());
    std::printf("generate+load %.0f ms (generation of the records included)\n", Ms(Clock::now() - loadStart));
    const int runs = rows > 2000000 ? 9 : 21;
    if (sections.filters) FilterSection(model, runs);
    if (sections.reference) ReferenceSection(model, rows, runs);
    if (sections.sorts) SortSection(model);
    if (sections.changes) ChangeSection(model, sections.changeRounds);
    if (sections.memory) MemorySection(model, rows);
}

// Wall and processor time (all threads) of fresh sorts, again and again: the processor time
// stays telling on a busy machine.
void RunSorts(size_t rows, unsigned threads) {
    ResultModel model(Engine(rows), -1, Threads(threads));
    model.LoadVolumeRows(-1, model.generation());
    const char* names[] = {"name", "path", "size", "modified", "type"};
    auto cpu = CpuMs;
    for (int round = 0; round < 3; ++round) {
        for (int column : {kSortPath, kSortSize, kSortModified, kSortType, kSortName}) {
            model.OnHeaderClicked(column);
            const auto start = Clock::now();
            const double cpuStart = cpu();
            model.SortResults();
            std::printf("  %-9s %8.1f ms  (processor %.1f ms)\n", names[column], Ms(Clock::now() - start),
                        cpu() - cpuStart);
        }
    }
}

// Records kept the way an index keeps them, folder texts once and names back to back, and
// handed out through one reused record as the real engine does (the folder part of the
// path is only rewritten when the folder changes); the searches are timed.
class PackedEngine : public FakeEngine {
public:
    PackedEngine() : FakeEngine(std::vector<std::u16string>{u"/"}) {}
    double lastSearchMs = 0;
    double lastSearchCpuMs = 0;

    void Add(const QhvFileInfo& r) {
        const std::u16string_view folder = FolderOfPath(r.path, r.name);
        if (m_items.empty() || folder != std::u16string_view(m_text).substr(m_folderAt, m_folderLength)) {
            m_folderAt = m_text.size();
            m_folderLength = folder.size();
            m_text += folder;
        }
        m_items.push_back({m_folderAt, m_folderLength, m_text.size(), r.name.size(), r.isDirectory, r.size,
                           r.lastWriteTime, r.fileReference});
        m_text += r.name;
    }

    bool Search(std::u16string, int, SearchCallback callback) override {
        const auto start = Clock::now();
        const double cpuStart = CpuMs();
        callback(SearchEvent::Started, nullptr, 0);
        QhvFileInfo record;
        record.volumeIndex = 0;
        size_t folderAt = SIZE_MAX;
        for (const Item& item : m_items) {
            if (item.folderAt != folderAt) {
                folderAt = item.folderAt;
                record.path.assign(m_text, item.folderAt, item.folderLength);
            }
            record.name.assign(m_text, item.nameAt, item.nameLength);
            record.path.resize(item.folderLength);
            record.path += record.name;
            record.isDirectory = item.isDirectory;
            record.size = item.size;
            record.lastWriteTime = item.time;
            record.fileReference = item.reference;
            callback(SearchEvent::Found, &record, 0);
        }
        callback(SearchEvent::Finished, nullptr, 0);
        lastSearchMs = Ms(Clock::now() - start);
        lastSearchCpuMs = CpuMs() - cpuStart;
        return true;
    }

private:
    struct Item {
        size_t folderAt, folderLength, nameAt, nameLength;
        bool isDirectory;
        uint64_t size, time, reference;
    };
    std::u16string m_text;
    size_t m_folderAt = 0, m_folderLength = 0;
    std::vector<Item> m_items;
};

void RunLoad(size_t rows, unsigned threads) {
    Header("load of pre-generated records (ms)");
    auto engine = std::make_shared<PackedEngine>();
    GenerateRecords(rows, [&](const QhvFileInfo& r) {
        engine->Add(r);
        return true;
    });
    ResultModel model(engine, -1, Threads(threads));
    std::vector<double> intoStore, intoStoreCpu, wholeCpu;
    const double ms = Median(5, [&](int) {
        const double cpuStart = CpuMs();
        model.LoadVolumeRows(-1, model.generation());
        wholeCpu.push_back(CpuMs() - cpuStart);
        intoStore.push_back(engine->lastSearchMs);
        intoStoreCpu.push_back(engine->lastSearchCpuMs);
    });
    std::sort(intoStore.begin(), intoStore.end());
    std::sort(intoStoreCpu.begin(), intoStoreCpu.end());
    std::sort(wholeCpu.begin(), wholeCpu.end());
    // What handing out the records costs alone, without a store behind it.
    const double handOut = Median(
        5, [&](int) { engine->Search(u"", -1, [](SearchEvent, const QhvFileInfo*, QH_ERROR_CODE) {}); });
    std::printf("  %zu records, %u threads: %.1f ms into the store (of which %.1f ms handing them out),"
                " %.1f ms with the first sort and filter\n"
                "  processor: %.1f ms into the store, %.1f ms with the first sort and filter\n",
                rows, threads, intoStore[intoStore.size() / 2], handOut, ms,
                intoStoreCpu[intoStoreCpu.size() / 2], wholeCpu[wholeCpu.size() / 2]);
}

void RunRepeat(size_t rows, unsigned threads, const std::vector<std::u16string>& queries) {
    ResultModel model(Engine(rows), -1, Threads(threads));
    model.LoadVolumeRows(-1, model.generation());
    const double ms = FilterMedian(model, queries, 200);
    std::printf("%zu rows, %u threads: median %.2f ms over the queries\n", rows, threads, ms);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    std::vector<unsigned> threads = {8, 2};
    bool withReference = false;
    std::string only;
    std::vector<std::u16string> repeat;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--threads=", 0) == 0) {
            threads.clear();
            for (size_t p = 10; p < arg.size();) {
                threads.push_back(static_cast<unsigned>(std::atoi(arg.c_str() + p)));
                const size_t comma = arg.find(',', p);
                if (comma == std::string::npos) break;
                p = comma + 1;
            }
        } else if (arg.rfind("--only=", 0) == 0) {
            only = arg.substr(7);
        } else if (arg.rfind("--repeat=", 0) == 0) {
            for (size_t p = 9; p <= arg.size();) {
                size_t comma = arg.find(',', p);
                if (comma == std::string::npos) comma = arg.size();
                repeat.push_back(Utf8ToWide(arg.substr(p, comma - p)));
                p = comma + 1;
            }
        } else if (arg.rfind("--tree=", 0) == 0) {
            g_evenTree = arg == "--tree=even";
        } else if (arg == "--wide-inodes") {
            g_wideInodes = true;
        } else if (arg == "--reference") {
            withReference = true;
        } else {
            sizes.push_back(static_cast<size_t>(std::atoll(arg.c_str())));
        }
    }
    if (sizes.empty()) sizes = {1000000, 10000000};
    if (!repeat.empty()) {
        for (size_t rows : sizes)
            for (unsigned t : threads) RunRepeat(rows, t, repeat);
        return 0;
    }
    for (size_t rows : sizes) {
        Sections sections;
        sections.reference = withReference && rows <= 2000000;
        if (!only.empty()) {
            sections.filters = only == "filter";
            sections.sorts = only == "sorts";
            sections.changes = only == "changes";
            sections.memory = only == "memory";
            sections.changeRounds = 20;
        }
        if (only == "sort") {
            for (unsigned t : threads) RunSorts(rows, t);
        } else if (only == "load") {
            for (unsigned t : threads) RunLoad(rows, t);
        } else {
            for (unsigned t : threads) RunSize(rows, t, sections);
            if (only.empty() && rows <= 2000000)
                for (unsigned t : threads) RunLoad(rows, t);
        }
    }
    return 0;
}
