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
    uint64_t bodyHash;   // BodyHash of the tables' hash and the blocks' sum (below)
    uint64_t headerHash; // of the header up to this field
};
static_assert(sizeof(FileHeader) == 128);

// The blocks are checked in parts side by side, each part reading its bytes once: their
// checksum is the sum of the hashes of kHashChunk-byte pieces, each seeded with its number,
// whatever part reads it. The tables (folders and names) are hashed whole.
inline constexpr uint64_t kHashChunk = 64 * 1024;

inline constexpr uint32_t kNoParent = 0xFFFFFFFFu;

// One folder. Folder 0 is the volume root; a folder's parent is the folder itself or an
// ancestor of the folder before it (depth-first order), and the blocks lie in the order of
// the folders, back to back. Every folder but the root has its name in the name table, and
// its own record names it from there: a folder's name and inode are read without its
// parent's block.
struct DirRecord {
    uint64_t blockOffset;   // of the folder's block, from the first block's start
    uint64_t lastWriteTime; // FILETIME; tells whether the folder changed since the scan
    uint64_t inode;         // the folder's, as its own record says
    uint32_t parent;        // kNoParent for the root
    uint32_t nameRecord;    // its own record, from the start of its parent's block; 0: root
    uint32_t name;          // where its name starts in the name table; 0: root
    uint32_t reserved;      // 0
};
static_assert(sizeof(DirRecord) == 40);

} // namespace qhv
