#pragma once

#include <cstddef>
#include <cstdint>

// The index file: a header, then the folder table, the entry table and the name pool.
// Every record is found from its own address (self-relative offsets), so a record handle
// is simply the address of an entry, in a mapped file or in memory alike.
namespace qhv {

inline constexpr char kIndexMagic[8] = {'Q', 'H', 'V', 'I', 'D', 'X', '\r', '\n'};
inline constexpr uint32_t kIndexVersion = 1;

// Attribute bits of a record (the Windows meanings the callers expect).
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint32_t kAttrSymlink = 0x400;

struct FileHeader {
    char magic[8];
    uint32_t version;
    uint32_t headerSize;
    uint64_t device;    // st_dev of the volume
    uint64_t rootInode; // inode of the volume's root folder
    uint64_t mountHash; // of the mount path's bytes
    uint64_t dirCount;
    uint64_t entryCount;
    uint64_t nameUnits; // UTF-16 units in the name pool, terminators included
    uint64_t dirOffset;
    uint64_t entryOffset;
    uint64_t nameOffset;
    uint64_t fileSize;
    uint64_t createdAt;  // FILETIME of the scan
    uint64_t bodyHash;   // of every byte after the header
    uint64_t headerHash; // of the header up to this field
    uint64_t reserved;
};
static_assert(sizeof(FileHeader) == 128);

inline constexpr uint32_t kNoParent = 0xFFFFFFFFu;

// One folder. Folder 0 is the volume root; a parent always comes before its children.
struct DirRecord {
    uint64_t inode;
    uint64_t lastWriteTime; // FILETIME; tells whether the folder changed since the scan
    uint32_t parent;        // kNoParent for the root
    uint32_t nameOffset;    // in the name pool
    uint32_t firstEntry;
    uint32_t entryCount;
};
static_assert(sizeof(DirRecord) == 32);

// One file or folder. Its name is (char16_t*)this + nameDelta; its folder record is
// (DirRecord*)this - dirDelta.
struct EntryRecord {
    uint64_t inode;
    uint64_t sizeAndAttributes; // size in the low 48 bits, attributes in the high 16
    uint64_t lastWriteTime;     // FILETIME
    uint64_t creationTime;      // FILETIME, 0 when the file system does not keep it
    int32_t nameDelta;          // in UTF-16 units
    uint32_t dirDelta;          // in 8-byte words

    uint64_t size() const { return sizeAndAttributes & kSizeMask; }
    uint32_t attributes() const { return static_cast<uint32_t>(sizeAndAttributes >> 48); }
    const char16_t* name() const { return reinterpret_cast<const char16_t*>(this) + nameDelta; }
    const DirRecord* dir() const {
        return reinterpret_cast<const DirRecord*>(reinterpret_cast<const uint64_t*>(this) - dirDelta);
    }

    static constexpr uint64_t kSizeMask = (uint64_t(1) << 48) - 1;
    static uint64_t Pack(uint64_t size, uint32_t attributes) {
        return (size > kSizeMask ? kSizeMask : size) | (uint64_t(attributes & 0xFFFF) << 48);
    }
};
static_assert(sizeof(EntryRecord) == 40);

} // namespace qhv
