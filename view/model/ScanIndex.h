#pragma once

#include "view/model/RowStore.h"
#include "view/model/ThreadPool.h"

#include <cstdint>
#include <span>
#include <vector>

// What the filter reads of every row, a few bytes each: a pass over millions of rows then
// reads these instead of the 40-byte records. Kept by the worker beside the store.
class ScanIndex {
public:
    enum : uint8_t {
        kCategory = 0x07,
        kDeleted = 0x08,
        kNonAscii = 0x10,       // a unit above 127: an ASCII query cannot match it there
        kFoldsIntoAscii = 0x80, // ... but this one folds into ASCII: checked with the full table
        kMoved = 0x20,          // the name lives away from the loaded run (renamed or new)
        kStar = 0x40,           // the name holds a '*'
    };

    // Everything anew (after a load or a compaction).
    void Build(const RowStore& store, ThreadPool& pool);
    // The rows listed changed (tombstoned, revived, renamed, recategorised); rows past the
    // former end are new.
    void Update(const RowStore& store, std::span<const uint32_t> changed);

    uint8_t info(uint32_t row) const { return m_info[row]; }
    const uint8_t* infoData() const { return m_info.data(); }
    uint32_t rowCount() const { return static_cast<uint32_t>(m_info.size()); }

    // Rows [0, loadedRows()) cover the pool's loaded run without gaps: row r owns
    // [SlotStart(r), SlotEnd(r)). A row in place owns exactly its name; a moved row owns
    // the text its old name left behind.
    uint32_t loadedRows() const { return static_cast<uint32_t>(m_slotEnd.size()); }
    uint32_t SlotStart(uint32_t row) const { return row == 0 ? 0 : m_slotEnd[row - 1]; }
    uint32_t SlotEnd(uint32_t row) const { return m_slotEnd[row]; }
    const uint32_t* slotEnds() const { return m_slotEnd.data(); }

    size_t memoryBytes() const { return m_info.capacity() + m_slotEnd.capacity() * sizeof(uint32_t); }

private:
    static uint8_t InfoOf(const RowStore& store, uint32_t row);
    uint32_t NextStart(const RowStore& store, uint32_t row) const;

    std::vector<uint8_t> m_info;
    std::vector<uint32_t> m_slotEnd;
};
