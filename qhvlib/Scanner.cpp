/*
 * Walks a folder tree on one device with a pool of threads and keeps each folder's listing as a
 * packed block in a ScanResult. Run queues the root. Each worker takes a job, lists that folder
 * through ListDir into its own BlockArena, then, under the shared mutex, adds a ScanDir for each
 * subfolder and queues it. m_pending counts jobs queued or being listed. When it reaches zero, or
 * a failure sets m_cancel, the workers hand their arenas to the result and exit, and ScanTree
 * returns the result or null.
 */
#include "qhvlib/Scanner.h"

#include "qhvlib/Fd.h"
#include "qhvlib/FolderEntries.h"
#include "qhvlib/Format.h"
#include "qhvlib/Record.h"

#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "platform/ThreadAltStack.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>

namespace qhv {

Pages::Pages(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On failure the object stays empty, with null data and size zero, which callers test through
    // data().
    if (p == MAP_FAILED) return;
    m_data = static_cast<uint8_t*>(p);
    m_size = size;
}

Pages::~Pages() {
    if (m_data) munmap(m_data, m_size);
}

Pages::Pages(Pages&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

uint8_t* BlockArena::Keep(const uint8_t* data, size_t size) {
    uint8_t* out;
    // With kChunk at 1 MiB the limit is 256 KiB: a 300 KiB block takes its own mapping, while a
    // 200 KiB one is carved from the current chunk.
    if (size > kChunk / 4) {
        // A large block gets pages of its own, so chunks waste little.
        m_chunks.emplace_back(size);
        out = m_chunks.back().data();
    } else {
        // When the current chunk has too little room, its remainder is abandoned for a fresh
        // chunk. A failed mapping leaves m_left at zero and out null.
        if (m_left < size) {
            m_chunks.emplace_back(kChunk);
            m_next = m_chunks.back().data();
            m_left = m_next ? kChunk : 0;
        }
        out = m_next;
        if (out) {
            m_next += size;
            m_left -= size;
        }
    }
    if (out) std::memcpy(out, data, size);
    return out;
}

void BlockArena::Adopt(BlockArena&& other) {
    // Chunks are moved rather than copied, so block pointers into them stay valid once a worker's
    // arena joins the result. The emptied arena is reset so a later Keep starts a new chunk.
    for (auto& chunk : other.m_chunks) m_chunks.push_back(std::move(chunk));
    other.m_chunks.clear();
    other.m_next = nullptr;
    other.m_left = 0;
}

// One mapping holds the slots for all kMaxChunks chunk pointers (8 MiB with 8-byte pointers), so
// the table never has to grow or move.
ScanResult::ScanResult() : m_table(kMaxChunks * sizeof(ScanDir*)) {}
ScanResult::~ScanResult() = default;

uint32_t ScanResult::AddDir() {
    const size_t i = m_dirCount;
    // The limits are: no chunk slot left, an index that would reach the reserved kNoParent value,
    // or a table whose mapping failed.
    if ((i >> kChunkShift) >= kMaxChunks || i >= kNoParent || !m_table.data()) return kNoParent;
    // Each chunk holds 4096 folders: index 4096 opens chunk 1 and sits in its slot 0.
    if ((i & kChunkMask) == 0) {
        Pages chunk(sizeof(ScanDir) << kChunkShift);
        if (!chunk.data()) return kNoParent;
        Chunks()[i >> kChunkShift] = reinterpret_cast<ScanDir*>(chunk.data());
        m_chunks.push_back(std::move(chunk));
    }
    // The memory comes raw from mmap, so each ScanDir is constructed in place before the count
    // admits it.
    new (&dir(i)) ScanDir();
    ++m_dirCount;
    return static_cast<uint32_t>(i);
}

bool ScanResult::SetBlock(ScanDir& dir, const BlockWriter& block) {
    dir.block = m_arena.Keep(block.data(), block.size());
    dir.blockSize = block.size();
    dir.entryCount = block.count();
    return dir.block != nullptr;
}

uint64_t ScanResult::entryCount() const {
    uint64_t n = 0;
    for (size_t i = 0; i < m_dirCount; ++i) n += dir(i).entryCount;
    return n;
}

int ScanThreadCount(bool spinning) {
    if (spinning) return 4;
    // A cold walk spends most of its time waiting for the disk, which serves many reads at
    // once; a warm one is bound by the cores, and more threads than cores cost it little.
    const unsigned cores = std::thread::hardware_concurrency();
    // For example, 6 cores give 48 threads. One core gives 8, raised to 16, and 12 cores give 96,
    // capped at 64. An unknown core count counts as 2, giving 16.
    const unsigned n = (cores ? cores : 2) * 8;
    return static_cast<int>(n < 16 ? 16 : (n > 64 ? 64 : n));
}

namespace {

int OpenOne(int dirFd, const char* relative, int access) {
    // Shared by all threads. Once openat2 is found missing or refused (ENOSYS, EPERM), later opens
    // go straight to openat.
    static std::atomic<bool> noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // BENEATH keeps the path from climbing above dirFd through .. or an absolute path, NO_XDEV
        // from crossing a mount, and NO_SYMLINKS from following any link on the way.
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = syscall(SYS_openat2, dirFd, relative, &how, sizeof how);
        // Any other error, such as ENOENT or EACCES, is this path's real result and is returned as
        // -1 with errno set.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        noOpenat2 = true;
    }
    // Without openat2 a folder swapped for a link on the way is caught by the inode check.
    return openat(dirFd, relative, access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

int OpenBelow(int rootFd, const std::string& relative, int access) {
    // The kernel refuses paths of PATH_MAX bytes or more, so a deeper folder is reached a
    // stretch at a time, each stretch opened below the last.
    constexpr size_t kStretch = 3072;
    int base = rootFd;
    UniqueFd held;
    size_t pos = 0;
    // For a 7000-byte path, the first stretch ends at the last '/' at or before byte 3072. The
    // next ends at or before 3072 bytes past that cut, until fewer than 3072 bytes remain.
    while (relative.size() - pos >= kStretch) {
        const size_t cut = relative.rfind('/', pos + kStretch);
        // A single name filling the whole stretch leaves no slash to cut at.
        if (cut == std::string::npos || cut <= pos) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // Intermediate stretches are opened O_PATH, enough to serve as the base of the next
        // lookup. held keeps the current base open until the next stretch replaces it.
        const int fd = OpenOne(base, relative.substr(pos, cut - pos).c_str(), O_PATH);
        if (fd < 0) return -1;
        held.reset(fd);
        base = fd;
        pos = cut + 1;
    }
    return OpenOne(base, relative.c_str() + pos, access);
}

class Scanner {
public:
    Scanner(ScanResult& result, int rootFd, dev_t device, std::function<void(uint64_t, int)> beforeList)
        : m_result(result), m_rootFd(rootFd), m_device(device), m_beforeList(std::move(beforeList)) {}

    void Run(int threadCount, const std::function<bool()>& cancelQuery) {
        {
            std::lock_guard lock(m_mutex);
            const uint32_t root = m_result.AddDir();
            // Without a root folder nothing can be recorded, so the walk counts as cancelled and
            // ScanTree returns null.
            if (root == kNoParent) {
                m_cancel = true;
                return;
            }
            m_queue.push_back(Job{root, "."});
            // m_pending drops for a job only after its children are queued, so it reaches zero
            // only when the whole tree is done.
            m_pending = 1;
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            // A failure to start a thread stops adding threads but keeps those already running.
            try {
                threads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        // When no thread could start, the caller walks the tree itself, and cancelQuery is asked
        // only at the end.
        if (threads.empty()) {
            Work();
        } else {
            std::unique_lock lock(m_mutex);
            while (m_pending > 0 && !m_cancel) {
                // The 20 ms timeout has cancelQuery asked about fifty times a second even while no
                // job finishes.
                m_doneCondition.wait_for(lock, std::chrono::milliseconds(20));
                if (m_pending == 0 || !cancelQuery) continue;
                // The lock is dropped around cancelQuery so workers are not held up while it runs.
                lock.unlock();
                const bool stop = cancelQuery();
                lock.lock();
                if (stop) {
                    m_cancel = true;
                    m_workCondition.notify_all();
                }
            }
        }
        for (auto& t : threads) t.join();
        // Asked once more at the end, so a stop never leaves a finished walk to be written.
        if (!m_cancel && cancelQuery && cancelQuery()) m_cancel = true;
    }

    bool cancelled() const { return m_cancel; }

private:
    struct Job {
        uint32_t dir;
        std::string relativePath;
    };
    struct Child {
        uint64_t inode;
        uint64_t lastWriteTime; // kept for a folder that cannot be opened
        size_t record;          // its entry in the block being written, then its record's offset
        std::string relativePath;
    };

    // Each worker has its own arena, writer and 256 KiB listing buffer, so only the queue,
    // m_pending and ScanResult changes need the mutex.
    void Work() {
        platform::ThreadAltStack altStack;
        BlockArena arena;
        BlockWriter writer;
        Pages buffer(kBufferSize);
        if (!buffer.data()) return Fail();
        std::vector<Child> children;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                // The queue can be empty while m_pending is nonzero because other workers are
                // still listing and may queue children, so this worker keeps waiting.
                m_workCondition.wait(lock, [this] { return m_cancel || !m_queue.empty() || m_pending == 0; });
                if (m_cancel || m_queue.empty()) break;
                // Taking from the back works through the most recently found folders first.
                job = std::move(m_queue.back());
                m_queue.pop_back();
            }
            children.clear();
            if (!ListDir(job, reinterpret_cast<char*>(buffer.data()), arena, writer, children)) {
                Fail();
                break;
            }
            // The lock is held from adding the children until m_pending is updated, so no worker
            // sees zero while children are still unqueued.
            std::lock_guard lock(m_mutex);
            size_t added = 0;
            for (auto& c : children) {
                const uint32_t index = m_result.AddDir();
                // When AddDir runs out, the remaining subfolders are dropped without failing the
                // walk. added counts only those queued.
                if (index == kNoParent) break;
                ScanDir& d = m_result.dir(index);
                d.parent = job.dir;
                d.inode = c.inode;
                d.lastWriteTime = c.lastWriteTime;
                d.nameRecord = c.record;
                m_queue.push_back(Job{index, std::move(c.relativePath)});
                ++added;
            }
            m_pending += added;
            // For a folder with 3 subfolders, pending goes from 1 to 4, then to 3 after its own
            // job, and all workers are woken. With none, it goes from 1 to 0, which ends the walk.
            if (--m_pending == 0) {
                m_workCondition.notify_all();
                m_doneCondition.notify_all();
            } else if (added > 1) {
                m_workCondition.notify_all();
            } else if (added == 1) {
                m_workCondition.notify_one();
            }
        }
        std::lock_guard lock(m_mutex);
        // Done under the lock because several workers adopt at once. Blocks stay where
        // ScanDir::block points, since chunk pages never move.
        m_result.arena().Adopt(std::move(arena));
    }

    // A walk that ran out of memory is abandoned: a folder without its block would leave
    // its children's names nowhere.
    void Fail() {
        std::lock_guard lock(m_mutex);
        m_cancel = true;
        m_workCondition.notify_all();
        m_doneCondition.notify_all();
    }

    // False only when the folder's block could not be kept.
    bool ListDir(const Job& job, char* buffer, BlockArena& arena, BlockWriter& writer,
                 std::vector<Child>& children) {
        // The reference stays valid while other threads add folders, because chunks are never
        // moved.
        ScanDir& dir = m_result.dir(job.dir);
        const bool root = job.dir == 0;
        // The root duplicates the open root descriptor. Every other folder is reopened from the
        // root by its relative path, so no descriptor is held per queued job.
        UniqueFd fd(root ? fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0) : OpenBelow(m_rootFd, job.relativePath));
        if (!fd.valid()) return true; // unreadable or gone: skipped
        struct stat st {};
        // A folder on another device is a mount point. It is skipped with a null block, which
        // keeps the walk on one file system.
        if (fstat(fd.get(), &st) != 0 || st.st_dev != m_device) return true;
        // The folder listed by the parent must be the one opened, or its files would be
        // recorded under the wrong path.
        if (!root && st.st_ino != dir.inode) return true;
        // The root has no parent listing to supply its inode, so it is taken from fstat here.
        if (root) {
            dir.inode = st.st_ino;
            m_result.rootInode = st.st_ino;
        }
        dir.lastWriteTime = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        if (m_beforeList) m_beforeList(st.st_ino, fd.get());

        writer.Begin();
        ListFolder(fd.get(), buffer, kBufferSize, [&](const char* raw, size_t length) {
            EntryLook look;
            if (LookAt(fd.get(), raw, m_device, look) != 0) return; // deleted meanwhile
            bool ascii = true;
            // Names that are all ASCII go through AddNarrow unconverted. Any byte of 0x80 or above
            // sends the name through PathToWide.
            for (size_t i = 0; i < length; ++i) ascii &= static_cast<unsigned char>(raw[i]) < 0x80;
            const uint32_t at = ascii ? writer.AddNarrow(look.info, raw, length)
                                      : writer.Add(look.info, platform::PathToWide({raw, length}));
            if (!look.descend) return;
            // At this point record holds the entry's index from the writer. It becomes a byte
            // offset after Finish.
            Child c{look.info.inode, look.info.lastWriteTime, at, {}};
            // Paths are relative to the root descriptor, so the root's children get no "./"
            // prefix: "usr", then "usr/lib".
            if (root) {
                c.relativePath.assign(raw, length);
            } else {
                c.relativePath.reserve(job.relativePath.size() + 1 + length);
                c.relativePath.append(job.relativePath).append(1, '/').append(raw, length);
            }
            children.push_back(std::move(c));
        });
        writer.Finish();
        // Indexes are turned into offsets only after Finish has laid out the block.
        for (Child& c : children) c.record = writer.offset(static_cast<uint32_t>(c.record));
        dir.block = arena.Keep(writer.data(), writer.size());
        dir.blockSize = writer.size();
        dir.entryCount = writer.count();
        // A null block here makes Work abandon the whole walk through Fail.
        return dir.block != nullptr;
    }

    static constexpr size_t kBufferSize = 256 * 1024;

    ScanResult& m_result;
    int m_rootFd;
    dev_t m_device;
    std::function<void(uint64_t, int)> m_beforeList;
    std::mutex m_mutex;
    std::condition_variable m_workCondition;
    std::condition_variable m_doneCondition;
    std::vector<Job> m_queue;
    size_t m_pending = 0;
    bool m_cancel = false;
};

std::unique_ptr<ScanResult> ScanTree(const std::string& root, dev_t device, const ScanOptions& options) {
    // The root path itself is opened with a plain open. Only the paths below it are held to the
    // no-link, same-mount rules.
    UniqueFd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) return nullptr;
    struct stat st {};
    if (fstat(rootFd.get(), &st) != 0 || st.st_dev != device) return nullptr;
    auto result = std::make_unique<ScanResult>();
    Scanner scanner(*result, rootFd.get(), device, options.beforeList);
    scanner.Run(options.threads, options.cancelQuery);
    // A cancelled walk, including one that ran out of memory, yields null, and the partial result
    // is freed with it.
    if (scanner.cancelled()) return nullptr;
    return result;
}

} // namespace qhv
