#include "view/model/ScanIndex.h"

#include <algorithm>

uint8_t ScanIndex::InfoOf(const RowStore& store, uint32_t r) {
    const RowRecord& row = store.rows[r];
    uint8_t info = row.category & kCategory;
    if (row.deleted) info |= kDeleted;
    if (row.flags & RowFlags::kNonAscii) info |= kNonAscii;
    if (row.flags & RowFlags::kFoldsIntoAscii) info |= kFoldsIntoAscii;
    if ((row.flags & RowFlags::kNameMoved) || r >= store.baseRows) info |= kMoved;
    if (row.flags & RowFlags::kHasStar) info |= kStar;
    return info;
}

// Where the first row in place at or after row starts (the end of the loaded run when none).
uint32_t ScanIndex::NextStart(const RowStore& store, uint32_t row) const {
    for (uint32_t r = row; r < store.baseRows; ++r)
        if (!(store.rows[r].flags & RowFlags::kNameMoved)) return store.rows[r].nameOffset;
    return store.baseNameEnd;
}

void ScanIndex::Build(const RowStore& store, ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    const uint32_t base = store.baseRows;
    m_info.resize(n);
    m_slotEnd.resize(base);
    const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size() * 4, n / 16384));
    pool.ParallelFor(slices, [&](size_t s) {
        const uint32_t begin = static_cast<uint32_t>(size_t(n) * s / slices);
        const uint32_t end = static_cast<uint32_t>(size_t(n) * (s + 1) / slices);
        for (uint32_t r = begin; r < end; ++r) m_info[r] = InfoOf(store, r);
        // Slots from the back: a moved row owns the text up to the next row in place.
        if (begin >= base) return;
        const uint32_t last = std::min(end, base);
        uint32_t next = NextStart(store, last);
        for (uint32_t r = last; r-- > begin;) {
            const RowRecord& row = store.rows[r];
            if (!(row.flags & RowFlags::kNameMoved)) {
                m_slotEnd[r] = row.nameOffset + row.nameLength;
                next = row.nameOffset;
            } else {
                m_slotEnd[r] = next;
            }
        }
    });
}

void ScanIndex::Update(const RowStore& store, std::span<const uint32_t> changed) {
    const uint32_t n = store.rowCount();
    const uint32_t old = rowCount();
    m_info.resize(n);
    for (uint32_t r = old; r < n; ++r) m_info[r] = InfoOf(store, r);
    for (uint32_t r : changed) {
        if (r >= n) continue;
        m_info[r] = InfoOf(store, r);
        // A row that moved away leaves its text to itself; the slot ends where the next
        // row in place starts, as before.
        if (r < loadedRows() && (store.rows[r].flags & RowFlags::kNameMoved))
            m_slotEnd[r] = NextStart(store, r + 1);
    }
}
