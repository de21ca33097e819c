#include "view/model/ResultSorter.h"

#include "platform/CaseFold.h"
#include "view/model/ParallelSort.h"
#include "view/model/TextMatch.h"

#include <algorithm>

namespace {

constexpr size_t kKeepColumns = 2;

// The first units of a text, folded, packed big-endian: comparing keys compares those
// units as CompareNoCase does (a missing unit is 0, and no folded unit but NUL is 0).
inline uint64_t Pack(const char16_t* lower, std::u16string_view text, size_t from, size_t count) {
    uint64_t key = 0;
    for (size_t i = from; i < from + count; ++i) key = key << 16 | (i < text.size() ? lower[text[i]] : 0);
    return key;
}

struct Key {
    uint64_t key;
    uint32_t row;
    uint32_t aux;
};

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
    const char16_t* lower = platform::LowerTable();
    std::unique_ptr<Key[]> keys(new Key[n]);
    const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size() * 4, n / 8192));
    auto forRows = [&](auto&& fill) {
        pool.ParallelFor(slices, [&](size_t s) {
            const uint32_t begin = static_cast<uint32_t>(size_t(n) * s / slices);
            const uint32_t end = static_cast<uint32_t>(size_t(n) * (s + 1) / slices);
            for (uint32_t r = begin; r < end; ++r) fill(r, keys[r]);
        });
    };
    auto nameTie = [&](const Key& p, const Key& q) {
        return CompareNoCase(store.Name(p.row), store.Name(q.row)) < 0;
    };

    switch (column) {
    case kSortSize:
    case kSortModified: {
        const bool bySize = column == kSortSize;
        forRows([&](uint32_t r, Key& k) {
            k = {bySize ? store.rows[r].size : store.rows[r].lastWriteTime, r, 0};
        });
        ParallelSort(
            keys.get(), n, [](const Key& p, const Key& q) { return p.key < q.key; }, pool);
        break;
    }
    case kSortPath: {
        if (m_ranksVersion != m_version || m_folderRanks.size() != store.directories.size()) {
            m_folderRanks = store.directories.Ranks();
            m_ranksVersion = m_version;
        }
        const std::vector<uint32_t>& ranks = m_folderRanks;
        forRows([&](uint32_t r, Key& k) {
            const RowRecord& row = store.rows[r];
            const std::u16string_view name = store.Name(row);
            const uint64_t rank =
                (row.directoryIndex < ranks.size() ? ranks[row.directoryIndex] : ranks[0]) + uint64_t(1);
            k = {rank << 32 | Pack(lower, name, 0, 2), r, static_cast<uint32_t>(Pack(lower, name, 2, 2))};
        });
        ParallelSort(
            keys.get(), n,
            [&](const Key& p, const Key& q) {
                if (p.key != q.key) return p.key < q.key;
                if (p.aux != q.aux) return p.aux < q.aux;
                return nameTie(p, q);
            },
            pool);
        break;
    }
    case kSortType: {
        forRows([&](uint32_t r, Key& k) {
            const std::u16string_view name = store.Name(r);
            k = {Pack(lower, NameExtension(name), 0, 4), r, static_cast<uint32_t>(Pack(lower, name, 0, 2))};
        });
        ParallelSort(
            keys.get(), n,
            [&](const Key& p, const Key& q) {
                if (p.key != q.key) return p.key < q.key;
                const std::u16string_view pn = store.Name(p.row), qn = store.Name(q.row);
                const std::u16string_view pe = NameExtension(pn), qe = NameExtension(qn);
                if (pe.size() > 4 || qe.size() > 4) {
                    const int c = CompareNoCase(pe, qe);
                    if (c != 0) return c < 0;
                } else if (pe.size() != qe.size()) {
                    return pe.size() < qe.size();
                }
                if (p.aux != q.aux) return p.aux < q.aux;
                return CompareNoCase(pn, qn) < 0;
            },
            pool);
        break;
    }
    default: {
        forRows([&](uint32_t r, Key& k) {
            const std::u16string_view name = store.Name(r);
            k = {Pack(lower, name, 0, 4), r, static_cast<uint32_t>(Pack(lower, name, 4, 2))};
        });
        ParallelSort(
            keys.get(), n,
            [&](const Key& p, const Key& q) {
                if (p.key != q.key) return p.key < q.key;
                if (p.aux != q.aux) return p.aux < q.aux;
                return nameTie(p, q);
            },
            pool);
        break;
    }
    }
    order.resize(n);
    pool.ParallelFor(slices, [&](size_t s) {
        const size_t begin = size_t(n) * s / slices, end = size_t(n) * (s + 1) / slices;
        for (size_t i = begin; i < end; ++i) order[i] = keys[i].row;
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
