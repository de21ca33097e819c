#include "qhvlib/Listener.h"

#include "qhvlib/Fanotify.h"
#include "qhvlib/Inotify.h"
#include "qhvlib/LiveTree.h"
#include "qhvlib/Reconcile.h"
#include "qhvlib/Rescan.h"
#include "qhvlib/TouchQueue.h"

#include "platform/Log.h"
#include "platform/ThreadAltStack.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <queue>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace qhv {

WatchTuning& Tuning() {
    static WatchTuning tuning;
    return tuning;
}

std::atomic<int> Listener::s_threads{0};

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kBatchGap{20};   // one batch of changes per 20 ms at most
constexpr milliseconds kModifyGap{100}; // one modification per file per 100 ms at most
constexpr milliseconds kStepBudget{10}; // folder comparison before events are read again
constexpr milliseconds kLockRetry{5};   // an enumeration holds the index
constexpr int kPairWaitMs = 2;          // for the second half of a move split across reads
constexpr milliseconds kRoundMax{100};  // a backlog is worked off in rounds this long
// Events applied between two reads of the kernel's queue: about 30 ms of work when every
// event names another folder (the kernel's queue, 16,384 events by default, overflowed
// under four threads making files with chunks four times as long).
constexpr size_t kChunk = 512;
constexpr size_t kStopBacklog = 16384;        // events still applied when the listener stops
constexpr size_t kQueueMax = size_t(1) << 20; // more waiting events than this count as lost
// Entries of changed folders held in memory cost about 150 bytes each (a 1,000,000-entry
// tree grew by 253 MB over 100,000 changes spread over it). Writing the tree back as the
// index file gives them back but rewrites the whole file (36 MB and about 0.5 s for that
// tree), so it waits for this many entries, or a 32nd of the tree, and for the changes to
// quiet (a trickle of saves does not count; while changes go on, each write would soon be
// undone). Never while the kernel reports more events than its queue (16,384 by default)
// could hold for a step of the writing (about a second for that tree; the queue is read
// between the steps). The quiet window is Tuning().quietMilliseconds.
constexpr size_t kHeldMin = 32768;
constexpr uint64_t kHeldShare = 32;
constexpr size_t kQuietChanges = 64;  // in one window
constexpr size_t kBusyEvents = 16384; // in one window

int Until(Clock::time_point now, Clock::time_point when) {
    if (when <= now) return 0;
    return static_cast<int>(std::chrono::ceil<milliseconds>(when - now).count());
}

void Log(const Volume& volume, const std::string& what) {
    platform::DebugLog("[QHV][Listen] " + volume.mountPath + ": " + what + "\n");
}

std::string ModifyKey(uint64_t folder, const std::string& name) {
    std::string key(reinterpret_cast<const char*>(&folder), sizeof folder);
    return key += name;
}

} // namespace

Listener::Listener(const Volume& volume, uint64_t rootInode, std::unique_ptr<Watcher> watcher)
    : m_volume(volume), m_rootInode(rootInode), m_watcher(std::move(watcher)) {}

Listener::~Listener() {
    if (!Stop() && m_thread.joinable()) m_thread.detach();
}

std::unique_ptr<Listener> Listener::Make(const Volume& volume, uint64_t rootInode) {
    const WatchTuning::Kind kind = Tuning().kind;
    std::unique_ptr<Watcher> watcher;
    if (kind != WatchTuning::Kind::Inotify && kind != WatchTuning::Kind::Rescan)
        watcher = MakeFanotifyWatcher(volume);
    if (!watcher && kind != WatchTuning::Kind::Fanotify && kind != WatchTuning::Kind::Rescan)
        watcher = MakeInotifyWatcher(rootInode);
    if (!watcher && kind != WatchTuning::Kind::Fanotify) watcher = MakeRescanWatcher();
    if (!watcher) return nullptr;
    UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return nullptr;
    std::unique_ptr<Listener> listener(new Listener(volume, rootInode, std::move(watcher)));
    listener->m_wake = std::move(wake);
    // Readable (POLLPRI) whenever a mount comes or goes; fanotify has no unmount event.
    listener->m_mounts.reset(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    return listener;
}

bool Listener::Start(std::function<LiveTree&()> makeTree, std::shared_mutex& lock, QhvLibCallback callback,
                     void* context, bool reconcile) {
    if (m_thread.joinable() || m_stop) return false;
    m_makeTree = std::move(makeTree);
    m_lock = &lock;
    m_callback = callback;
    m_context = context;
    m_reconcile = reconcile;
    m_comparing = reconcile;
    ++s_threads;
    try {
        m_thread = std::thread([this] {
            Run();
            {
                std::lock_guard hold(m_holdMutex);
                m_finished = true;
                m_holdCondition.notify_all();
            }
            --s_threads;
        });
    } catch (const std::system_error&) {
        --s_threads;
        return false;
    }
    Log(m_volume, std::string("listening with ") + m_watcher->kind());
    return true;
}

bool Listener::Stop() {
    m_stop = true;
    {
        std::lock_guard hold(m_holdMutex);
        m_holdCondition.notify_all();
    }
    Wake();
    if (!m_thread.joinable()) return true;
    // From a callback on the thread itself: it ends once the callback returns.
    if (m_thread.get_id() == std::this_thread::get_id()) return false;
    m_thread.join();
    return true;
}

void Listener::Wake() {
    const uint64_t one = 1;
    if (m_wake.valid()) (void)!write(m_wake.get(), &one, sizeof one);
}

void Listener::Hold(bool held) {
    std::unique_lock hold(m_holdMutex);
    m_held = held;
    m_holdCondition.notify_all();
    Wake();
    if (held && m_thread.joinable())
        m_holdCondition.wait(hold, [this] { return m_holding || m_finished || m_stop.load(); });
}

void Listener::Buffer() {
    if (m_bufferLost) return;
    WatchSignals signals;
    m_watcher->Read(m_buffered, signals);
    if (signals.overflow || signals.unmounted || signals.rootGone || m_buffered.size() > kQueueMax) {
        m_buffered.clear();
        m_bufferLost = true;
    }
}

void Listener::InjectOverflow() {
    m_overflow = true;
    Wake();
}

bool Listener::StillMounted() const {
    struct stat st {};
    return stat(m_volume.mountPath.c_str(), &st) == 0 && st.st_dev == m_volume.device &&
           st.st_ino == m_rootInode;
}

// What the listening thread keeps from one turn of its loop to the next.
struct Listener::State {
    State(LiveTree& tree, Watcher& watcher, const Volume& volume)
        : reconciler(tree, watcher, volume.mountPath, volume.device) {
        reconciler.allowModify = [this](uint64_t folder, const std::string& name) {
            return AllowModify(folder, name);
        };
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    bool AllowModify(uint64_t folder, const std::string& name) {
        std::string key = ModifyKey(folder, name);
        const auto [it, first] = lastModified.try_emplace(key, now);
        if (first || now - it->second >= kModifyGap) {
            it->second = now;
            return true;
        }
        if (heldKeys.insert(key).second) heldBack.push({it->second + kModifyGap, Touch{folder, name}});
        return false;
    }

    void ForgetOldModifications() {
        std::erase_if(lastModified, [&](const auto& entry) { return now - entry.second >= kModifyGap; });
    }

    Reconciler reconciler;
    Clock::time_point now = Clock::now();

    // A file written again and again is reported at most once per kModifyGap; the last
    // state is looked at when the gap has passed.
    std::unordered_map<std::string, Clock::time_point> lastModified;
    using Held = std::pair<Clock::time_point, Touch>;
    struct Later {
        bool operator()(const Held& a, const Held& b) const { return a.first > b.first; }
    };
    std::priority_queue<Held, std::vector<Held>, Later> heldBack;
    std::unordered_set<std::string> heldKeys;

    TouchQueue queue;
    std::vector<Touch> batch, retry;
    std::vector<Change> changes;
    uint64_t changesBatch = 0; // the number of the batch changes holds
    RecordBuffer record;
    Clock::time_point lastBatch = now - kBatchGap;
    const milliseconds rescan = milliseconds(Tuning().rescanMilliseconds);
    Clock::time_point nextRescan = now + rescan;
    bool lockBusy = false, toldPartly = false;
    const milliseconds quietWindow = milliseconds(Tuning().quietMilliseconds);

    // Events read and changes made in the current window, and whether the tree changed
    // since it was last laid out anew (else there is nothing to wait for).
    size_t windowEvents = 0, windowChanges = 0;
    Clock::time_point windowStart = now;
    bool treeChanged = false;
};

void Listener::Run() {
    platform::ThreadAltStack altStack;
    pthread_setname_np(pthread_self(), "qhv-listen");
    m_tree = &m_makeTree();
    State s(*m_tree, *m_watcher, m_volume);

    for (uint64_t inode : m_watcher->TakeUnwatched()) s.reconciler.MarkUnwatched(inode);
    if (m_bufferLost) Log(m_volume, "events were lost while the index was built; comparing it with the disk");
    if (m_reconcile || m_bufferLost) s.reconciler.QueueAll();
    m_comparing = s.reconciler.pending();

    // Events of the walk's time first: they may tell of changes it did not see.
    s.queue.items() = std::move(m_buffered);

    while (!m_stop) {
        if (WaitWhileHeld()) continue;
        if (!Wait(s) || !ReadEvents(s)) break;
        s.now = Clock::now();
        ReleaseHeldBack(s);
        if (!ApplyRound(s) || !CompareStep(s)) break;
        RescanUnwatched(s);
        TellCompared(s);
        TellPartlyWatched(s);
        if (!EndWindow(s)) break;
        if (s.lastModified.size() > 4096) s.ForgetOldModifications();
    }
    DrainAtStop(s);
}

bool Listener::WaitWhileHeld() {
    std::unique_lock hold(m_holdMutex);
    if (!m_held) return false;
    m_holding = true;
    m_holdCondition.notify_all();
    m_holdCondition.wait(hold, [this] { return !m_held || m_stop.load(); });
    m_holding = false;
    return true;
}

// Until the first thing that is due; -1 (no limit) when nothing is.
int Listener::Timeout(const State& s) const {
    int timeout = -1;
    auto consider = [&](Clock::time_point when) {
        const int t = Until(s.now, when);
        if (timeout < 0 || t < timeout) timeout = t;
    };
    if (!s.queue.empty()) consider(s.lockBusy ? s.now + kLockRetry : s.lastBatch + kBatchGap);
    if (s.reconciler.pending()) consider(s.lockBusy ? s.now + kLockRetry : s.now);
    if (!s.heldBack.empty()) consider(s.heldBack.top().first);
    if (!s.reconciler.unwatched().empty()) consider(s.nextRescan);
    if (s.treeChanged) consider(s.windowStart + s.quietWindow);
    return timeout;
}

// Waits for events, a wake-up or the next deadline; false when listening must end.
bool Listener::Wait(State& s) {
    s.now = Clock::now();
    const int timeout = Timeout(s);
    pollfd fds[3] = {{m_wake.get(), POLLIN, 0}, {m_watcher->fd(), POLLIN, 0}, {m_mounts.get(), POLLPRI, 0}};
    const nfds_t count = m_mounts.valid() ? 3 : 2;
    if (poll(fds, count, timeout) < 0 && errno != EINTR) return false;
    if (fds[0].revents & POLLIN) {
        uint64_t value;
        (void)!read(m_wake.get(), &value, sizeof value);
    }
    if (m_stop) return false;
    if (count == 3 && (fds[2].revents & (POLLPRI | POLLERR)) && !StillMounted()) {
        Log(m_volume, "unmounted; listening stopped");
        m_ended = true;
        return false;
    }
    return true;
}

// Reads what the kernel queued; false when listening must end.
bool Listener::ReadEvents(State& s) {
    WatchSignals signals;
    const size_t before = s.queue.size();
    m_watcher->Read(s.queue.items(), signals);
    s.windowEvents += s.queue.size() - before;
    if (m_overflow.exchange(false)) {
        signals.overflow = true;
        s.queue.clear();
    }
    if (signals.unmounted || signals.rootGone) {
        Log(m_volume,
            signals.unmounted ? "unmounted; listening stopped" : "root folder gone; listening stopped");
        m_ended = true;
        return false;
    }
    if (s.queue.size() > kQueueMax) {
        s.queue.clear();
        signals.overflow = true;
    }
    if (signals.overflow) {
        Log(m_volume, "events were lost; comparing the index with the disk");
        s.reconciler.QueueAll();
    }
    return true;
}

void Listener::ReleaseHeldBack(State& s) {
    while (!s.heldBack.empty() && s.heldBack.top().first <= s.now) {
        Touch t = s.heldBack.top().second;
        s.heldBack.pop();
        s.heldKeys.erase(ModifyKey(t.folder, t.name));
        s.queue.push_back(std::move(t));
    }
}

// Numbers the changes just made to the tree as one batch; the caller holds the tree's lock,
// so an enumeration sees the tree and the number together.
void Listener::NumberBatch(State& s) {
    if (!s.changes.empty()) s.changesBatch = ++m_batches;
}

// Reports the changes made, unless the listener is stopping.
void Listener::Deliver(State& s) {
    s.windowChanges += s.changes.size();
    if (!s.changes.empty() && !m_stop) m_callback(QHV_CHANGE_BATCH, &s.changesBatch, m_context);
    for (const Change& c : s.changes) {
        if (m_stop) break;
        QHVChangeRecord r{c.reason, s.record.Make(c.folderInode, c.info, c.name), c.path.c_str(),
                          c.oldPath.empty() ? nullptr : c.oldPath.c_str()};
        m_callback(QHV_CHANGE, &r, m_context);
    }
    s.changes.clear();
}

bool Listener::ApplyRound(State& s) {
    // A round: what is queued, in chunks, reading the kernel's queue between them so
    // it never fills while a backlog is worked off.
    s.lockBusy = false;
    if (s.queue.empty() || s.now < s.lastBatch + kBatchGap) return true;
    if (s.queue.back().flags & Touch::kMovedFrom) {
        pollfd more{m_watcher->fd(), POLLIN, 0};
        if (poll(&more, 1, kPairWaitMs) > 0 && !ReadEvents(s)) return false;
    }
    std::unique_lock lock(*m_lock, std::try_to_lock);
    s.lockBusy = !lock.owns_lock();
    const Clock::time_point roundEnd = s.now + kRoundMax;
    bool ended = false;
    while (lock.owns_lock() && !s.queue.empty()) {
        s.queue.TakeFront(s.queue.ChunkLength(kChunk), s.batch);
        s.now = Clock::now();
        if (Tuning().beforeTreeWork) Tuning().beforeTreeWork();
        const bool rootOk = s.reconciler.ApplyTouches(s.batch, s.changes, s.retry);
        NumberBatch(s);
        s.treeChanged = s.treeChanged || !s.changes.empty();
        s.batch.clear();
        lock.unlock();
        if (!rootOk) {
            Log(m_volume, "root folder gone; listening stopped");
            ended = true;
            break;
        }
        Deliver(s);
        if (m_stop || Clock::now() >= roundEnd || !ReadEvents(s)) break;
        if (!lock.try_lock()) s.lockBusy = true;
    }
    if (ended || m_ended) {
        m_ended = true;
        return false;
    }
    // Events of folders not reachable yet wait for the next round.
    s.queue.PutFront(s.retry);
    if (!s.lockBusy) s.lastBatch = s.now;
    return true;
}

// Compares queued folders with the disk for one step; false when the root is gone.
bool Listener::CompareStep(State& s) {
    if (!s.reconciler.pending() || s.lockBusy || m_stop) return true;
    std::unique_lock lock(*m_lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        s.lockBusy = true;
        return true;
    }
    if (Tuning().beforeTreeWork) Tuning().beforeTreeWork();
    const bool rootOk = s.reconciler.Step(Clock::now() + kStepBudget, s.changes);
    NumberBatch(s);
    if (onCompareStep) onCompareStep();
    s.treeChanged = s.treeChanged || !s.changes.empty();
    lock.unlock();
    if (!rootOk) {
        Log(m_volume, "root folder gone; listening stopped");
        m_ended = true;
        return false;
    }
    Deliver(s);
    return true;
}

void Listener::RescanUnwatched(State& s) {
    // Watches given up while folders were looked at (the kernel ran out).
    for (uint64_t inode : m_watcher->TakeUnwatched()) s.reconciler.MarkUnwatched(inode);
    if (s.now >= s.nextRescan) {
        s.reconciler.QueueUnwatched();
        s.nextRescan = s.now + s.rescan;
    }
}

void Listener::TellCompared(State& s) {
    const bool compared = m_comparing && !s.reconciler.pending();
    m_comparing = s.reconciler.pending();
    if (!compared) return;
    Log(m_volume, "index compared with the disk");
    if (onCompared) onCompared();
}

void Listener::TellPartlyWatched(State& s) {
    if (s.toldPartly || s.reconciler.unwatched().empty()) return;
    s.toldPartly = true;
    const std::string every = std::to_string(s.rescan.count() / 1000) + " s";
    Log(m_volume,
        m_watcher->fd() < 0
            ? "no change events (no inotify instance left); every folder is looked at every " + every
            : "partly watched: inotify watches ran out or reached this program's share (a quarter "
              "of the user's are left to other programs); folders without one are looked at every " +
                  every);
}

// At the end of a quiet window, writes the tree back if it holds enough in memory; false
// when the volume went away meanwhile.
bool Listener::EndWindow(State& s) {
    if (!s.treeChanged || s.now < s.windowStart + s.quietWindow) return true;
    const bool quiet = s.windowChanges <= kQuietChanges;
    const bool caughtUp = s.queue.empty() && s.heldBack.empty() && !s.reconciler.pending() && !s.lockBusy &&
                          s.windowEvents <= kBusyEvents;
    s.windowEvents = s.windowChanges = 0;
    s.windowStart = s.now;
    const uint64_t least = Tuning().writeBackEntries
                               ? Tuning().writeBackEntries
                               : std::max<uint64_t>(kHeldMin, m_tree->entryCount() / kHeldShare);
    const size_t held = quiet && caughtUp && writeBack ? m_tree->HeldEntries() : 0;
    if (held >= least && !WriteBack(s, held)) return false;
    if (quiet && caughtUp) {
        s.treeChanged = false;
        if (onSettled) onSettled();
    }
    return true;
}

bool Listener::WriteBack(State& s, size_t held) {
    Log(m_volume, std::to_string(held) + " entries held in memory; writing the index back");
    // What a burst left behind goes too.
    s.queue.Release();
    std::vector<Touch>().swap(s.batch);
    std::vector<Touch>().swap(s.retry);
    std::vector<Change>().swap(s.changes);
    s.ForgetOldModifications();
    if (s.lastModified.empty()) decltype(s.lastModified)().swap(s.lastModified);
    m_watcher->Trim();
    const Clock::time_point started = Clock::now();
    writeBack([&] { ReadEvents(s); });
    Log(m_volume,
        "index written back in " +
            std::to_string(std::chrono::duration_cast<milliseconds>(Clock::now() - started).count()) + " ms");
    {
        std::unique_lock lock(*m_lock);
        s.reconciler.Renumber(m_tree->TakeRenumbering());
    }
    return !m_ended; // the queue read meanwhile said the volume went away
}

void Listener::DrainAtStop(State& s) {
    // What is still queued goes into the index unreported, so the file written at stop
    // matches the disk as closely as the events tell. A long backlog is left to the
    // comparison when the index is opened again: stopping stays quick.
    if (m_ended) return;
    WatchSignals signals;
    m_watcher->Read(s.queue.items(), signals);
    if (!signals.overflow && !s.queue.empty() && s.queue.size() <= kStopBacklog) {
        s.queue.TakeFront(s.queue.size(), s.batch);
        std::unique_lock lock(*m_lock);
        s.reconciler.allowModify = {};
        s.reconciler.ApplyTouches(s.batch, s.changes, s.retry);
        s.changes.clear();
    }
}

} // namespace qhv
