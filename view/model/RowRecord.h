#pragma once

#include <cstddef>
#include <cstdint>

// One stored file or folder. Fixed-width numbers only: the name and the folder text live
// in the store's pools, so millions of rows stay compact.
struct RowRecord {
    uint32_t nameOffset = 0;     // first unit of the name in its pool (RowFlags::kNonAscii says which)
    uint16_t nameLength = 0;     // units; longer names are cut to 65,535
    uint8_t category = 7;        // category position 0 to 7
    uint8_t isDirectory = 0;     // 1 for a folder
    uint32_t directoryIndex = 0; // folder entry in the directory pool
    uint8_t deleted = 0;         // 1 = tombstone: gone from disk, kept until compacted
    uint8_t flags = 0;           // RowFlags
    uint16_t volumeIndex = 0;    // position in the drive list; kNoVolume when unknown
    uint64_t size = 0;           // bytes
    uint64_t lastWriteTime = 0;  // FILETIME
    uint64_t fileReference = 0;  // inode; (volumeIndex, fileReference) finds the row
};

static_assert(sizeof(RowRecord) == 40);
static_assert(offsetof(RowRecord, deleted) == 12 && offsetof(RowRecord, flags) == 13 &&
              offsetof(RowRecord, volumeIndex) == 14 && offsetof(RowRecord, size) == 16);

inline constexpr uint16_t kNoVolume = 0xFFFF;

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
} // namespace RowFlags
