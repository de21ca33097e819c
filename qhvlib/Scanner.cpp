#include "qhvlib/Scanner.h"

#include "qhvlib/Fd.h"
#include "qhvlib/Format.h"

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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>

namespace qhv {

ScanResult::ScanResult() : m_chunks(new std::unique_ptr<ScanDir[]>[kMaxChunks]) {}
ScanResult::~ScanResult() = default;

uint32_t ScanResult::AddDir() {
    const size_t i = m_dirCount;
    if ((i >> kChunkShift) >= kMaxChunks) return kNoParent;
    auto& chunk = m_chunks[i >> kChunkShift];
    if (!chunk) chunk.reset(new ScanDir[size_t(1) << kChunkShift]);
    ++m_dirCount;
    return static_cast<uint32_t>(i);
}

uint64_t ScanResult::entryCount() const {
    uint64_t n = 0;
    for (size_t i = 0; i < m_dirCount; ++i) n += dir(i).entries.size();
    return n;
}

int ScanThreadCount(bool rotational) {
    if (rotational) return 4;
    const unsigned cores = std::thread::hardware_concurrency();
    const int n = static_cast<int>(cores ? cores * 2 : 8);
    return n < 4 ? 4 : (n > 32 ? 32 : n);
}

namespace {

uint32_t HashName(const char16_t* s, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (size_t i = 0; i < n; ++i) h = (h ^ s[i]) * 0x100000001B3ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Per-thread storage of converted names; chunks move into the result at the end.
class NameArena {
public:
    const char16_t* Store(std::u16string_view name) {
        if (m_left < name.size() + 1) {
            m_chunks.emplace_back(new char16_t[kChunk]);
            m_next = m_chunks.back().get();
            m_left = kChunk;
        }
        char16_t* out = m_next;
        std::memcpy(out, name.data(), name.size() * 2);
        out[name.size()] = 0;
        m_next += name.size() + 1;
        m_left -= name.size() + 1;
        return out;
    }
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;

private:
    static constexpr size_t kChunk = 1 << 16; // a name is at most 255 units
    char16_t* m_next = nullptr;
    size_t m_left = 0;
};

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1]; // NUL-terminated, d_reclen long at most
};

} // namespace

int OpenBelow(int rootFd, const std::string& relative) {
    static std::atomic<bool> noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        noOpenat2 = true;
    }
    // Without openat2 a folder swapped for a link on the way is caught by the inode check.
    return openat(rootFd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

uint16_t AttributesOf(uint32_t mode, const std::u16string_view name) {
    uint16_t a = 0;
    if (S_ISDIR(mode)) a |= kAttrDirectory;
    if (S_ISLNK(mode)) a |= kAttrSymlink;
    if ((mode & 0222) == 0) a |= kAttrReadOnly;
    if (!name.empty() && name[0] == u'.') a |= kAttrHidden;
    return a ? a : kAttrNormal;
}

class Scanner {
public:
    Scanner(ScanResult& result, int rootFd, dev_t device, std::function<void(uint64_t, int)> beforeList)
        : m_result(result), m_rootFd(rootFd), m_device(device), m_beforeList(std::move(beforeList)) {}

    void Run(int threadCount, const std::function<bool()>& cancelQuery) {
        {
            std::lock_guard lock(m_mutex);
            const uint32_t root = m_result.AddDir();
            m_result.dir(root).parent = kNoParent;
            m_result.dir(root).relativePath = ".";
            m_queue.push_back(root);
            m_pending = 1;
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            try {
                threads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        if (threads.empty()) {
            Work();
        } else {
            std::unique_lock lock(m_mutex);
            while (m_pending > 0 && !m_cancel) {
                m_doneCondition.wait_for(lock, std::chrono::milliseconds(20));
                if (m_pending == 0 || !cancelQuery) continue;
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
    struct Child {
        std::string relativePath;
        uint64_t inode;
        uint64_t lastWriteTime; // kept for a folder that cannot be opened
        const char16_t* name;
        uint16_t nameLength;
        uint32_t hash;
    };

    void Work() {
        platform::ThreadAltStack altStack;
        NameArena arena;
        std::unique_ptr<char[]> buffer(new char[kBufferSize]);
        std::vector<Child> children;
        for (;;) {
            uint32_t job;
            {
                std::unique_lock lock(m_mutex);
                m_workCondition.wait(lock, [this] { return m_cancel || !m_queue.empty() || m_pending == 0; });
                if (m_cancel || m_queue.empty()) break;
                job = m_queue.back();
                m_queue.pop_back();
            }
            children.clear();
            ListDir(job, buffer.get(), arena, children);
            std::lock_guard lock(m_mutex);
            for (auto& c : children) {
                const uint32_t index = m_result.AddDir();
                if (index == kNoParent) break;
                ScanDir& d = m_result.dir(index);
                d.parent = job;
                d.inode = c.inode;
                d.lastWriteTime = c.lastWriteTime;
                d.name = c.name;
                d.nameLength = c.nameLength;
                d.hash = c.hash;
                d.relativePath = std::move(c.relativePath);
                m_queue.push_back(index);
                ++m_pending;
            }
            if (--m_pending == 0) {
                m_workCondition.notify_all();
                m_doneCondition.notify_all();
            } else if (!children.empty()) {
                m_workCondition.notify_all();
            }
        }
        std::lock_guard lock(m_mutex);
        for (auto& chunk : arena.m_chunks) m_result.m_names.push_back(std::move(chunk));
    }

    void ListDir(uint32_t index, char* buffer, NameArena& arena, std::vector<Child>& children) {
        ScanDir& dir = m_result.dir(index);
        UniqueFd fd(index == 0 ? fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0) : OpenBelow(m_rootFd, dir.relativePath));
        if (!fd.valid()) return; // unreadable or gone: skipped
        struct stat st {};
        if (fstat(fd.get(), &st) != 0 || st.st_dev != m_device) return;
        // The folder listed by the parent must be the one opened, or its files would be
        // recorded under the wrong path.
        if (index != 0 && st.st_ino != dir.inode) return;
        if (index == 0) {
            dir.inode = st.st_ino;
            m_result.rootInode = st.st_ino;
        }
        dir.lastWriteTime = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        if (m_beforeList) m_beforeList(st.st_ino, fd.get());

        std::u16string wide;
        for (;;) {
            const long n = syscall(SYS_getdents64, fd.get(), buffer, kBufferSize);
            if (n <= 0) break;
            for (long offset = 0; offset < n;) {
                auto* e = reinterpret_cast<Dirent64*>(buffer + offset);
                offset += e->d_reclen;
                const char* raw = e->d_name;
                if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
                struct statx sx {};
                if (statx(fd.get(), raw, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
                          STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME,
                          &sx) != 0)
                    continue; // deleted meanwhile
                const size_t rawLength = std::strlen(raw);
                wide.clear();
                bool ascii = true;
                for (size_t i = 0; i < rawLength; ++i) {
                    const auto b = static_cast<unsigned char>(raw[i]);
                    if (b >= 0x80) {
                        ascii = false;
                        break;
                    }
                    wide.push_back(b);
                }
                if (!ascii) wide = platform::PathToWide({raw, rawLength});
                ScanEntry entry;
                entry.inode = sx.stx_ino;
                entry.size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
                entry.lastWriteTime = platform::FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
                entry.creationTime =
                    (sx.stx_mask & STATX_BTIME)
                        ? platform::FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                        : 0;
                entry.name = arena.Store(wide);
                entry.nameLength = static_cast<uint16_t>(wide.size());
                entry.hash = HashName(entry.name, wide.size());
                entry.attributes = AttributesOf(sx.stx_mode, wide);
                dir.entries.push_back(entry);

                const bool sameMount = makedev(sx.stx_dev_major, sx.stx_dev_minor) == m_device &&
                                       !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT &&
                                         sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
                if (S_ISDIR(sx.stx_mode) && sameMount) {
                    Child c;
                    c.relativePath = index == 0 ? std::string(raw, rawLength)
                                                : dir.relativePath + '/' + std::string(raw, rawLength);
                    c.inode = sx.stx_ino;
                    c.lastWriteTime = entry.lastWriteTime;
                    c.name = entry.name;
                    c.nameLength = entry.nameLength;
                    c.hash = entry.hash;
                    children.push_back(std::move(c));
                }
            }
        }
    }

    static constexpr size_t kBufferSize = 256 * 1024;

    ScanResult& m_result;
    int m_rootFd;
    dev_t m_device;
    std::function<void(uint64_t, int)> m_beforeList;
    std::mutex m_mutex;
    std::condition_variable m_workCondition;
    std::condition_variable m_doneCondition;
    std::vector<uint32_t> m_queue;
    size_t m_pending = 0;
    bool m_cancel = false;
};

std::unique_ptr<ScanResult> ScanTree(const std::string& root, dev_t device, const ScanOptions& options) {
    UniqueFd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) return nullptr;
    struct stat st {};
    if (fstat(rootFd.get(), &st) != 0 || st.st_dev != device) return nullptr;
    auto result = std::make_unique<ScanResult>();
    Scanner scanner(*result, rootFd.get(), device, options.beforeList);
    scanner.Run(options.threads, options.cancelQuery);
    if (scanner.cancelled()) return nullptr;
    return result;
}

} // namespace qhv
