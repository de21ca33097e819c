/*
 * Keeps row numbers sorted by volume, then file reference, then row number, so that ForEach can
 * binary-search a key. Build sorts every row of the store on the pool. Add appends rows to an
 * unsorted recent list, which Settle merges into the sorted array once it holds 1024 rows. Reset
 * drops both arrays along with their memory.
 */
#include "view/model/RefIndex.h"

#include "view/model/ParallelSort.h"

#include <algorithm>

void RefIndex::Reset() {
    m_sorted = PodArray<uint32_t>();
    std::vector<Recent>().swap(m_recent); // assigning {} would keep the capacity
    m_built = false;
}

void RefIndex::Build(const RowStore& store, ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    m_sorted.resize_uninitialized(n);
    for (uint32_t i = 0; i < n; ++i) m_sorted[i] = i;
    PodArray<uint32_t> scratch;
    scratch.resize_uninitialized(n);
    ParallelSort(
        m_sorted.data(), n, [&](uint32_t a, uint32_t b) { return Less(store, a, b); }, pool, scratch.data());
    // Build already covers the rows that Add put in the recent list, so clearing it keeps ForEach
    // from visiting them twice.
    m_recent.clear();
    m_built = true;
}

void RefIndex::Settle(const RowStore& store) {
    // Below 1024 recent rows, they stay in the list that ForEach scans linearly.
    if (m_recent.size() < 1024) return;
    auto less = [&](uint32_t a, uint32_t b) { return Less(store, a, b); };
    PodArray<uint32_t> added;
    added.resize_uninitialized(m_recent.size());
    for (size_t i = 0; i < m_recent.size(); ++i) added[i] = m_recent[i].row;
    std::sort(added.begin(), added.end(), less);
    // Merged from the back into the grown array: room for the added rows alone.
    size_t a = m_sorted.size(), b = added.size(), out = a + b;
    m_sorted.resize_uninitialized(out);
    // The loop stops once added runs out, because the remaining m_sorted entries already sit in
    // place at the front.
    while (b > 0) {
        if (a > 0 && less(added[b - 1], m_sorted[a - 1]))
            m_sorted[--out] = m_sorted[--a];
        else
            m_sorted[--out] = added[--b];
    }
    std::vector<Recent>().swap(m_recent);
}
