#pragma once

#include "qhvlib/Fd.h"
#include "qhvlib/Volumes.h"
#include "qhvlib/Watcher.h"
#include "qhvlib/qhvlib.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace qhv {

class LiveTree;

// Reports the changes of one volume (type 10) from a thread of its own and keeps the
// index's tree in line with what it reports.
class Listener {
public:
    // fanotify where the process may use it, else inotify; null when neither can start.
    static std::unique_ptr<Listener> Make(const Volume& volume, uint64_t rootInode);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // For the walk that builds the index: each folder is watched before it is listed, and
    // events are read now and then so the kernel's queue does not fill meanwhile.
    void WatchBeforeListing(uint64_t inode, int fd) { m_watcher->Watch(inode, fd); }
    void Buffer();

    // Starts the thread, which first makes the tree with makeTree (so the caller need not
    // wait for it). The tree is changed only under lock; callbacks run outside it.
    // reconcile: compare the whole tree with the disk first (an index kept from before).
    bool Start(std::function<LiveTree&()> makeTree, std::shared_mutex& lock, QhvLibCallback callback,
               void* context, bool reconcile);
    // Returns when the thread has ended, so no callback follows; events still queued are
    // folded into the tree without being reported. False when called from a callback on
    // the thread itself, which then ends as soon as the callback returns.
    bool Stop();

    const char* kind() const { return m_watcher->kind(); }
    // True once the volume was unmounted or its root went away (the thread ended itself).
    bool ended() const { return m_ended; }
    // True while folders wait to be compared with the disk.
    bool comparing() const { return m_comparing; }
    // The number of the last batch of changes applied to the tree (0: none yet). Read with
    // the tree's lock held: it changes with the tree, under that lock.
    uint64_t appliedBatches() const { return m_batches; }
    // Listener threads running in this process.
    static int ThreadCount() { return s_threads.load(); }

    // Called on the thread when a comparison of the whole tree with the disk has ended.
    std::function<void()> onCompared;
    // Called on the thread, with the tree's lock held, after each step of a comparison.
    std::function<void()> onCompareStep;
    // Called on the thread when changes have quieted and all of them are applied: what
    // applying them read of the image, and looked up, can go until the next ones.
    std::function<void()> onSettled;
    // Called on the thread, which alone changes the tree, once changes have quieted while
    // the tree holds many entries in memory: the tree is to be laid out as its image anew,
    // so that they can go. between is to be called between its long steps: it reads the
    // kernel's queue (to be applied after), which must not fill meanwhile.
    std::function<void(const std::function<void()>& between)> writeBack;

    // Tests: while held the thread reads and applies nothing; an injected overflow drops
    // every event read next, as a full kernel queue would.
    void Hold(bool held);
    void InjectOverflow();

private:
    Listener(const Volume& volume, uint64_t rootInode, std::unique_ptr<Watcher> watcher);
    // The thread's loop, one turn after another: wait, read, release held-back modifications,
    // apply a round of events, compare a step, look at unwatched folders, tell what came of
    // it, write the tree back once quiet. A false step ends the loop.
    struct State;
    void Run();
    bool WaitWhileHeld(); // true when it waited (the turn starts again)
    int Timeout(const State& s) const;
    bool Wait(State& s);
    bool ReadEvents(State& s);
    void ReleaseHeldBack(State& s);
    void NumberBatch(State& s);
    void Deliver(State& s);
    bool ApplyRound(State& s);
    bool CompareStep(State& s);
    void RescanUnwatched(State& s);
    void TellCompared(State& s);
    void TellPartlyWatched(State& s);
    bool EndWindow(State& s);
    bool WriteBack(State& s, size_t held);
    void DrainAtStop(State& s);
    void Wake();
    bool StillMounted() const;

    Volume m_volume;
    uint64_t m_rootInode;
    std::unique_ptr<Watcher> m_watcher;
    UniqueFd m_wake;
    UniqueFd m_mounts;
    std::function<LiveTree&()> m_makeTree;
    LiveTree* m_tree = nullptr;
    std::shared_mutex* m_lock = nullptr;
    QhvLibCallback m_callback = nullptr;
    void* m_context = nullptr;
    uint64_t m_batches = 0; // under *m_lock
    bool m_reconcile = false;
    std::vector<Touch> m_buffered;
    bool m_bufferLost = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_comparing{false};
    std::atomic<bool> m_overflow{false};
    std::mutex m_holdMutex;
    std::condition_variable m_holdCondition;
    bool m_held = false;
    bool m_holding = false;
    bool m_finished = false;
    static std::atomic<int> s_threads;
};

} // namespace qhv
