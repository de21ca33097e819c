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
#include <malloc.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace qhv {
namespace {

// Index files larger than this (about two million entries) are never resident whole.
constexpr size_t kStreamedBytes = size_t(64) << 20;

uint64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return platform::FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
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

Index::Holder::~Holder() {
    if (mapped) munmap(mapped, mappedSize);
}

Index::~Index() {
    StopListener();
    m_listener.reset();
    m_tree.reset();
    if (m_mapped) munmap(m_mapped, m_mappedSize);
}

Enumerated Index::Enumerate(QhvLibCallback callback, void* context) const {
    std::shared_lock lock(m_treeLock);
    if (Damaged()) return Enumerated::Damaged;
    // Read with the tree under the same lock: a batch reported later is in these records.
    uint64_t held = m_listener ? m_listener->appliedBatches() : 0;
    callback(QHV_CHANGES_HELD, &held, context);
    const Enumerated outcome = m_tree && m_tree->contentChanged() ? m_tree->Enumerate(callback, context)
                                                                  : m_image.Enumerate(callback, context);
    // Callers keep what they need of the records; the listener reads little of the image.
    ReleasePages();
    // Bytes written meanwhile may read as records that were never there.
    return outcome == Enumerated::Whole && Damaged() ? Enumerated::Damaged : outcome;
}

// Asked before and after each pass. A pass that began before a change may still meet it:
// its reads are bounded by the blocks and the table, and a file cut shorter under it ends
// it at the fault past the new end (IndexImage.h); no mapping is kept from that fault, the
// kernel drops even a private copy of the pages past a file's new end, locked or not.
bool Index::Damaged() const {
    if (m_image.damaged()) return true;
    if (!m_file.valid()) return false;
    struct stat st {};
    if (fstat(m_file.get(), &st) == 0 && st.st_size == m_fileState.size &&
        st.st_mtim.tv_sec == m_fileState.modified.tv_sec &&
        st.st_mtim.tv_nsec == m_fileState.modified.tv_nsec)
        return false;
    m_image.MarkDamaged();
    return true;
}

void Index::ReleasePages() const {
    if (m_mapped) madvise(m_mapped, m_mappedSize, MADV_DONTNEED);
}

void Index::StartListener(QhvLibCallback callback, void* context) {
    std::lock_guard guard(m_stopMutex);
    if (!m_listener || m_listening) return;
    m_listening = true;
    // The tree is made on the listener's thread; until it exists, enumeration reads the
    // image, which then still says all the tree would. The image changes only once the
    // listener has stopped, so the tree is made without holding up an enumeration.
    auto makeTree = [this]() -> LiveTree& {
        auto tree = std::make_unique<LiveTree>(m_image, m_image.rootPath());
        std::unique_lock lock(m_treeLock);
        m_tree = std::move(tree);
        return *m_tree;
    };
    m_listener->writeBack = [this](const std::function<void()>& between) { WriteBackListening(between); };
    // After a comparison, and once changes have quieted, the pages of the image read meanwhile
    // and the lookups made go: a change to a folder of many entries reads megabytes of it.
    auto settle = [this] {
        {
            std::unique_lock lock(m_treeLock);
            if (m_tree) m_tree->DropLookups();
            ReleasePages();
        }
        // The folder listings and lookups were freed on this thread's arena, which keeps
        // them otherwise while the program idles. Enumerations need not wait.
        malloc_trim(0);
    };
    m_listener->onCompared = settle;
    m_listener->onSettled = settle;
    // A comparison reads the whole image once over seconds (about 4 MB a second): its pages
    // go after each step rather than all staying until it ends (21 MB for 1,000,000
    // entries). What a step reads again comes from the page cache.
    m_listener->onCompareStep = [this] { ReleasePages(); };
    if (!m_listener->Start(makeTree, m_treeLock, callback, context, m_reused)) {
        m_listener.reset();
        makeTree();
    }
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
    if (m_image.dirCount() == 0 || Damaged()) return;
    const VolumeIdentity identity{header->device, header->rootInode, header->mountHash};
    auto scan = m_tree->Export(Now());
    // What the tree read of the image may be another process's bytes.
    if (Damaged()) return;
    Holder fresh;
    if (!scan || !Store(std::move(scan), identity, true, fresh)) return;
    fresh.image.SetRootPath(m_image.rootPath());
    m_tree.reset();
    Replace(std::move(fresh));
}

// The listener's thread alone changes the tree, so it is read under a shared lock (an
// enumeration may go on meanwhile) and the file is written under none; the new image then
// takes the old one's place at once. Entries the tree kept in memory go back to the system.
void Index::WriteBackListening(const std::function<void()>& between) {
    std::vector<uint32_t> exported;
    std::unique_ptr<ScanResult> scan;
    VolumeIdentity identity;
    std::u16string rootPath;
    {
        std::shared_lock lock(m_treeLock);
        const FileHeader* header = m_image.header();
        if (m_image.dirCount() == 0 || !m_tree || Damaged()) return;
        identity = {header->device, header->rootInode, header->mountHash};
        rootPath = m_image.rootPath();
        scan = m_tree->Export(Now(), &exported);
        if (Damaged()) return;
    }
    between();
    Holder fresh;
    if (!scan || !Store(std::move(scan), identity, true, fresh)) return;
    fresh.image.SetRootPath(rootPath);
    between();
    {
        std::unique_lock lock(m_treeLock);
        if (m_tree->Rebase(fresh.image, exported)) {
            Replace(std::move(fresh));
        } else if (fresh.lock.valid()) {
            m_lock = std::move(fresh.lock); // the file now at the path stays this process's
        }
        ReleasePages();
    }
    m_tree->FreeSetAside();
    malloc_trim(0);
}

void Index::Replace(Holder&& fresh) {
    m_image = std::move(fresh.image);
    m_entryCount = m_image.entryCount();
    if (m_mapped) munmap(m_mapped, m_mappedSize);
    m_mapped = std::exchange(fresh.mapped, nullptr);
    m_mappedSize = fresh.mappedSize;
    m_file = std::move(fresh.file);
    m_fileState = fresh.state;
    m_memory = std::move(fresh.memory);
    if (fresh.lock.valid()) m_lock = std::move(fresh.lock);
}

bool Index::Map(int fd, const VolumeIdentity* expected, IndexImage::Check check, Holder& out) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(FileHeader))) return false;
    const auto size = static_cast<size_t>(st.st_size);
    // A large index is read in passes that map its pages in ahead and let them go behind;
    // a smaller one is mapped whole at once.
    const bool streamed = size > kStreamedBytes;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (streamed ? 0 : MAP_POPULATE), fd, 0);
    if (map == MAP_FAILED) return false;
    if (!out.image.Open(map, size, expected, check,
                        streamed ? IndexImage::Pages::Streamed : IndexImage::Pages::Kept)) {
        munmap(map, size);
        return false;
    }
    out.mapped = map;
    out.mappedSize = size;
    out.file = UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    out.state = FileState{st.st_size, st.st_mtim};
    return true;
}

bool Index::Store(std::unique_ptr<ScanResult> scan, const VolumeIdentity& identity, bool write, Holder& out) {
    ImageLayout layout;
    if (!layout.Make(*scan, identity, Now())) return false;
    if (write) {
        if (UniqueFd fd = WriteFile(layout); fd.valid()) {
            // The walk's blocks go before the file's pages come in, so the two are never
            // held at once.
            scan.reset();
            if (!Map(fd.get(), nullptr, IndexImage::Check::Layout, out)) return false;
            out.lock = std::move(fd);
            return true;
        }
    }
    out.memory = layout.Assemble();
    scan.reset();
    return out.image.Open(out.memory.data(), out.memory.size() * 8, nullptr, IndexImage::Check::Layout);
}

// Written beside the index and renamed over it, so a crash or a full disk leaves the old
// file or the new one, never half of one. Gives the new file, locked; invalid on failure.
UniqueFd Index::WriteFile(const ImageLayout& layout) {
    const std::string temporary = m_path + ".tmp";
    UniqueFd out(open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return {};
    const bool written =
        layout.WriteTo(out.get()) && fsync(out.get()) == 0 && flock(out.get(), LOCK_EX | LOCK_NB) == 0;
    if (!written || rename(temporary.c_str(), m_path.c_str()) != 0) {
        unlink(temporary.c_str());
        return {};
    }
    const std::string folder = platform::ParentPath(m_path);
    UniqueFd dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) fsync(dir.get());
    return out;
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

    Holder image;
    if (keep && Map(index->m_lock.get(), &identity, IndexImage::Check::Everything, image)) {
        index->m_reused = true;
    } else {
        ScanOptions options{ScanThreadCount(volume.spinning), cancelQuery, {}};
        if (Listener* listener = index->m_listener.get()) {
            options.beforeList = [listener](uint64_t inode, int fd) {
                listener->WatchBeforeListing(inode, fd);
            };
            options.cancelQuery = [listener, &cancelQuery] {
                listener->Buffer();
                return cancelQuery && cancelQuery();
            };
        }
        auto scan = ScanTree(volume.mountPath, volume.device, options);
        if (!scan) return nullptr;
        identity.rootInode = scan->rootInode;
        if (!index->Store(std::move(scan), identity, true, image)) return nullptr;
    }
    image.image.SetRootPath(volume.path);
    index->Replace(std::move(image));
    return index;
}

std::unique_ptr<Index> Index::ScanOnly(const Volume& volume, const CancelQuery& cancelQuery) {
    VolumeIdentity identity;
    if (!CurrentIdentity(volume, identity)) return nullptr;
    auto scan = ScanTree(volume.mountPath, volume.device,
                         ScanOptions{ScanThreadCount(volume.spinning), cancelQuery, {}});
    if (!scan) return nullptr;
    identity.rootInode = scan->rootInode;
    std::unique_ptr<Index> index(new Index());
    Holder image;
    if (!index->Store(std::move(scan), identity, false, image)) return nullptr;
    image.image.SetRootPath(volume.path);
    index->Replace(std::move(image));
    return index;
}

} // namespace qhv
