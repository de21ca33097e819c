#include "qhvlib/Index.h"

#include "qhvlib/Scanner.h"

#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "platform/UserDirs.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace qhv {
namespace {

uint64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return platform::FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

bool WriteAll(int fd, const void* data, size_t size) {
    auto p = static_cast<const char*>(data);
    while (size) {
        const ssize_t n = write(fd, p, size < (size_t(1) << 30) ? size : (size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens and locks the index file. The lock must be on the file the path names: a file
// replaced by another process between open and lock is opened again.
UniqueFd OpenLocked(const std::string& path) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) return {};
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
        struct stat held {
        }, named{};
        if (fstat(fd.get(), &held) != 0) return {};
        if (lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            return fd;
    }
    return {};
}

} // namespace

bool CurrentIdentity(const Volume& volume, VolumeIdentity& identity) {
    struct stat st {};
    if (stat(volume.mountPath.c_str(), &st) != 0 || st.st_dev != volume.device) return false;
    identity.device = st.st_dev;
    identity.rootInode = st.st_ino;
    identity.mountHash = MountHash(volume.mountPath);
    return true;
}

Index::~Index() {
    StopListener();
    if (m_mapped) munmap(m_mapped, m_mappedSize);
}

bool Index::MapFile(int fd, const VolumeIdentity* expected) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(FileHeader))) return false;
    const auto size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) return false;
    if (!m_image.Open(map, size, expected)) {
        munmap(map, size);
        return false;
    }
    if (m_mapped) munmap(m_mapped, m_mappedSize);
    m_mapped = map;
    m_mappedSize = size;
    return true;
}

bool Index::UseScan(const Volume& volume, const VolumeIdentity& identity, const ScanResult& scan) {
    VolumeIdentity id = identity;
    id.rootInode = scan.rootInode;
    m_memory = BuildImage(scan, id, Now());
    if (m_memory.empty() || !m_image.Open(m_memory.data(), m_memory.size() * 8, nullptr)) return false;
    m_image.BuildFolders(volume.path);
    return true;
}

// Written beside the index and renamed over it, so a crash or a full disk leaves the old
// file or the new one, never half of one. On failure the index stays in memory.
void Index::WriteFile(const std::string& path) {
    const std::string temporary = path + ".tmp";
    UniqueFd out(open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return;
    const bool written = WriteAll(out.get(), m_memory.data(), m_memory.size() * 8) && fsync(out.get()) == 0 &&
                         flock(out.get(), LOCK_EX | LOCK_NB) == 0;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return;
    }
    const std::string folder = platform::ParentPath(path);
    UniqueFd dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) fsync(dir.get());
    m_lock = std::move(out);
    // The same bytes from the page cache instead of private memory.
    const std::u16string_view root(m_image.folder(0));
    std::u16string rootPath(root);
    if (MapFile(m_lock.get(), nullptr)) {
        m_image.BuildFolders(rootPath);
        std::vector<uint64_t>().swap(m_memory);
    } else {
        m_image.Open(m_memory.data(), m_memory.size() * 8, nullptr);
        m_image.BuildFolders(rootPath);
    }
}

// Creating, deleting or renaming a file changes its folder's modification time, so an
// index whose folders all kept theirs still lists the right names.
bool Index::FoldersChanged(int threads) const {
    std::atomic<size_t> next{0};
    std::atomic<bool> changed{false};
    auto work = [&] {
        std::string path;
        for (size_t i; !changed && (i = next.fetch_add(64)) < m_image.dirCount();) {
            const size_t end = std::min(i + 64, m_image.dirCount());
            for (; i < end && !changed; ++i) {
                const DirRecord& d = m_image.dirs()[i];
                path = platform::WideToPath(m_image.folder(i));
                struct statx sx {};
                if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                          STATX_INO | STATX_MTIME, &sx) != 0 ||
                    sx.stx_ino != d.inode ||
                    platform::FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec) != d.lastWriteTime)
                    changed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : pool) t.join();
    return changed;
}

std::unique_ptr<Index> Index::Create(const Volume& volume, const std::string& path, bool keep,
                                     const CancelQuery& cancelQuery) {
    VolumeIdentity identity;
    if (path.empty() || !CurrentIdentity(volume, identity)) return nullptr;
    std::unique_ptr<Index> index(new Index());
    index->m_lock = OpenLocked(path);
    if (!index->m_lock.valid()) return nullptr;

    const int threads = ScanThreadCount(volume.rotational);
    if (keep && index->MapFile(index->m_lock.get(), &identity)) {
        index->m_image.BuildFolders(volume.path);
        if (!index->FoldersChanged(threads)) {
            index->m_reused = true;
            return index;
        }
        munmap(index->m_mapped, index->m_mappedSize);
        index->m_mapped = nullptr;
        index->m_image = IndexImage();
    }

    auto scan = ScanTree(volume.mountPath, volume.device, ScanOptions{threads, cancelQuery});
    if (!scan || !index->UseScan(volume, identity, *scan)) return nullptr;
    scan.reset();
    index->WriteFile(path);
    return index;
}

std::unique_ptr<Index> Index::ScanOnly(const Volume& volume, const CancelQuery& cancelQuery) {
    VolumeIdentity identity;
    if (!CurrentIdentity(volume, identity)) return nullptr;
    auto scan = ScanTree(volume.mountPath, volume.device,
                         ScanOptions{ScanThreadCount(volume.rotational), cancelQuery});
    if (!scan) return nullptr;
    std::unique_ptr<Index> index(new Index());
    if (!index->UseScan(volume, identity, *scan)) return nullptr;
    return index;
}

} // namespace qhv
