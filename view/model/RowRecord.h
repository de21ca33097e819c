#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A FILETIME kept whole in two 32-bit halves, so a row needs no 8-byte alignment. Reads and
// writes as a uint64_t (one unaligned load or store).
struct RowTime {
    uint32_t halves[2] = {0, 0}; // low, high

    RowTime() = default;
    // Explicit, so that a mix with a uint64_t (a ?: of both) reads as a uint64_t.
    explicit RowTime(uint64_t ticks) { *this = ticks; }
    RowTime& operator=(uint64_t ticks) {
        std::memcpy(halves, &ticks, sizeof ticks);
        return *this;
    }
    operator uint64_t() const {
        uint64_t ticks;
        std::memcpy(&ticks, halves, sizeof ticks);
        return ticks;
    }
};

// One stored file or folder. Fixed-width numbers only: the name and the folder text live
// in the store's pools, so millions of rows stay compact.
//
// Size and file reference are read and written through the store (RowStore::SizeOf,
// FileReferenceOf, SetSize, SetFileReference): a row keeps 32 bits of each, and a value that
// does not fit (a file of 4 GiB or more, an inode past 2^32) is kept whole in a side table
// of the store, the row flagged (RowFlags::kWideSize, kWideReference) and holding its place
// there instead.
//
// The small numbers share one 32-bit word: a bit field takes what it is given modulo its
// width, so whoever sets one keeps it in range (the store cuts names to kMaxNameLength, the
// model maps volumes it cannot hold to kNoVolume). Bit fields have no address: read them
// into a local to pass one by reference.
struct RowRecord {
    uint32_t nameOffset = 0;      // first unit of the name in its pool (RowFlags::kNonAscii says which)
    uint32_t nameLength : 12 = 0; // units; longer names are cut to 4,095 (RowStore::kMaxNameLength)
    uint32_t flags : 7 = 0;       // RowFlags
    uint32_t category : 3 = 7;    // category position 0 to 7
    uint32_t isDirectory : 1 = 0; // 1 for a folder
    uint32_t deleted : 1 = 0;     // 1 = tombstone: gone from disk, kept until compacted
    uint32_t volumeIndex : 8 = 0; // position in the drive list; kNoVolume when unknown
    uint32_t directoryIndex = 0;  // folder entry in the directory pool
    uint32_t narrowSize = 0;      // bytes, or with kWideSize the place in the store's wideSizes
    uint32_t narrowReference = 0; // inode, or with kWideReference the place in wideReferences
    RowTime lastWriteTime;        // FILETIME, whole: sorting and change checks compare it exactly
};

// 28 bytes, 4 MB less per million rows than 32: the rows are the largest part of the model
// at rest. They no longer lie two to a cache line (three in eight span two); load, sort,
// filter and changes measured as fast as with 32 (model_bench, 1,000,000 rows).
static_assert(sizeof(RowRecord) == 28 && alignof(RowRecord) == 4);
static_assert(offsetof(RowRecord, directoryIndex) == 8 && offsetof(RowRecord, narrowSize) == 12 &&
              offsetof(RowRecord, narrowReference) == 16 && offsetof(RowRecord, lastWriteTime) == 20);

// Volume positions from 255 on are stored as this too (no machine has that many drives).
inline constexpr uint8_t kNoVolume = 0xFF;

// Seven bits, all that a row's flags hold.
namespace RowFlags {
// The name holds a unit above 127: it is kept in UTF-16, not one byte per unit, and the
// filter folds it through the full table.
inline constexpr uint8_t kNonAscii = 0x01;
// The name was written after the load, away from its row's place in the pool.
inline constexpr uint8_t kNameMoved = 0x02;
// The row is listed in the store's specialRows (scanned one by one by the filter).
inline constexpr uint8_t kListed = 0x04;
// The name holds a '*', which a wildcard pattern may also match as itself.
inline constexpr uint8_t kHasStar = 0x08;
// A unit above 127 folds to one below (the Kelvin sign to k): only the full fold table finds
// such a name for an ASCII query.
inline constexpr uint8_t kFoldsIntoAscii = 0x10;
// The size, or the file reference, is past 32 bits: the row holds its place in the store's
// side table. Set only by the store's setters; a rename keeps them.
inline constexpr uint8_t kWideSize = 0x20;
inline constexpr uint8_t kWideReference = 0x40;
} // namespace RowFlags
