#pragma once

#include <cstddef>
#include <cstdint>

// One stored file or folder. Fixed-width numbers only: the name and the folder text live
// in the store's pools, so millions of rows stay compact.
//
// Size and file reference are read and written through the store (RowStore::SizeOf,
// FileReferenceOf, SetSize, SetFileReference): a row keeps 32 bits of each, and a value that
// does not fit (a file of 4 GiB or more, an inode past 2^32) is kept whole in a side table
// of the store, the row flagged (RowFlags::kWideSize, kWideReference) and holding its place
// there instead.
struct RowRecord {
    uint32_t nameOffset = 0;      // first unit of the name in its pool (RowFlags::kNonAscii says which)
    uint16_t nameLength = 0;      // units; longer names are cut to 65,535
    uint8_t category = 7;         // category position 0 to 7
    uint8_t isDirectory = 0;      // 1 for a folder
    uint32_t directoryIndex = 0;  // folder entry in the directory pool
    uint8_t deleted = 0;          // 1 = tombstone: gone from disk, kept until compacted
    uint8_t flags = 0;            // RowFlags
    uint16_t volumeIndex = 0;     // position in the drive list; kNoVolume when unknown
    uint32_t narrowSize = 0;      // bytes, or with kWideSize the place in the store's wideSizes
    uint32_t narrowReference = 0; // inode, or with kWideReference the place in wideReferences
    uint64_t lastWriteTime = 0;   // FILETIME, whole: sorting and change checks compare it exactly
};

// 32 bytes: two rows a cache line and none across two (the rows' array starts on a page),
// 8 MB less per million rows than with every number in 64 bits.
static_assert(sizeof(RowRecord) == 32 && alignof(RowRecord) == 8);
static_assert(offsetof(RowRecord, deleted) == 12 && offsetof(RowRecord, flags) == 13 &&
              offsetof(RowRecord, volumeIndex) == 14 && offsetof(RowRecord, narrowSize) == 16 &&
              offsetof(RowRecord, narrowReference) == 20 && offsetof(RowRecord, lastWriteTime) == 24);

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
// The size, or the file reference, is past 32 bits: the row holds its place in the store's
// side table. Set only by the store's setters; a rename keeps them.
inline constexpr uint8_t kWideSize = 0x20;
inline constexpr uint8_t kWideReference = 0x40;
} // namespace RowFlags
