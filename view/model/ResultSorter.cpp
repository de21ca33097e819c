#include "view/model/ResultSorter.h"

#include "platform/CaseFold.h"
#include "view/model/ParallelSort.h"
#include "view/model/TextMatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kKeepColumns = 2;
// Below this many entries one thread sorts faster than many.
constexpr size_t kShared = 65536;

// One row in a sort: a key for the part of the row being compared. A number is the whole
// key. A text is compared many folded units at a time. Where every folded unit of the
// store's names has a code of one byte (UnitCodes), nineteen at a time: eight codes in key,
// eight in key2 (big-endian, a missing unit is 0), three in aux above how many units remain,
// capped at nineteen. Otherwise nine: four units of 16 bits in key, four in key2 and the
// ninth in aux. Entries with equal keys and aux are equal in those units and either both go
// on (remaining at the cap) or both ended there, equal.
struct Entry {
    uint64_t key;
    uint64_t key2;
    uint32_t row;
    uint32_t aux;
};

constexpr uint32_t kWideUnitsPerLevel = 9;
constexpr uint32_t kCodeUnitsPerLevel = 19;

struct EntryLess {
    bool operator()(const Entry& a, const Entry& b) const {
        if (a.key != b.key) return a.key < b.key;
        if (a.key2 != b.key2) return a.key2 < b.key2;
        return a.aux < b.aux;
    }
};

inline bool SameKeys(const Entry& a, const Entry& b) {
    return a.key == b.key && a.key2 == b.key2 && a.aux == b.aux;
}

template <typename Unit>
inline void FillUnits(Entry& e, const char16_t* lower, const Unit* text, size_t length, uint32_t level) {
    const size_t from = size_t(level) * kWideUnitsPerLevel;
    auto unit = [&](size_t i) -> uint64_t { return i < length ? lower[text[i]] : 0; };
    e.key = unit(from) << 48 | unit(from + 1) << 32 | unit(from + 2) << 16 | unit(from + 3);
    e.key2 = unit(from + 4) << 48 | unit(from + 5) << 32 | unit(from + 6) << 16 | unit(from + 7);
    const size_t remaining = length > from ? length - from : 0;
    e.aux = static_cast<uint32_t>(unit(from + 8)) << 8 |
            static_cast<uint32_t>(remaining < kWideUnitsPerLevel ? remaining : kWideUnitsPerLevel);
}

template <typename Unit>
inline void FillCodes(Entry& e, const uint8_t* code, const Unit* text, size_t length, uint32_t level) {
    const size_t from = size_t(level) * kCodeUnitsPerLevel;
    uint64_t key = 0, key2 = 0;
    uint32_t aux = 0;
    if (from + kCodeUnitsPerLevel <= length) {
        const Unit* t = text + from;
        for (size_t i = 0; i < 8; ++i) key = key << 8 | code[t[i]];
        for (size_t i = 8; i < 16; ++i) key2 = key2 << 8 | code[t[i]];
        for (size_t i = 16; i < 19; ++i) aux = aux << 8 | code[t[i]];
    } else {
        auto unit = [&](size_t i) -> uint8_t { return from + i < length ? code[text[from + i]] : 0; };
        for (size_t i = 0; i < 8; ++i) key = key << 8 | unit(i);
        for (size_t i = 8; i < 16; ++i) key2 = key2 << 8 | unit(i);
        for (size_t i = 16; i < 19; ++i) aux = aux << 8 | unit(i);
    }
    const size_t remaining = length > from ? length - from : 0;
    e.key = key;
    e.key2 = key2;
    e.aux = aux << 8 | static_cast<uint32_t>(remaining < kCodeUnitsPerLevel ? remaining : kCodeUnitsPerLevel);
}

// Codes of one byte for the folded units, in their order, 0 left for a missing unit: the
// units of real names are few (letters, digits, marks and a few hundred others at most).
struct UnitCodes {
    bool usable = false;
    uint8_t ofByte[256];               // a unit of the byte pool
    std::unique_ptr<uint8_t[]> ofUnit; // any unit (65,536)

    void Build(const RowStore& store, ThreadPool& pool) {
        const char16_t* lower = platform::LowerTable();
        // The byte pool holds units below 128 only: all of those count as present, so only
        // the UTF-16 pool is looked at (garbage and moved names too: every name is covered).
        std::vector<uint64_t> present(1024, 0);
        for (unsigned b = 0; b < 128; ++b) present[lower[b] >> 6] |= uint64_t(1) << (lower[b] & 63);
        const size_t wide = store.wideNames.size();
        const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size(), wide / 65536));
        std::vector<std::vector<uint64_t>> seen(slices, std::vector<uint64_t>(1024, 0));
        pool.ParallelFor(slices, [&](size_t s) {
            std::vector<uint64_t>& u = seen[s];
            const char16_t* w = store.wideNames.data();
            for (size_t i = wide * s / slices, to = wide * (s + 1) / slices; i < to; ++i) {
                const char16_t c = lower[w[i]];
                u[c >> 6] |= uint64_t(1) << (c & 63);
            }
        });
        for (const auto& u : seen)
            for (size_t k = 0; k < 1024; ++k) present[k] |= u[k];
        std::unique_ptr<uint8_t[]> ofFolded(new uint8_t[65536]());
        unsigned next = 1;
        for (unsigned c = 0; c < 65536; ++c) {
            if (!((present[c >> 6] >> (c & 63)) & 1)) continue;
            if (next > 255) return; // too many: units of 16 bits it is
            ofFolded[c] = static_cast<uint8_t>(next++);
        }
        ofUnit.reset(new uint8_t[65536]);
        for (unsigned u = 0; u < 65536; ++u) ofUnit[u] = ofFolded[lower[u]];
        for (unsigned b = 0; b < 256; ++b) ofByte[b] = ofUnit[b];
        usable = true;
    }
};

inline void FillText(Entry& e, const char16_t* lower, const UnitCodes* codes, NameRef text, uint32_t level) {
    if (codes) {
        if (text.wide())
            FillCodes(e, codes->ofUnit.get(), text.units(), text.size(), level);
        else
            FillCodes(e, codes->ofByte, text.bytes(), text.size(), level);
        return;
    }
    text.Visit([&](const auto* units, size_t length) { FillUnits(e, lower, units, length, level); });
}

// How many leading units of a and b fold alike, looking at most at limit.
template <typename A, typename B>
size_t CommonUnits(const A* a, const B* b, size_t limit, const char16_t* lower) {
    size_t k = 0;
    while (k < limit && (a[k] == b[k] || lower[a[k]] == lower[b[k]])) ++k;
    return k;
}

size_t CommonUnits(NameRef a, NameRef b, size_t limit, const char16_t* lower) {
    return a.Visit([&](const auto* x, size_t) {
        return b.Visit([&](const auto* y, size_t) { return CommonUnits(x, y, limit, lower); });
    });
}

// What a column compares, part after part: texts, or numbers whose ties are unordered.
class SortKeys {
public:
    SortKeys(const RowStore& store, int column, const std::vector<uint32_t>* folderRanks,
             const UnitCodes* codes)
        : m_store(store), m_column(column), m_ranks(folderRanks), m_lower(platform::LowerTable()),
          m_codes(codes && codes->usable ? codes : nullptr) {}

    // Units of a text one level of keys compares.
    uint32_t unitsPerLevel() const { return m_codes ? kCodeUnitsPerLevel : kWideUnitsPerLevel; }

    int parts() const { return m_column == kSortPath || m_column == kSortType ? 2 : 1; }
    bool IsText(int part) const {
        if (m_column == kSortSize || m_column == kSortModified) return false;
        return !(m_column == kSortPath && part == 0);
    }

    // The text a text part compares.
    NameRef Text(uint32_t row, int part) const {
        const NameRef name = m_store.Name(row);
        return m_column == kSortType && part == 0 ? NameExtension(name) : name;
    }

    // Asks for the record of an entry a few entries ahead, and for the name of one half as
    // far ahead, whose record has arrived by then.
    void Prefetch(const Entry* ahead, const Entry* half) const {
        __builtin_prefetch(&m_store.rows[ahead->row]);
        __builtin_prefetch(m_store.Name(half->row).data());
    }

    void Fill(Entry& e, int part, uint32_t level) const {
        const RowRecord& row = m_store.rows[e.row];
        e.key2 = 0;
        switch (m_column) {
        case kSortSize:
            e.key = m_store.SizeOf(e.row);
            e.aux = 0;
            return;
        case kSortModified:
            e.key = row.lastWriteTime;
            e.aux = 0;
            return;
        case kSortPath:
            if (part == 0) {
                const auto& ranks = *m_ranks;
                e.key = row.directoryIndex < ranks.size() ? ranks[row.directoryIndex] : ranks[0];
                e.aux = 0;
                return;
            }
            break;
        case kSortType:
            if (part == 0) {
                FillText(e, m_lower, m_codes, NameExtension(m_store.Name(row)), level);
                return;
            }
            break;
        default:
            break;
        }
        FillText(e, m_lower, m_codes, m_store.Name(row), level);
    }

    // The first-level key of the row's first part, exact in its top 16 bits at least, read
    // cheaply: only the first units of a text.
    uint64_t KeyHead(uint32_t index) const {
        if (!IsText(0)) {
            Entry e;
            e.row = index;
            Fill(e, 0, 0);
            return e.key;
        }
        const NameRef text = Text(index, 0);
        const size_t length = text.size();
        if (!m_codes) return length ? uint64_t(m_lower[text[0]]) << 48 : 0;
        auto code = [&](size_t i) -> uint64_t {
            if (i >= length) return 0;
            return text.wide() ? m_codes->ofUnit[text.units()[i]] : m_codes->ofByte[text.bytes()[i]];
        };
        return (code(0) << 8 | code(1)) << 48;
    }

    // The bits of a first-level key that spread the entries over buckets: its top ones for
    // a text, else those below the bits every key shares.
    unsigned DigitShift(size_t n, unsigned bits, ThreadPool& pool) const {
        if (IsText(0)) return 64 - bits;
        uint64_t low = UINT64_MAX, high = 0;
        if (m_column == kSortPath) {
            high = m_ranks->empty() ? 0 : m_ranks->size() - 1;
            low = 0;
        } else {
            const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size(), n / 65536));
            std::vector<std::pair<uint64_t, uint64_t>> range(slices, {UINT64_MAX, 0});
            pool.ParallelFor(slices, [&](size_t s) {
                uint64_t lo = UINT64_MAX, hi = 0;
                for (size_t i = n * s / slices, end = n * (s + 1) / slices; i < end; ++i) {
                    const uint32_t r = static_cast<uint32_t>(i);
                    const uint64_t v =
                        m_column == kSortSize ? m_store.SizeOf(r) : m_store.rows[r].lastWriteTime;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                range[s] = {lo, hi};
            });
            for (const auto& [lo, hi] : range) {
                low = std::min(low, lo);
                high = std::max(high, hi);
            }
        }
        const uint64_t differ = low > high ? 0 : low ^ high;
        const int width = differ ? 64 - std::countl_zero(differ) : 0;
        return width > static_cast<int>(bits) ? static_cast<unsigned>(width) - bits : 0;
    }

private:
    const RowStore& m_store;
    int m_column;
    const std::vector<uint32_t>* m_ranks;
    const char16_t* m_lower;
    const UnitCodes* m_codes;
};

// Where a run of entries that compare equal goes next: the level of the same text where
// they first differ, the next part, or nowhere (equal throughout). Levels on which the whole
// run agrees are skipped: names often share long beginnings, and each level reads every
// name of the run again.
bool NextStep(const SortKeys& keys, const Entry* entries, size_t begin, size_t end, int& part,
              uint32_t& level, const char16_t* lower) {
    const uint32_t units = keys.unitsPerLevel();
    if (keys.IsText(part) && (entries[begin].aux & 0xFF) == units) {
        const NameRef first = keys.Text(entries[begin].row, part);
        size_t common = first.size();
        bool sameLength = true;
        for (size_t i = begin + 1; i < end; ++i) {
            if (i + 8 < end) keys.Prefetch(&entries[i + 8], &entries[i + 4]);
            const NameRef text = keys.Text(entries[i].row, part);
            sameLength = sameLength && text.size() == first.size();
            common = CommonUnits(text, first, std::min(common, text.size()), lower);
            // No level to skip any more: the next one it is.
            if (common < size_t(level + 2) * units) {
                sameLength = false;
                break;
            }
        }
        if (!(sameLength && common == first.size())) {
            level = std::max<uint32_t>(level + 1, static_cast<uint32_t>(common / units));
            return true;
        }
    }
    if (part + 1 < keys.parts()) {
        ++part;
        level = 0;
        return true;
    }
    return false;
}

void FillRange(const SortKeys& keys, Entry* entries, size_t begin, size_t end, int part, uint32_t level) {
    constexpr size_t kAhead = 8;
    for (size_t i = begin; i < end; ++i) {
        if (i + kAhead < end) keys.Prefetch(&entries[i + kAhead], &entries[i + kAhead / 2]);
        keys.Fill(entries[i], part, level);
    }
}

// Sorts entries[begin, end) on this thread by every part of the keys: by the first level,
// then each run of equal entries again by the next level or part.
void SortRuns(const SortKeys& keys, Entry* entries, size_t begin, size_t end, int part, uint32_t level,
              bool filled) {
    struct Work {
        size_t begin, end;
        int part;
        uint32_t level;
        bool filled;
    };
    const char16_t* lower = platform::LowerTable();
    thread_local std::vector<Work> stack;
    stack.clear();
    stack.push_back({begin, end, part, level, filled});
    while (!stack.empty()) {
        const Work w = stack.back();
        stack.pop_back();
        if (!w.filled) FillRange(keys, entries, w.begin, w.end, w.part, w.level);
        std::sort(entries + w.begin, entries + w.end, EntryLess{});
        for (size_t i = w.begin; i < w.end;) {
            size_t j = i + 1;
            while (j < w.end && SameKeys(entries[j], entries[i])) ++j;
            int nextPart = w.part;
            uint32_t nextLevel = w.level;
            if (j - i > 1 && NextStep(keys, entries, i, j, nextPart, nextLevel, lower))
                stack.push_back({i, j, nextPart, nextLevel, false});
            i = j;
        }
    }
}

// The same with the pool, for ranges large enough to share: the first level in parallel,
// then the runs of equal entries refined on all threads. Each slice of the sorted range
// refines the runs that start in it as it finds them; the longer ones wait and are then
// handed out longest first, so one long run does not hold up the rest, and very long runs
// are shared the same way again.
// Room for the merges of a shared sort, kept by the sorter from one sort to the next: fresh
// memory for every sort of a column with long runs of equal keys (type) made it a third slower.
struct MergeRoom {
    PodArray<uint64_t>& room;
    Entry* For(size_t count) {
        if (room.capacity() * sizeof(uint64_t) < count * sizeof(Entry)) {
            room = PodArray<uint64_t>();
            room.reserve(count * (sizeof(Entry) / sizeof(uint64_t)));
        }
        return reinterpret_cast<Entry*>(room.data());
    }
};

void SortShared(const SortKeys& keys, Entry* entries, size_t begin, size_t end, int part, uint32_t level,
                bool filled, ThreadPool& pool, MergeRoom& merge) {
    const size_t n = end - begin;
    const size_t threads = pool.size();
    if (n < kShared || threads <= 1) {
        SortRuns(keys, entries, begin, end, part, level, filled);
        return;
    }
    const size_t slices = std::min<size_t>(threads * 8, n / 4096);
    auto bound = [&](size_t k) { return begin + n * k / slices; };
    if (!filled)
        pool.ParallelFor(slices,
                         [&](size_t s) { FillRange(keys, entries, bound(s), bound(s + 1), part, level); });
    ParallelSort(entries + begin, n, EntryLess{}, pool, merge.For(n));

    // The first run that starts at or after each slice's bound: slice s owns the runs
    // starting in [first[s], first[s + 1]), so no thread reads keys another one rewrites.
    std::vector<size_t> first(slices + 1, end);
    pool.ParallelFor(slices, [&](size_t s) {
        size_t i = bound(s);
        if (i > begin && SameKeys(entries[i - 1], entries[i]))
            i = static_cast<size_t>(
                std::upper_bound(entries + i, entries + end, entries[i - 1], EntryLess{}) - entries);
        first[s] = i;
    });

    struct Run {
        size_t begin, end;
        int part;
        uint32_t level;
    };
    // Runs this long wait for the second round.
    const size_t waiting = std::max<size_t>(1024, n / (threads * 64));
    std::vector<std::vector<Run>> longer(slices);
    const char16_t* lower = platform::LowerTable();
    pool.ParallelFor(slices, [&](size_t s) {
        for (size_t i = first[s], stop = first[s + 1]; i < stop;) {
            size_t j = i + 1;
            while (j < stop && SameKeys(entries[i], entries[j])) ++j;
            int nextPart = part;
            uint32_t nextLevel = level;
            if (j - i > 1 && NextStep(keys, entries, i, j, nextPart, nextLevel, lower)) {
                if (j - i < waiting)
                    SortRuns(keys, entries, i, j, nextPart, nextLevel, false);
                else
                    longer[s].push_back({i, j, nextPart, nextLevel});
            }
            i = j;
        }
    });
    std::vector<Run> runs;
    for (const auto& list : longer) runs.insert(runs.end(), list.begin(), list.end());
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.end - a.begin > b.end - b.begin; });
    size_t shared = 0;
    while (shared < runs.size() && runs[shared].end - runs[shared].begin >= std::max(kShared, n / threads))
        ++shared;
    for (size_t k = 0; k < shared; ++k)
        SortShared(keys, entries, runs[k].begin, runs[k].end, runs[k].part, runs[k].level, false, pool,
                   merge);
    pool.ParallelFor(runs.size() - shared, [&](size_t k) {
        const Run& r = runs[shared + k];
        SortRuns(keys, entries, r.begin, r.end, r.part, r.level, false);
    });
}

// Every row of the store into entries, sorted: the first-level keys are spread straight into
// buckets by 12 of their bits (counted first, then written where they belong, so no second
// array is needed and no merging follows), then the buckets are sorted and refined on all
// threads, largest first; a bucket too large for one thread is shared like a long run.
void SortAll(const SortKeys& keys, Entry* entries, size_t n, ThreadPool& pool, MergeRoom& merge) {
    // More buckets spread the writes over more places than caches and page tables hold.
    constexpr unsigned kDigitBits = 12;
    constexpr size_t kBuckets = size_t(1) << kDigitBits;
    const unsigned shift = keys.DigitShift(n, kDigitBits, pool);
    auto digitOf = [shift](uint64_t key) { return static_cast<size_t>((key >> shift) & (kBuckets - 1)); };
    auto digit = [&](const Entry& e) { return digitOf(e.key); };
    const size_t parts = std::max<size_t>(1, std::min<size_t>(pool.size(), n / 65536));
    auto bound = [&](size_t k) { return n * k / parts; };
    std::vector<uint32_t> counts(parts * kBuckets, 0);
    pool.ParallelFor(parts, [&](size_t p) {
        uint32_t* count = counts.data() + p * kBuckets;
        for (size_t i = bound(p); i < bound(p + 1); ++i)
            ++count[digitOf(keys.KeyHead(static_cast<uint32_t>(i)))];
    });
    // counts become where each part writes into each bucket; starts says where buckets begin.
    std::vector<uint32_t> starts(kBuckets + 1);
    uint32_t at = 0;
    for (size_t d = 0; d < kBuckets; ++d) {
        starts[d] = at;
        for (size_t p = 0; p < parts; ++p) {
            const uint32_t c = counts[p * kBuckets + d];
            counts[p * kBuckets + d] = at;
            at += c;
        }
    }
    starts[kBuckets] = at;
    pool.ParallelFor(parts, [&](size_t p) {
        uint32_t* next = counts.data() + p * kBuckets;
        Entry e;
        for (size_t i = bound(p); i < bound(p + 1); ++i) {
            e.row = static_cast<uint32_t>(i);
            keys.Fill(e, 0, 0);
            entries[next[digit(e)]++] = e;
        }
    });
    counts = {};

    // Buckets, and neighbours grouped until a job is worth handing out.
    struct Job {
        uint32_t begin, end;
    };
    const size_t threads = pool.size();
    const size_t big = std::max(kShared, n / threads);
    std::vector<Job> jobs, bigs;
    for (size_t d = 0; d < kBuckets;) {
        const uint32_t jobBegin = starts[d];
        if (starts[d + 1] - jobBegin >= big) {
            bigs.push_back({jobBegin, starts[d + 1]});
            ++d;
            continue;
        }
        size_t e = d + 1;
        while (e < kBuckets && starts[e] - jobBegin < 4096 && starts[e + 1] - starts[e] < big) ++e;
        if (starts[e] > jobBegin) jobs.push_back({jobBegin, starts[e]});
        d = e;
    }
    for (const Job& b : bigs) SortShared(keys, entries, b.begin, b.end, 0, 0, true, pool, merge);
    std::sort(jobs.begin(), jobs.end(),
              [](const Job& a, const Job& b) { return a.end - a.begin > b.end - b.begin; });
    pool.ParallelFor(jobs.size(), [&](size_t k) {
        // Each bucket of the job on its own: keys of one bucket never reach into the next.
        const Job& job = jobs[k];
        for (uint32_t i = job.begin; i < job.end;) {
            const size_t d = digit(entries[i]);
            const uint32_t stop = std::min(job.end, starts[d + 1]);
            SortRuns(keys, entries, i, stop, 0, 0, true);
            i = stop;
        }
    });
}

std::u16string& FolderScratch(int which) {
    thread_local std::u16string buffers[2];
    return buffers[which];
}

} // namespace

bool ResultSorter::RowLess(const RowStore& store, int column, bool ascending, uint32_t a, uint32_t b) {
    if (!ascending) std::swap(a, b);
    const RowRecord& x = store.rows[a];
    const RowRecord& y = store.rows[b];
    switch (column) {
    case kSortPath: {
        std::u16string& fa = FolderScratch(0);
        std::u16string& fb = FolderScratch(1);
        fa.clear();
        fb.clear();
        store.directories.AppendText(x.directoryIndex, fa);
        store.directories.AppendText(y.directoryIndex, fb);
        const int c = CompareNoCase(fa, fb);
        if (c != 0) return c < 0;
        return CompareNoCase(store.Name(x), store.Name(y)) < 0;
    }
    case kSortSize:
        return store.SizeOf(a) < store.SizeOf(b);
    case kSortModified:
        return x.lastWriteTime < y.lastWriteTime;
    case kSortType: {
        const int c = CompareNoCase(NameExtension(store.Name(x)), NameExtension(store.Name(y)));
        if (c != 0) return c < 0;
        return CompareNoCase(store.Name(x), store.Name(y)) < 0;
    }
    default:
        return CompareNoCase(store.Name(x), store.Name(y)) < 0;
    }
}

void ResultSorter::Compute(const RowStore& store, int column, PodArray<uint32_t>& order, ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    if (column == kSortPath &&
        (m_ranksVersion != m_version || m_folderRanks.size() != store.directories.size())) {
        m_folderRanks = store.directories.Ranks();
        m_ranksVersion = m_version;
    }
    UnitCodes codes;
    if (column != kSortSize && column != kSortModified) codes.Build(store, pool);
    const SortKeys keys(store, column, &m_folderRanks, &codes);
    // The room a load took ahead, or kept from the sort before: fresh memory for the entries
    // of every sort made a column change take twice as long. It goes once the list rests
    // (ReleaseScratch).
    if (m_scratch.capacity() * sizeof(uint64_t) < size_t(n) * sizeof(Entry)) {
        m_scratch = PodArray<uint64_t>();
        ReserveScratch(n);
    }
    Entry* const entries = reinterpret_cast<Entry*>(m_scratch.data());
    if (n < kShared) {
        for (uint32_t i = 0; i < n; ++i) entries[i].row = i;
        SortRuns(keys, entries, 0, n, 0, 0, false);
    } else {
        MergeRoom merge{m_merge};
        SortAll(keys, entries, n, pool, merge);
    }
    order.clear();
    order.resize_uninitialized(n);
    const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size() * 8, n / 4096));
    auto bound = [&](size_t k) { return size_t(n) * k / slices; };
    pool.ParallelFor(slices, [&](size_t s) {
        for (size_t i = bound(s); i < bound(s + 1); ++i) order[i] = entries[i].row;
    });
}

void ResultSorter::ReserveScratch(size_t rows) {
    static_assert(sizeof(Entry) % sizeof(uint64_t) == 0 && alignof(Entry) <= alignof(uint64_t));
    m_scratch.reserve(rows * (sizeof(Entry) / sizeof(uint64_t)));
}

std::span<std::byte> ResultSorter::ScratchRoom() {
    return m_scratch.Room(); // nothing of it is written before the sort
}

void ResultSorter::Sort(const RowStore& store, uint64_t version, int column, bool ascending,
                        PodArray<uint32_t>& order, ThreadPool& pool) {
    if (m_column == column && Current(store, version)) {
        if (m_ascending != ascending) {
            std::reverse(order.begin(), order.end());
            m_ascending = ascending;
        }
        return;
    }
    // Keep the order being left, ascending, for a later return to its column.
    if (m_column >= 0 && Current(store, version)) {
        if (!m_ascending) std::reverse(order.begin(), order.end());
        m_cache.erase(
            std::remove_if(m_cache.begin(), m_cache.end(),
                           [&](const Cached& c) { return c.column == m_column || c.version != version; }),
            m_cache.end());
        m_cache.push_front(Cached{m_column, version, std::move(order)});
        if (m_cache.size() > kKeepColumns) m_cache.pop_back();
    }
    order.clear();
    auto hit = std::find_if(m_cache.begin(), m_cache.end(),
                            [&](const Cached& c) { return c.column == column && c.version == version; });
    m_version = version;
    if (hit != m_cache.end()) {
        order = std::move(hit->ascending);
        m_cache.erase(hit);
    } else {
        Compute(store, column, order, pool);
    }
    if (!ascending) std::reverse(order.begin(), order.end());
    m_column = column;
    m_ascending = ascending;
    m_rows = store.rowCount();
    ++m_stamp;
}

void ResultSorter::Reinsert(const RowStore& store, uint64_t version, std::span<const uint32_t> touched,
                            PodArray<uint32_t>& order, ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    m_cache.clear();
    if (m_column < 0 || touched.size() * 8 > n || order.size() > n) {
        const int column = m_column < 0 ? kSortName : m_column;
        const bool ascending = m_column < 0 ? true : m_ascending;
        m_column = -1;
        Sort(store, version, column, ascending, order, pool);
        return;
    }
    // One bit a row, in memory of its own: a change batch every few seconds would otherwise
    // leave a byte per row in the thread's heap for good.
    PodArray<uint64_t> moving;
    moving.resize((size_t(n) + 63) / 64);
    auto isMoving = [&](uint32_t r) { return (moving[r >> 6] >> (r & 63)) & 1; };
    std::vector<uint32_t> items;
    items.reserve(touched.size());
    for (uint32_t r : touched) {
        if (r < n && !isMoving(r)) {
            moving[r >> 6] |= uint64_t(1) << (r & 63);
            items.push_back(r);
        }
    }
    // Rows that are in order and not moving keep their relative places: they close up in
    // place, and the moving rows go in from the back, so no copy of the order is made.
    size_t kept = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (!isMoving(order[i])) order[kept++] = order[i];
    moving = PodArray<uint64_t>();
    const int column = m_column;
    const bool ascending = m_ascending;
    auto less = [&](uint32_t a, uint32_t b) { return RowLess(store, column, ascending, a, b); };
    std::sort(items.begin(), items.end(), less);
    std::vector<size_t> at(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        at[k] = static_cast<size_t>(std::lower_bound(order.begin(), order.begin() + kept, items[k], less) -
                                    order.begin());
    order.resize_uninitialized(kept + items.size());
    size_t from = kept, to = kept + items.size();
    for (size_t k = items.size(); k-- > 0;) {
        const size_t run = from - at[k];
        to -= run;
        std::memmove(order.data() + to, order.data() + at[k], run * sizeof(uint32_t));
        from = at[k];
        order[--to] = items[k];
    }
    m_version = version;
    m_rows = n;
    ++m_stamp;
}

void ResultSorter::Remap(const PodArray<uint32_t>& remap, uint64_t version, PodArray<uint32_t>& order) {
    auto apply = [&](PodArray<uint32_t>& list) {
        size_t out = 0;
        for (uint32_t r : list) {
            const uint32_t m = r < remap.size() ? remap[r] : UINT32_MAX;
            if (m != UINT32_MAX) list[out++] = m;
        }
        list.resize(out);
    };
    apply(order);
    m_rows = static_cast<size_t>(
        std::count_if(remap.begin(), remap.end(), [](uint32_t m) { return m != UINT32_MAX; }));
    for (Cached& c : m_cache) {
        if (c.version != m_version) continue;
        apply(c.ascending);
        c.version = version;
    }
    m_version = version;
    m_ranksVersion = UINT64_MAX;
    ++m_stamp;
}

void ResultSorter::DropDeleted(const RowStore& store, PodArray<uint32_t>& order) {
    size_t kept = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (!store.rows[order[i]].deleted) order[kept++] = order[i];
    order.resize_uninitialized(kept);
    order.shrink_to_fit();
}

void ResultSorter::Reset() {
    m_column = -1;
    m_rows = 0;
    m_ascending = true;
    m_cache.clear();
    m_folderRanks.clear();
    m_ranksVersion = UINT64_MAX;
    ++m_stamp;
}
