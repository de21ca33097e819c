#include "view/model/ResultSorter.h"

#include "platform/CaseFold.h"
#include "view/model/ParallelSort.h"
#include "view/model/TextMatch.h"

#include <algorithm>

namespace {

constexpr size_t kKeepColumns = 2;

// One row in a sort: a key for the part of the row being compared. A text is compared five
// folded units at a time: four in key (big-endian, a missing unit is 0) and the fifth in
// aux above how many units remain, capped at 5. Entries with equal key and aux are equal in
// those units and either both go on (remaining 5) or both ended there, equal.
struct Entry {
    uint64_t key;
    uint32_t row;
    uint32_t aux;
};

constexpr uint32_t kUnitsPerLevel = 5;

struct EntryLess {
    bool operator()(const Entry& a, const Entry& b) const {
        return a.key != b.key ? a.key < b.key : a.aux < b.aux;
    }
};

template <typename Unit>
inline void FillUnits(Entry& e, const char16_t* lower, const Unit* text, size_t length, uint32_t level) {
    const size_t from = size_t(level) * kUnitsPerLevel;
    uint64_t key = 0;
    for (size_t i = from; i < from + 4; ++i) key = key << 16 | (i < length ? lower[text[i]] : 0);
    const uint32_t fifth = from + 4 < length ? lower[text[from + 4]] : 0;
    const size_t remaining = length > from ? length - from : 0;
    e.key = key;
    e.aux = fifth << 8 | static_cast<uint32_t>(remaining < kUnitsPerLevel ? remaining : kUnitsPerLevel);
}

inline void FillText(Entry& e, const char16_t* lower, NameRef text, uint32_t level) {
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
    SortKeys(const RowStore& store, int column, const std::vector<uint32_t>* folderRanks)
        : m_store(store), m_column(column), m_ranks(folderRanks), m_lower(platform::LowerTable()) {}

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
        switch (m_column) {
        case kSortSize:
            e.key = row.size;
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
                FillText(e, m_lower, NameExtension(m_store.Name(row)), level);
                return;
            }
            break;
        default:
            break;
        }
        FillText(e, m_lower, m_store.Name(row), level);
    }

private:
    const RowStore& m_store;
    int m_column;
    const std::vector<uint32_t>* m_ranks;
    const char16_t* m_lower;
};

// Where a run of entries that compare equal goes next: the level of the same text where
// they first differ, the next part, or nowhere (equal throughout). Levels on which the whole
// run agrees are skipped: names often share long beginnings, and each level reads every
// name of the run again.
bool NextStep(const SortKeys& keys, const Entry* entries, size_t begin, size_t end, int& part,
              uint32_t& level, const char16_t* lower) {
    if (keys.IsText(part) && (entries[begin].aux & 0xFF) == kUnitsPerLevel) {
        const NameRef first = keys.Text(entries[begin].row, part);
        size_t common = first.size();
        bool sameLength = true;
        for (size_t i = begin + 1; i < end; ++i) {
            if (i + 8 < end) keys.Prefetch(&entries[i + 8], &entries[i + 4]);
            const NameRef text = keys.Text(entries[i].row, part);
            sameLength = sameLength && text.size() == first.size();
            common = CommonUnits(text, first, std::min(common, text.size()), lower);
            // No level to skip any more: the next one it is.
            if (common < size_t(level + 2) * kUnitsPerLevel) {
                sameLength = false;
                break;
            }
        }
        if (!(sameLength && common == first.size())) {
            level = std::max<uint32_t>(level + 1, static_cast<uint32_t>(common / kUnitsPerLevel));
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
            while (j < w.end && entries[j].key == entries[i].key && entries[j].aux == entries[i].aux) ++j;
            int nextPart = w.part;
            uint32_t nextLevel = w.level;
            if (j - i > 1 && NextStep(keys, entries, i, j, nextPart, nextLevel, lower))
                stack.push_back({i, j, nextPart, nextLevel, false});
            i = j;
        }
    }
}

// The same with the pool, for ranges large enough to share: the first level in parallel,
// then the runs of equal entries spread over the threads, and each very large run the same
// way again.
void SortShared(const SortKeys& keys, Entry* entries, size_t begin, size_t end, int part, uint32_t level,
                bool filled, ThreadPool& pool) {
    const size_t n = end - begin;
    const size_t threads = pool.size();
    if (n < 65536 || threads <= 1) {
        SortRuns(keys, entries, begin, end, part, level, filled);
        return;
    }
    const size_t slices = std::min<size_t>(threads * 8, n / 4096);
    auto bound = [&](size_t k) { return begin + n * k / slices; };
    if (!filled)
        pool.ParallelFor(slices,
                         [&](size_t s) { FillRange(keys, entries, bound(s), bound(s + 1), part, level); });
    ParallelSort(entries + begin, n, EntryLess{}, pool);

    // Every run first, then the refining: refining rewrites keys, so no thread may still be
    // looking for the end of a run when another starts on it.
    struct Run {
        size_t begin, end;
        int part;
        uint32_t level;
    };
    std::vector<std::vector<Run>> runs(slices);
    const char16_t* lower = platform::LowerTable();
    auto same = [&](size_t a, size_t b) {
        return entries[a].key == entries[b].key && entries[a].aux == entries[b].aux;
    };
    pool.ParallelFor(slices, [&](size_t s) {
        size_t i = bound(s);
        const size_t stop = bound(s + 1);
        while (i > begin && i < stop && same(i - 1, i)) ++i; // the run began in an earlier slice
        while (i < stop) {
            size_t j = i + 1;
            while (j < end && same(i, j)) ++j;
            int nextPart = part;
            uint32_t nextLevel = level;
            if (j - i > 1 && NextStep(keys, entries, i, j, nextPart, nextLevel, lower))
                runs[s].push_back({i, j, nextPart, nextLevel});
            i = j;
        }
    });
    const size_t large = std::max<size_t>(65536, n / (threads * 4));
    pool.ParallelFor(slices, [&](size_t s) {
        for (const Run& r : runs[s])
            if (r.end - r.begin < large) SortRuns(keys, entries, r.begin, r.end, r.part, r.level, false);
    });
    for (const auto& list : runs)
        for (const Run& r : list)
            if (r.end - r.begin >= large)
                SortShared(keys, entries, r.begin, r.end, r.part, r.level, false, pool);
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
        return x.size < y.size;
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

void ResultSorter::Compute(const RowStore& store, int column, std::vector<uint32_t>& order,
                           ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    if (column == kSortPath &&
        (m_ranksVersion != m_version || m_folderRanks.size() != store.directories.size())) {
        m_folderRanks = store.directories.Ranks();
        m_ranksVersion = m_version;
    }
    const SortKeys keys(store, column, &m_folderRanks);
    std::unique_ptr<Entry[]> entries(new Entry[n]);
    const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size() * 8, n / 4096));
    auto bound = [&](size_t k) { return size_t(n) * k / slices; };
    pool.ParallelFor(slices, [&](size_t s) {
        for (size_t i = bound(s); i < bound(s + 1); ++i) {
            entries[i].row = static_cast<uint32_t>(i);
            keys.Fill(entries[i], 0, 0);
        }
    });
    SortShared(keys, entries.get(), 0, n, 0, 0, true, pool);
    order.resize(n);
    pool.ParallelFor(slices, [&](size_t s) {
        for (size_t i = bound(s); i < bound(s + 1); ++i) order[i] = entries[i].row;
    });
}

void ResultSorter::Sort(const RowStore& store, uint64_t version, int column, bool ascending,
                        std::vector<uint32_t>& order, ThreadPool& pool) {
    if (m_column == column && m_version == version && order.size() == store.rowCount()) {
        if (m_ascending != ascending) {
            std::reverse(order.begin(), order.end());
            m_ascending = ascending;
        }
        return;
    }
    // Keep the order being left, ascending, for a later return to its column.
    if (m_column >= 0 && m_version == version && order.size() == store.rowCount()) {
        if (!m_ascending) std::reverse(order.begin(), order.end());
        m_cache.erase(
            std::remove_if(m_cache.begin(), m_cache.end(),
                           [&](const Cached& c) { return c.column == m_column || c.version != version; }),
            m_cache.end());
        m_cache.insert(m_cache.begin(), Cached{m_column, version, std::move(order)});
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
    ++m_stamp;
}

void ResultSorter::Reinsert(const RowStore& store, uint64_t version, std::span<const uint32_t> touched,
                            std::vector<uint32_t>& order, ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    m_cache.clear();
    if (m_column < 0 || touched.size() * 8 > n || order.size() > n) {
        const int column = m_column < 0 ? kSortName : m_column;
        const bool ascending = m_column < 0 ? true : m_ascending;
        m_column = -1;
        Sort(store, version, column, ascending, order, pool);
        return;
    }
    std::vector<uint8_t> moving(n, 0);
    std::vector<uint32_t> items;
    items.reserve(touched.size());
    for (uint32_t r : touched) {
        if (r < n && !moving[r]) {
            moving[r] = 1;
            items.push_back(r);
        }
    }
    // Rows that are in order and not moving keep their relative places.
    std::vector<uint32_t> rest;
    rest.reserve(n);
    for (uint32_t r : order)
        if (!moving[r]) rest.push_back(r);
    const int column = m_column;
    const bool ascending = m_ascending;
    auto less = [&](uint32_t a, uint32_t b) { return RowLess(store, column, ascending, a, b); };
    std::sort(items.begin(), items.end(), less);
    std::vector<size_t> at(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        at[k] =
            static_cast<size_t>(std::lower_bound(rest.begin(), rest.end(), items[k], less) - rest.begin());
    order.resize(rest.size() + items.size());
    size_t from = 0, to = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        std::copy(rest.begin() + from, rest.begin() + at[k], order.begin() + to);
        to += at[k] - from;
        from = at[k];
        order[to++] = items[k];
    }
    std::copy(rest.begin() + from, rest.end(), order.begin() + to);
    m_version = version;
    ++m_stamp;
}

void ResultSorter::Remap(const std::vector<uint32_t>& remap, uint64_t version, std::vector<uint32_t>& order) {
    auto apply = [&](std::vector<uint32_t>& list) {
        size_t out = 0;
        for (uint32_t r : list) {
            const uint32_t m = r < remap.size() ? remap[r] : UINT32_MAX;
            if (m != UINT32_MAX) list[out++] = m;
        }
        list.resize(out);
    };
    apply(order);
    for (Cached& c : m_cache) {
        if (c.version != m_version) continue;
        apply(c.ascending);
        c.version = version;
    }
    m_version = version;
    m_ranksVersion = UINT64_MAX;
    ++m_stamp;
}

void ResultSorter::Reset() {
    m_column = -1;
    m_ascending = true;
    m_cache.clear();
    m_folderRanks.clear();
    m_ranksVersion = UINT64_MAX;
    ++m_stamp;
}
