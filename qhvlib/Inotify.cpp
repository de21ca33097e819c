#include "qhvlib/Inotify.h"

#include "qhvlib/Fd.h"
#include "qhvlib/WatchTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <sys/inotify.h>
#include <utility>

namespace qhv {

namespace {

// Close-after-write and attribute changes stand for modifications, so a file written in
// many small pieces reads as one change. The folder is named through /proc/self/fd, which
// is the open folder itself whatever its path has become.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The kernel counts watches per user, over all the user's programs: file managers, editors
// and build tools watch folders too, and one that finds none left fails. This process takes
// at most three quarters of the user's limit, over all its indexes. A quarter rather than a
// fixed number: the kernel sizes the limit from memory (8,192 to 1,048,576 watches by
// default), so a fixed reserve would be all of a small limit or a trifle of a large one.
// When the kernel runs out first (other programs hold more than the quarter), the instance
// that met it gives a quarter of the limit back and the share stays at what is left.
class WatchShare {
public:
    static WatchShare& Get() {
        static WatchShare share;
        return share;
    }

    // Counts one more watch; false when the share is used up.
    bool Take() {
        std::lock_guard lock(m_mutex);
        if (m_held == 0) {
            const size_t limit = UserLimit();
            m_reserve = limit / 4;
            m_share = limit ? limit - m_reserve : std::numeric_limits<size_t>::max();
        }
        if (m_held >= m_share) return false;
        ++m_held;
        return true;
    }
    void Return(size_t count) {
        std::lock_guard lock(m_mutex);
        m_held -= std::min(count, m_held);
    }
    size_t reserve() {
        std::lock_guard lock(m_mutex);
        return m_reserve;
    }
    // The kernel had none left and count watches were given back: the share is what is
    // held now.
    void Shrink(size_t count) {
        std::lock_guard lock(m_mutex);
        m_held -= std::min(count, m_held);
        m_share = m_held;
    }
    // For tests: the kernel acts as if out of watches beyond this many.
    bool BeyondTestLimit() {
        std::lock_guard lock(m_mutex);
        const size_t limit = Tuning().watchLimit;
        return limit && m_held > limit;
    }

private:
    static size_t UserLimit() {
        if (const size_t tuned = Tuning().userWatches) return tuned;
        std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
        size_t limit = 0;
        return in >> limit ? limit : 0;
    }

    std::mutex m_mutex;
    size_t m_held = 0;
    size_t m_share = 0;
    size_t m_reserve = 0;
};

class InotifyWatcher final : public Watcher {
public:
    InotifyWatcher(UniqueFd fd, uint64_t rootInode) : m_fd(std::move(fd)), m_root(rootInode) {}
    ~InotifyWatcher() override { WatchShare::Get().Return(m_watches.size()); } // the fd takes them along

    int fd() const override { return m_fd.get(); }
    const char* kind() const override { return "inotify"; }

    bool Watch(uint64_t inode, int folderFd) override {
        std::lock_guard lock(m_mutex);
        if (m_watches.FindInode(inode) != WatchTable::kNone) return true;
        WatchShare& share = WatchShare::Get();
        int wd = -1;
        if (share.Take()) {
            int error = ENOSPC;
            if (!share.BeyondTestLimit()) {
                char path[48];
                snprintf(path, sizeof path, "/proc/self/fd/%d", folderFd);
                wd = inotify_add_watch(m_fd.get(), path, kMask);
                error = errno;
            }
            if (wd < 0) {
                share.Return(1);
                if (error == ENOSPC) GiveBack(share.reserve());
            }
        }
        if (wd < 0) {
            if (m_collecting) m_unwatched.push_back(inode);
            return false;
        }
        m_watches.Put(wd, inode);
        return true;
    }

    void Forget(uint64_t inode) override {
        std::lock_guard lock(m_mutex);
        const uint32_t at = m_watches.FindInode(inode);
        if (at == WatchTable::kNone) return;
        inotify_rm_watch(m_fd.get(), m_watches.wdAt(at)); // fails harmlessly when the folder is gone
        m_watches.EraseAt(at);
        WatchShare::Get().Return(1);
    }

    std::vector<uint64_t> TakeUnwatched() override {
        std::lock_guard lock(m_mutex);
        m_collecting = false;
        std::vector<uint64_t> out = std::exchange(m_unwatched, {});
        for (uint64_t inode : std::exchange(m_givenUp, {}))
            if (m_watches.FindInode(inode) == WatchTable::kNone) out.push_back(inode);
        return out;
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
                const uint32_t watch = m_watches.FindWd(e->wd);
                if (watch == WatchTable::kNone) continue;
                const uint64_t inode = m_watches.inodeAt(watch);
                if (e->mask & IN_IGNORED) {
                    m_watches.EraseAt(watch);
                    WatchShare::Get().Return(1);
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
    // The kernel is out of watches: removes up to count of them, never the root's (it tells
    // when the volume's root goes). The caller holds m_mutex.
    void GiveBack(size_t count) {
        size_t given = 0;
        // From the end: the last pair takes an erased one's place, and it was seen already.
        for (size_t at = m_watches.size(); at-- > 0 && given < count;) {
            const uint64_t inode = m_watches.inodeAt(at);
            if (inode == m_root) continue;
            inotify_rm_watch(m_fd.get(), m_watches.wdAt(at));
            m_givenUp.push_back(inode);
            m_watches.EraseAt(static_cast<uint32_t>(at));
            ++given;
        }
        WatchShare::Get().Shrink(given);
    }

    UniqueFd m_fd;
    uint64_t m_root;
    std::mutex m_mutex;
    WatchTable m_watches;
    std::vector<uint64_t> m_unwatched;
    std::vector<uint64_t> m_givenUp;
    bool m_collecting = true;
};

} // namespace

std::unique_ptr<Watcher> MakeInotifyWatcher(uint64_t rootInode) {
    UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) return nullptr;
    return std::make_unique<InotifyWatcher>(std::move(fd), rootInode);
}

} // namespace qhv
