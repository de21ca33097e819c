#include "qhvlib/Inotify.h"

#include "qhvlib/Fd.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/inotify.h>
#include <unordered_map>
#include <utility>

namespace qhv {

namespace {

// Close-after-write and attribute changes stand for modifications, so a file written in
// many small pieces reads as one change. The folder is named through /proc/self/fd, which
// is the open folder itself whatever its path has become.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

class InotifyWatcher final : public Watcher {
public:
    InotifyWatcher(UniqueFd fd, uint64_t rootInode) : m_fd(std::move(fd)), m_root(rootInode) {}

    int fd() const override { return m_fd.get(); }
    const char* kind() const override { return "inotify"; }

    bool Watch(uint64_t inode, int folderFd) override {
        std::lock_guard lock(m_mutex);
        if (m_wdOf.count(inode)) return true;
        const size_t limit = Tuning().watchLimit;
        int wd = -1;
        if (!limit || m_wdOf.size() < limit) {
            char path[48];
            snprintf(path, sizeof path, "/proc/self/fd/%d", folderFd);
            wd = inotify_add_watch(m_fd.get(), path, kMask);
        }
        if (wd < 0) {
            if (m_collecting) m_unwatched.push_back(inode);
            return false;
        }
        m_inodeOf[wd] = inode;
        m_wdOf[inode] = wd;
        return true;
    }

    void Forget(uint64_t inode) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_wdOf.find(inode);
        if (it == m_wdOf.end()) return;
        inotify_rm_watch(m_fd.get(), it->second); // fails harmlessly when the folder is gone
        m_inodeOf.erase(it->second);
        m_wdOf.erase(it);
    }

    std::vector<uint64_t> TakeUnwatched() override {
        std::lock_guard lock(m_mutex);
        m_collecting = false;
        return std::exchange(m_unwatched, {});
    }

    void Read(std::vector<Touch>& out, WatchSignals& signals) override {
        alignas(inotify_event) char buffer[64 * 1024];
        for (int round = 0; round < 64; ++round) {
            const ssize_t n = read(m_fd.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard lock(m_mutex);
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) signals.overflow = true;
                if (e->mask & IN_UNMOUNT) signals.unmounted = true;
                const auto it = m_inodeOf.find(e->wd);
                if (it == m_inodeOf.end()) continue;
                const uint64_t inode = it->second;
                if (e->mask & IN_IGNORED) {
                    m_wdOf.erase(inode);
                    m_inodeOf.erase(it);
                    if (inode == m_root) signals.rootGone = true;
                    continue;
                }
                // A folder's own deletion or move is reported by its parent; only the
                // root has no parent here.
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (inode == m_root) signals.rootGone = true;
                    continue;
                }
                if (e->len == 0 || e->name[0] == 0) continue;
                Touch t;
                t.folder = inode;
                t.name = e->name;
                t.cookie = e->cookie;
                if (e->mask & IN_MOVED_FROM) t.flags |= Touch::kMovedFrom;
                if (e->mask & IN_MOVED_TO) t.flags |= Touch::kMovedTo;
                out.push_back(std::move(t));
            }
            if (static_cast<size_t>(n) < sizeof buffer / 2) break;
        }
    }

private:
    UniqueFd m_fd;
    uint64_t m_root;
    std::mutex m_mutex;
    std::unordered_map<int, uint64_t> m_inodeOf;
    std::unordered_map<uint64_t, int> m_wdOf;
    std::vector<uint64_t> m_unwatched;
    bool m_collecting = true;
};

} // namespace

std::unique_ptr<Watcher> MakeInotifyWatcher(uint64_t rootInode) {
    UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) return nullptr;
    return std::make_unique<InotifyWatcher>(std::move(fd), rootInode);
}

} // namespace qhv
