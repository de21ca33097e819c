#pragma once

#include "view/model/RowStore.h"
#include "view/model/ThreadPool.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// What the filter reads of every row, a few bytes each: a pass over millions of rows then
// reads these instead of the 28-byte records. Kept by the worker beside the store.
class ScanIndex {
public:
    enum : uint8_t {
        kCategory = 0x07,
        kDeleted = 0x08,
        kNonAscii = 0x10,       // a unit above 127: the name is in UTF-16, away from the byte run
        kFoldsIntoAscii = 0x80, // ... and one of them folds into ASCII
        kMoved = 0x20,          // the name lives away from where the load put it (renamed or new)
        kStar = 0x40,           // the name holds a '*'
    };

    // Everything anew (after a load or a compaction); the unit bitmaps (RowsHolding) only when
    // asked for.
    void Build(const RowStore& store, ThreadPool& pool, bool unitRows = true);
    // The rows listed changed (tombstoned, revived, renamed, recategorised); rows past the
    // former end are new.
    void Update(const RowStore& store, std::span<const uint32_t> changed);

    uint8_t info(uint32_t row) const { return m_info[row]; }
    const uint8_t* infoData() const { return m_info.data(); }
    uint32_t rowCount() const { return static_cast<uint32_t>(m_info.size()); }

    // Rows [0, loadedRows()) cover the byte pool's loaded run without gaps: row r owns
    // [SlotStart(r), SlotEnd(r)). A row in place owns exactly its name; a moved row owns
    // the text its old name left behind, a row of a UTF-16 name nothing.
    //
    // Kept as a byte per row, the slot's length (kLongSlot: a side table has it), and the
    // start of every 64th row's slot (ChunkStart, also the end of the run after the last
    // chunk): readers walk a chunk adding lengths, 1 byte a row instead of 4.
    static constexpr uint8_t kLongSlot = 255;
    uint32_t loadedRows() const { return static_cast<uint32_t>(m_slotLength.size()); }
    uint32_t SlotLength(uint32_t row) const {
        const uint8_t length = m_slotLength[row];
        return length != kLongSlot ? length : LongSlotLength(row);
    }
    uint32_t LongSlotLength(uint32_t row) const;
    const uint8_t* slotLengths() const { return m_slotLength.data(); }
    // Chunk c holds rows [64c, 64c + 64); ChunkStart(c) for c up to chunkCount() (the end).
    uint32_t chunkCount() const { return (loadedRows() + 63) / 64; }
    uint32_t ChunkStart(uint32_t chunk) const { return m_chunkStart[chunk]; }
    const uint32_t* chunkStarts() const { return m_chunkStart.data(); }
    // Summed from the start of the row's chunk.
    uint32_t SlotStart(uint32_t row) const;
    uint32_t SlotEnd(uint32_t row) const { return SlotStart(row) + SlotLength(row); }

    // The same for the UTF-16 pool's loaded run, by position k in the store's specialRows
    // (k below loadedSpecials()): the special rows read their names in pool order.
    uint32_t loadedSpecials() const { return static_cast<uint32_t>(m_wideSlotEnd.size()); }
    NameRef LoadedSpecialName(const RowStore& store, uint32_t k) const {
        const uint32_t start = k == 0 ? 0 : m_wideSlotEnd[k - 1];
        return {store.wideNames.data() + start, m_wideSlotEnd[k] - start};
    }

    // The letters, digits and a few common marks, each with a bitmap of the rows whose
    // names hold a unit that folds to it (through the full table, so the Kelvin sign
    // counts as k): a one-unit query is answered from the bitmap without reading names.
    static constexpr int kUnitClasses = 40;
    // The bitmap of a folded unit (bit r % 64 of word r / 64 for row r), or null: readers
    // then read the names.
    const uint64_t* RowsHolding(char16_t folded) const {
        const int c = folded < 128 && m_holdsUnitRows ? kClassOf[folded] : -1;
        return c < 0 ? nullptr : m_unitRows[c].data();
    }
    // The bitmaps are most of the index (5 bytes a row) and serve a query's first unit and
    // wildcards only: they go while nobody types, and come back from the names when asked.
    bool holdsUnitRows() const { return m_holdsUnitRows; }
    void BuildUnitRows(const RowStore& store, ThreadPool& pool);
    void ReleaseUnitRows();

    size_t memoryBytes() const;

    // What info(row) says, read from the store.
    static uint8_t InfoOf(const RowStore& store, uint32_t row);

private:
    static constexpr std::array<int8_t, 128> kClassOf = [] {
        std::array<int8_t, 128> table{};
        for (auto& c : table) c = -1;
        int next = 0;
        for (char c = 'a'; c <= 'z'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(next++);
        for (char c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(next++);
        for (char c : {' ', '-', '.', '_'}) table[static_cast<size_t>(c)] = static_cast<int8_t>(next++);
        return table;
    }();

    static uint64_t ClassesOf(NameRef name);
    uint32_t NextStart(const RowStore& store, uint32_t row) const;
    void SetClasses(uint32_t row, uint64_t classes);

    PodArray<uint8_t> m_info;
    PodArray<uint8_t> m_slotLength;
    PodArray<uint32_t> m_chunkStart;                        // chunkCount() + 1 of them
    std::vector<std::pair<uint32_t, uint32_t>> m_longSlots; // row and length, by row
    std::vector<uint32_t> m_wideSlotEnd;
    std::array<PodArray<uint64_t>, kUnitClasses> m_unitRows;
    bool m_holdsUnitRows = false;
};
