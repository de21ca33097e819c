#include "qhvlib/Fanotify.h"

#include "qhvlib/Fd.h"
#include "qhvlib/Volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unordered_map>

namespace qhv {
namespace {

constexpr uint64_t kEvents = FAN_CREATE | FAN_DELETE | FAN_ATTRIB | FAN_CLOSE_WRITE | FAN_ONDIR;
constexpr size_t kMaxCached = 1 << 18;

struct HandleBuffer {
    alignas(file_handle) unsigned char bytes[sizeof(file_handle) + MAX_HANDLE_SZ];
    file_handle* get() { return reinterpret_cast<file_handle*>(bytes); }
};

class FanotifyWatcher final : public Watcher {
public:
    FanotifyWatcher(UniqueFd fd, const Volume& volume, bool handlesCarryInodes)
        : m_fd(std::move(fd)), m_mountPath(volume.mountPath), m_handlesCarryInodes(handlesCarryInodes) {}

    int fd() const override { return m_fd.get(); }
    const char* kind() const override { return "fanotify"; }
    bool Watch(uint64_t, int) override { return true; } // the file-system mark covers every folder
    void Forget(uint64_t) override {}
    std::vector<uint64_t> TakeUnwatched() override { return {}; }
    // The folders of a burst of changes would otherwise stay known for good, each answer
    // keeping a page of the memory the burst took from being given back.
    void Trim() override { std::unordered_map<std::string, uint64_t>().swap(m_inodes); }

    void Read(std::vector<Touch>& out, WatchSignals& signals) override {
        // Opened per read and closed after it, so nothing holds the volume between events.
        UniqueFd mount;
        alignas(8) char buffer[64 * 1024];
        for (int round = 0; round < 64; ++round) {
            ssize_t n = read(m_fd.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            const bool more = static_cast<size_t>(n) >= sizeof buffer / 2;
            // Records with names are only 4-byte aligned: the header is copied out.
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(fanotify_event_metadata)) <= n;) {
                fanotify_event_metadata m;
                std::memcpy(&m, buffer + at, sizeof m);
                if (m.event_len < sizeof m || at + static_cast<ssize_t>(m.event_len) > n) break;
                const char* info = buffer + at + m.metadata_len;
                const char* end = buffer + at + m.event_len;
                at += m.event_len;
                if (m.fd >= 0) close(m.fd);
                if (m.vers != FANOTIFY_METADATA_VERSION) continue;
                if (m.mask & FAN_Q_OVERFLOW) {
                    signals.overflow = true;
                    continue;
                }
                const uint32_t cookie = (m.mask & FAN_RENAME) ? ++m_cookie : 0;
                while (info + sizeof(fanotify_event_info_header) <= end) {
                    fanotify_event_info_header header;
                    std::memcpy(&header, info, sizeof header);
                    if (header.len < sizeof header || info + header.len > end) break;
                    const uint8_t type = header.info_type;
                    if (type == FAN_EVENT_INFO_TYPE_DFID_NAME || type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                        type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) {
                        uint8_t flags = 0;
                        if (type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME || (m.mask & FAN_MOVED_FROM))
                            flags |= Touch::kMovedFrom;
                        if (type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME || (m.mask & FAN_MOVED_TO))
                            flags |= Touch::kMovedTo;
                        AddTouch(info, info + header.len, flags, cookie, mount, out);
                    }
                    info += header.len;
                }
            }
            if (!more) break;
        }
    }

private:
    // One directory handle and name: fsid, then a file_handle, then the name.
    void AddTouch(const char* info, const char* end, uint8_t flags, uint32_t cookie, UniqueFd& mount,
                  std::vector<Touch>& out) {
        const char* at = info + offsetof(fanotify_event_info_fid, handle);
        HandleBuffer handle;
        if (at + sizeof(file_handle) > end) return;
        std::memcpy(handle.bytes, at, sizeof(file_handle));
        const unsigned bytes = handle.get()->handle_bytes;
        const char* name = at + sizeof(file_handle) + bytes;
        if (bytes > MAX_HANDLE_SZ || name >= end) return;
        std::memcpy(handle.bytes + sizeof(file_handle), at + sizeof(file_handle), bytes);
        const size_t nameLength = strnlen(name, static_cast<size_t>(end - name));
        const uint64_t folder = Resolve(*handle.get(), mount);
        if (!folder) return;
        Touch t;
        t.folder = folder;
        if (nameLength == 1 && name[0] == '.') {
            t.flags = Touch::kSelf;
        } else {
            t.name.assign(name, nameLength);
            t.flags = flags;
            t.cookie = cookie;
        }
        out.push_back(std::move(t));
    }

    // Inode of the folder a handle names; 0 when it is gone. Read from the handle where its
    // kind carries it, else the folder is opened: a handle never names another folder later
    // (it carries a generation), so those answers are kept.
    uint64_t Resolve(const file_handle& handle, UniqueFd& mount) {
        if (m_handlesCarryInodes)
            if (const uint64_t inode =
                    InodeInHandle(handle.handle_type, handle.f_handle, handle.handle_bytes))
                return inode;
        std::string key(reinterpret_cast<const char*>(&handle.handle_type), sizeof handle.handle_type);
        key.append(reinterpret_cast<const char*>(handle.f_handle), handle.handle_bytes);
        if (const auto it = m_inodes.find(key); it != m_inodes.end()) return it->second;
        if (!mount.valid()) mount.reset(open(m_mountPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!mount.valid()) return 0;
        UniqueFd folder(
            open_by_handle_at(mount.get(), const_cast<file_handle*>(&handle), O_PATH | O_CLOEXEC));
        struct stat st {};
        if (!folder.valid() || fstat(folder.get(), &st) != 0) return 0;
        if (m_inodes.size() >= kMaxCached) m_inodes.clear();
        m_inodes.emplace(std::move(key), st.st_ino);
        return st.st_ino;
    }

    UniqueFd m_fd;
    std::string m_mountPath;
    bool m_handlesCarryInodes;
    uint32_t m_cookie = 0;
    std::unordered_map<std::string, uint64_t> m_inodes;
};

// Whether the volume's handles carry inode numbers as InodeInHandle reads them: the file
// systems that lay out their handles in the kernel's generic ways (others use the same
// kinds otherwise: tmpfs puts the generation first), and the root's handle says so.
bool HandlesCarryInodes(const Volume& volume) {
    static const char* const kGeneric[] = {"ext2", "ext3", "ext4", "xfs", "f2fs"};
    if (std::none_of(std::begin(kGeneric), std::end(kGeneric),
                     [&](const char* t) { return volume.fsType == t; }))
        return false;
    HandleBuffer h;
    h.get()->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    struct stat st {};
    return name_to_handle_at(AT_FDCWD, volume.mountPath.c_str(), h.get(), &mountId, 0) == 0 &&
           stat(volume.mountPath.c_str(), &st) == 0 &&
           InodeInHandle(h.get()->handle_type, h.get()->f_handle, h.get()->handle_bytes) == st.st_ino;
}

// The kernel may report handles but refuse to open them (no CAP_DAC_READ_SEARCH); then
// folders cannot be named and inotify must do.
bool HandlesOpen(const std::string& path) {
    HandleBuffer h;
    h.get()->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (name_to_handle_at(AT_FDCWD, path.c_str(), h.get(), &mountId, 0) != 0) return false;
    UniqueFd mount(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!mount.valid()) return false;
    UniqueFd opened(open_by_handle_at(mount.get(), h.get(), O_PATH | O_CLOEXEC));
    return opened.valid();
}

} // namespace

uint64_t InodeInHandle(int type, const unsigned char* bytes, unsigned size) {
    // Handle kinds of include/linux/exportfs.h, whose layout is fixed: file servers hand them
    // out and take them back across restarts.
    constexpr int kIno32Gen = 1, kIno32GenParent = 2, kIno64Gen = 0x81, kIno64GenParent = 0x82;
    if ((type == kIno32Gen || type == kIno32GenParent) && size >= 8) {
        uint32_t inode;
        std::memcpy(&inode, bytes, sizeof inode);
        return inode;
    }
    if ((type == kIno64Gen || type == kIno64GenParent) && size >= 12) {
        uint64_t inode;
        std::memcpy(&inode, bytes, sizeof inode);
        return inode;
    }
    return 0;
}

std::unique_ptr<Watcher> MakeFanotifyWatcher(const Volume& volume) {
    UniqueFd fd(fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK,
                              O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    const char* path = volume.mountPath.c_str();
    // Rename pairs where the kernel reports them (5.17), else the two halves.
    const bool pairs = Tuning().renamePairs && fanotify_mark(fd.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM,
                                                             kEvents | FAN_RENAME, AT_FDCWD, path) == 0;
    if (!pairs && ((Tuning().renamePairs && errno != EINVAL) ||
                   fanotify_mark(fd.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM,
                                 kEvents | FAN_MOVED_FROM | FAN_MOVED_TO, AT_FDCWD, path) != 0))
        return nullptr;
    if (!HandlesOpen(volume.mountPath)) return nullptr;
    return std::make_unique<FanotifyWatcher>(std::move(fd), volume, HandlesCarryInodes(volume));
}

} // namespace qhv
