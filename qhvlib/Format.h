#pragma once

#include <cstddef>
#include <cstdint>

// The index file: a header, the folder table, then one block of records per folder, in
// folder order. A block starts with its folder's inode and a time base; each record says
// how far it lies from the start of its block, so a record handle is simply the address of
// a record, in a mapped file or in memory alike. Record layout and coding: Record.h.
namespace qhv {

inline constexpr char kIndexMagic[8] = {'Q', 'H', 'V', 'I', 'D', 'X', '\r', '\n'};
inline constexpr uint32_t kIndexVersion = 2;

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
    uint64_t blockBytes; // of all blocks together
    uint64_t dirOffset;
    uint64_t blockOffset; // of the first block
    uint64_t reserved0;
    uint64_t fileSize;
    uint64_t createdAt;  // FILETIME of the scan
    uint64_t bodyHash;   // of every byte after the header
    uint64_t headerHash; // of the header up to this field
    uint64_t reserved;
};
static_assert(sizeof(FileHeader) == 128);

inline constexpr uint32_t kNoParent = 0xFFFFFFFFu;

// One folder. Folder 0 is the volume root; a parent always comes before its children, and
// the blocks lie in the order of the folders, back to back.
struct DirRecord {
    uint64_t lastWriteTime; // FILETIME; tells whether the folder changed since the scan
    uint64_t blockOffset;   // of the folder's block, from the first block's start
    uint64_t nameRecord;    // of its own record (in its parent's block) from the first block; 0: root
    uint32_t parent;        // kNoParent for the root
    uint32_t entryCount;
};
static_assert(sizeof(DirRecord) == 32);

// The start of a block (unaligned in the file: read it with memcpy).
struct BlockHeader {
    uint64_t folderInode;
    uint64_t timeBase; // the block's times are stored as differences from it
};
static_assert(sizeof(BlockHeader) == 16);

} // namespace qhv
