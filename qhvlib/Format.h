#pragma once

#include <cstddef>
#include <cstdint>

// The index file: a header, the folder table, the name table, then one block of records per
// folder, in folder order. Folders are laid out depth first (each folder right before its
// descendants), so an enumeration goes through the file once from start to end and needs
// only the path of the folder it is in. Record and block layout: Record.h.
namespace qhv {

inline constexpr char kIndexMagic[8] = {'Q', 'H', 'V', 'I', 'D', 'X', '\r', '\n'};
inline constexpr uint32_t kIndexVersion = 3;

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
    uint64_t dirCount;  // the folder table follows the header
    uint64_t entryCount;
    uint64_t nameCount;   // names of the name table
    uint64_t nameOffset;  // of the name table (Record.h)
    uint64_t nameBytes;   // of the whole name table
    uint64_t blockOffset; // of the first block
    uint64_t blockBytes;  // of all blocks together
    uint64_t fileSize;
    uint64_t createdAt;  // FILETIME of the scan
    uint64_t bodyHash;   // of every byte after the header
    uint64_t headerHash; // of the header up to this field
};
static_assert(sizeof(FileHeader) == 128);

inline constexpr uint32_t kNoParent = 0xFFFFFFFFu;

// One folder. Folder 0 is the volume root; a folder's parent is the folder itself or an
// ancestor of the folder before it (depth-first order), and the blocks lie in the order of
// the folders, back to back. The folder's own inode is that of its record.
struct DirRecord {
    uint64_t blockOffset;   // of the folder's block, from the first block's start
    uint64_t lastWriteTime; // FILETIME; tells whether the folder changed since the scan
    uint32_t parent;        // kNoParent for the root
    uint32_t nameRecord;    // its own record, from the start of its parent's block; 0: root
};
static_assert(sizeof(DirRecord) == 24);

} // namespace qhv
