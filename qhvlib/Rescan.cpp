/*
 * Stands in for a change watcher when there are no kernel events. Every folder offered to Watch is
 * refused and, until TakeUnwatched is first called, its inode is collected. That call hands the
 * list over once.
 */
#include "qhvlib/Rescan.h"

#include <mutex>
#include <utility>

namespace qhv {
namespace {

class RescanWatcher final : public Watcher {
public:
    int fd() const override { return -1; } // poll() passes over it
    const char* kind() const override { return "rescans"; }

    bool Watch(uint64_t inode, int) override {
        std::lock_guard lock(m_mutex);
        if (m_collecting) m_unwatched.push_back(inode);
        return false;
    }
    void Forget(uint64_t) override {}
    std::vector<uint64_t> TakeUnwatched() override {
        std::lock_guard lock(m_mutex);
        // After this first call, Watch still refuses but records nothing, so any later call
        // returns an empty list.
        m_collecting = false;
        return std::exchange(m_unwatched, {});
    }
    void Read(std::vector<Touch>&, WatchSignals&) override {}

private:
    std::mutex m_mutex;
    std::vector<uint64_t> m_unwatched;
    bool m_collecting = true;
};

} // namespace

std::unique_ptr<Watcher> MakeRescanWatcher() {
    return std::make_unique<RescanWatcher>();
}

} // namespace qhv
