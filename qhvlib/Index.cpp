#include "qhvlib/Index.h"

#include "qhvlib/Listener.h"
#include "qhvlib/LiveTree.h"
#include "qhvlib/Scanner.h"

#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "platform/UserDirs.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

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
    m_listener.reset();
    m_tree.reset();
    if (m_mapped) munmap(m_mapped, m_mappedSize);
}

bool Index::Enumerate(QhvLibCallback callback, void* context) const {
    std::shared_lock lock(m_treeLock);
    if (m_tree && m_tree->contentChanged()) return m_tree->Enumerate(callback, context);
    return m_image.Enumerate(callback, context);
}

void Index::StartListener(QhvLibCallback callback, void* context) {
    std::lock_guard guard(m_stopMutex);
    if (!m_listener || m_tree) return;
    {
        std::unique_lock lock(m_treeLock);
        m_tree = std::make_unique<LiveTree>(m_image, std::u16string(m_image.folder(0)));
    }
    if (!m_listener->Start(*m_tree, m_treeLock, callback, context, m_reused)) m_listener.reset();
}

void Index::StopListener() {
    std::lock_guard guard(m_stopMutex);
    if (m_listener && !m_listener->Stop()) return; // called from its own callback
    if (m_tree && m_keep && m_tree->NeedsWriting(Now())) WriteBack();
}

// The tree laid out as a new image and written over the old file; on any failure the tree
// stays and the file keeps its older state (the next open compares it with the disk).
void Index::WriteBack() {
    std::unique_lock lock(m_treeLock);
    const FileHeader* header = m_image.header();
    if (!header) return;
    const VolumeIdentity identity{header->device, header->rootInode, header->mountHash};
    const uint64_t now = Now();
    auto scan = m_tree->Export(now);
    if (!scan) return;
    std::vector<uint64_t> memory = BuildImage(*scan, identity, now);
    scan.reset();
    IndexImage fresh;
    if (memory.empty() || !fresh.Open(memory.data(), memory.size() * 8, nullptr)) return;
    fresh.BuildFolders(m_image.folder(0));
    m_tree.reset();
    m_memory = std::move(memory);
    m_image = std::move(fresh);
    if (m_mapped) munmap(m_mapped, m_mappedSize);
    m_mapped = nullptr;
    WriteFile(m_path);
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

std::unique_ptr<Index> Index::Create(const Volume& volume, const std::string& path, bool keep,
                                     const CancelQuery& cancelQuery) {
    VolumeIdentity identity;
    if (path.empty() || !CurrentIdentity(volume, identity)) return nullptr;
    std::unique_ptr<Index> index(new Index());
    index->m_lock = OpenLocked(path);
    if (!index->m_lock.valid()) return nullptr;
    index->m_path = path;
    index->m_keep = keep;
    index->m_listener = Listener::Make(volume, identity.rootInode);

    if (keep && index->MapFile(index->m_lock.get(), &identity)) {
        index->m_image.BuildFolders(volume.path);
        index->m_reused = true;
        return index;
    }

    ScanOptions options{ScanThreadCount(volume.rotational), cancelQuery, {}};
    if (Listener* listener = index->m_listener.get()) {
        options.beforeList = [listener](uint64_t inode, int fd) { listener->WatchBeforeListing(inode, fd); };
        options.cancelQuery = [listener, &cancelQuery] {
            listener->Buffer();
            return cancelQuery && cancelQuery();
        };
    }
    auto scan = ScanTree(volume.mountPath, volume.device, options);
    if (!scan || !index->UseScan(volume, identity, *scan)) return nullptr;
    scan.reset();
    index->WriteFile(path);
    return index;
}

std::unique_ptr<Index> Index::ScanOnly(const Volume& volume, const CancelQuery& cancelQuery) {
    VolumeIdentity identity;
    if (!CurrentIdentity(volume, identity)) return nullptr;
    auto scan = ScanTree(volume.mountPath, volume.device,
                         ScanOptions{ScanThreadCount(volume.rotational), cancelQuery, {}});
    if (!scan) return nullptr;
    std::unique_ptr<Index> index(new Index());
    if (!index->UseScan(volume, identity, *scan)) return nullptr;
    return index;
}

} // namespace qhv
