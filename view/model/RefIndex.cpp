#include "view/model/RefIndex.h"

#include "view/model/ParallelSort.h"

#include <algorithm>

void RefIndex::Reset() {
    m_sorted = {};
    m_recent = {};
    m_built = false;
}

void RefIndex::Build(const RowStore& store, ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    m_sorted.resize(n);
    for (uint32_t i = 0; i < n; ++i) m_sorted[i] = i;
    ParallelSort(
        m_sorted.data(), n, [&](uint32_t a, uint32_t b) { return Less(store, a, b); }, pool);
    m_recent.clear();
    m_built = true;
}

void RefIndex::Settle(const RowStore& store) {
    if (m_recent.size() < 1024) return;
    auto less = [&](uint32_t a, uint32_t b) { return Less(store, a, b); };
    const size_t middle = m_sorted.size();
    for (const Recent& recent : m_recent) m_sorted.push_back(recent.row);
    std::sort(m_sorted.begin() + static_cast<ptrdiff_t>(middle), m_sorted.end(), less);
    std::inplace_merge(m_sorted.begin(), m_sorted.begin() + static_cast<ptrdiff_t>(middle), m_sorted.end(),
                       less);
    m_recent.clear();
}
