#pragma once

#include "view/model/PodArray.h"
#include "view/model/RowStore.h"
#include "view/model/ThreadPool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Rows by (volume, file reference), the identity of a file on Linux: inode numbers repeat
// across volumes, and hard links give one inode several rows. Built on the first change
// after a load; rows appended later are kept apart until there are enough to merge. Its
// arrays, and the room of its sorts and merges, are mappings of their own, so Reset gives
// their pages back.
class RefIndex {
public:
    bool built() const { return m_built; }
    // Forgets every row; Build makes it anew from the store, rows added since included.
    void Reset();
    void Build(const RowStore& store, ThreadPool& pool);
    void Add(const RowStore& store, uint32_t row) { m_recent.push_back({row, store.FileReferenceOf(row)}); }
    // Folds the rows added since into the sorted part when there are many.
    void Settle(const RowStore& store);

    // Calls visit(row) for every row with the key, in row order.
    template <typename Visit>
    void ForEach(const RowStore& store, uint8_t volume, uint64_t reference, Visit&& visit) const;

    size_t memoryBytes() const { return m_sorted.mappedBytes() + m_recent.capacity() * sizeof(Recent); }

private:
    static bool Less(const RowStore& store, uint32_t a, uint32_t b) {
        const RowRecord &x = store.rows[a], &y = store.rows[b];
        if (x.volumeIndex != y.volumeIndex) return x.volumeIndex < y.volumeIndex;
        const uint64_t p = store.FileReferenceOf(a), q = store.FileReferenceOf(b);
        return p != q ? p < q : a < b;
    }

    // A row added since, with its reference: every change looks at all of them, and so reads
    // only the rows that match, not the side table of wide references. A row's reference
    // never changes while it is indexed (the rows were found by it).
    struct Recent {
        uint32_t row;
        uint64_t reference;
    };

    PodArray<uint32_t> m_sorted;
    std::vector<Recent> m_recent;
    bool m_built = false;
};

template <typename Visit>
void RefIndex::ForEach(const RowStore& store, uint8_t volume, uint64_t reference, Visit&& visit) const {
    auto keyLess = [&](uint32_t row, int) {
        const RowRecord& r = store.rows[row];
        return r.volumeIndex != volume ? r.volumeIndex < volume : store.FileReferenceOf(row) < reference;
    };
    auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), 0, keyLess);
    for (; it != m_sorted.end(); ++it) {
        const RowRecord& r = store.rows[*it];
        if (r.volumeIndex != volume || store.FileReferenceOf(*it) != reference) break;
        visit(*it);
    }
    for (const Recent& recent : m_recent)
        if (recent.reference == reference && store.rows[recent.row].volumeIndex == volume) visit(recent.row);
}
