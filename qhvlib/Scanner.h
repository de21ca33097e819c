#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qhv {

struct ScanEntry {
    uint64_t inode;
    uint64_t size;
    uint64_t lastWriteTime;
    uint64_t creationTime;
    const char16_t* name; // in the result's name arena, NUL-terminated
    uint32_t hash;        // of the name, for pooling equal names
    uint16_t nameLength;
    uint16_t attributes;
};

struct ScanDir {
    uint64_t inode = 0;
    uint64_t lastWriteTime = 0;
    uint32_t parent = 0;
    uint32_t hash = 0;
    const char16_t* name = u"";
    uint16_t nameLength = 0;
    std::string relativePath; // below the root, bytes; "." for the root itself
    std::vector<ScanEntry> entries;
};

// What a walk found: folder 0 is the root; every folder comes after its parent.
class ScanResult {
public:
    ScanResult();
    ~ScanResult();
    ScanResult(const ScanResult&) = delete;
    ScanResult& operator=(const ScanResult&) = delete;

    size_t dirCount() const { return m_dirCount; }
    ScanDir& dir(size_t i) { return m_chunks[i >> kChunkShift][i & kChunkMask]; }
    const ScanDir& dir(size_t i) const { return m_chunks[i >> kChunkShift][i & kChunkMask]; }
    uint64_t entryCount() const;
    uint64_t rootInode = 0;

private:
    friend class Scanner;
    friend class LiveTree;
    static constexpr size_t kChunkShift = 12;
    static constexpr size_t kChunkMask = (size_t(1) << kChunkShift) - 1;
    static constexpr size_t kMaxChunks = size_t(1) << 20;

    // Callers hold the scanner's lock; chunks never move once made.
    uint32_t AddDir();

    std::unique_ptr<std::unique_ptr<ScanDir[]>[]> m_chunks;
    size_t m_dirCount = 0;
    std::vector<std::unique_ptr<char16_t[]>> m_names;
};

struct ScanOptions {
    int threads = 4;
    // Asked on the calling thread while the walk runs; true abandons it.
    std::function<bool()> cancelQuery;
    // Called with each folder open, before it is listed (from the walk's threads), so a
    // change watch placed here misses nothing the listing does not see.
    std::function<void(uint64_t inode, int fd)> beforeList;
};

// Walks the folder tree below root on the given device: never follows a symbolic link,
// never enters another mount, skips folders it may not read. Null when the root cannot
// be opened or the walk was abandoned.
std::unique_ptr<ScanResult> ScanTree(const std::string& root, dev_t device, const ScanOptions& options);

// Opens a folder below rootFd without following a link or leaving the mount; -1 on failure.
int OpenBelow(int rootFd, const std::string& relative);

// Record attribute bits of a file with this mode and name.
uint16_t AttributesOf(uint32_t mode, std::u16string_view name);

// Threads for a walk: a cold walk waits on the disk, so more than the cores; a spinning
// disk gets a few, enough for the elevator to order its seeks.
int ScanThreadCount(bool rotational);

} // namespace qhv
