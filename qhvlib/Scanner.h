#pragma once

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qhv {

class BlockWriter;

// One folder a walk found. Its records are laid out as in the index (Record.h), names
// held in the records, so the index file is written from them as they are once the names
// used in many folders have moved to the name table.
struct ScanDir {
    uint64_t inode = 0;
    uint64_t lastWriteTime = 0;
    uint64_t nameRecord = 0; // its own record, from the start of its parent's block
    uint32_t name = 0;       // where its name lies in the name table, once laid out
    uint32_t parent = 0xFFFFFFFFu;
    uint32_t entryCount = 0;
    uint8_t* block = nullptr; // null when the folder could not be listed
    size_t blockSize = 0;
};

// Anonymous memory straight from the kernel, so it goes back to the kernel when freed,
// whatever the allocator would keep of a walk's many threads.
class Pages {
public:
    explicit Pages(size_t size);
    ~Pages();
    Pages(Pages&& other) noexcept;
    Pages& operator=(Pages&&) = delete;
    Pages(const Pages&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Keeps blocks in large chunks, so a walk's many small blocks cost no allocation each.
class BlockArena {
public:
    // Null when no memory was left.
    uint8_t* Keep(const uint8_t* data, size_t size);
    void Adopt(BlockArena&& other);

private:
    static constexpr size_t kChunk = 1 << 20;
    std::vector<Pages> m_chunks;
    uint8_t* m_next = nullptr;
    size_t m_left = 0;
};

// What a walk found: folder 0 is the root; every folder comes after its parent.
class ScanResult {
public:
    ScanResult();
    ~ScanResult();
    ScanResult(const ScanResult&) = delete;
    ScanResult& operator=(const ScanResult&) = delete;

    size_t dirCount() const { return m_dirCount; }
    ScanDir& dir(size_t i) { return Chunks()[i >> kChunkShift][i & kChunkMask]; }
    const ScanDir& dir(size_t i) const { return Chunks()[i >> kChunkShift][i & kChunkMask]; }
    uint64_t entryCount() const;
    uint64_t rootInode = 0;

    // A new folder (its index), or 0xFFFFFFFF when there are too many or no memory was
    // left. Folders are read from any thread while one thread adds (chunks never move);
    // callers of AddDir serialise among themselves.
    uint32_t AddDir();
    // Gives a folder the block just written; false when no memory was left.
    bool SetBlock(ScanDir& dir, const BlockWriter& block);
    BlockArena& arena() { return m_arena; }

private:
    static constexpr size_t kChunkShift = 12;
    static constexpr size_t kChunkMask = (size_t(1) << kChunkShift) - 1;
    static constexpr size_t kMaxChunks = size_t(1) << 20;

    ScanDir** Chunks() const { return reinterpret_cast<ScanDir**>(m_table.data()); }

    Pages m_table;               // kMaxChunks pointers, touched only as far as used
    std::vector<Pages> m_chunks; // owns what the table points to
    size_t m_dirCount = 0;
    BlockArena m_arena;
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
// access: O_RDONLY to list it, O_PATH to look at its entries (quicker to open and close).
int OpenBelow(int rootFd, const std::string& relative, int access = O_RDONLY);

// Threads for a walk: a cold walk waits on the disk, so more than the cores; a spinning
// disk gets a few, enough for the elevator to order its seeks.
int ScanThreadCount(bool spinning);

} // namespace qhv
