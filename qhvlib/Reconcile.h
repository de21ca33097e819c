#pragma once

#include "qhvlib/LiveTree.h"
#include "qhvlib/Watcher.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

namespace qhv {

// One difference between the index and the disk, as reported through type 10.
struct Change {
    int32_t reason = 0;
    uint64_t folderInode = 0;
    EntryInfo info;
    std::u16string name;
    std::u16string path;
    std::u16string oldPath; // renames only
};

// Brings a LiveTree in line with the disk and lists every difference as a change: for the
// entries that events name, and for whole folders (after an overflow, on reopening a kept
// index, for a folder that appeared, for folders no watch covers). Each entry is looked at
// on the disk as it is now, so merged or lost events cannot leave the tree wrong for
// the entries it looks at. Not thread-safe; the caller holds the tree's lock.
class Reconciler {
public:
    using Clock = std::chrono::steady_clock;

    Reconciler(LiveTree& tree, Watcher& watcher, std::string mountPath, dev_t device);

    // Applies a batch of events. Events of folders that cannot be reached now (a rename of
    // a folder above them is still to come) are handed back in retry. False when the
    // volume's root is gone.
    bool ApplyTouches(std::vector<Touch>& touches, std::vector<Change>& out, std::vector<Touch>& retry);

    // Whole folders still to be compared: all of them, or one (before the others).
    void QueueAll();
    void Queue(uint32_t folder);
    void QueueUnwatched();
    bool pending() const { return !m_queue.empty(); }
    // The tree numbered its folders anew (LiveTree::TakeRenumbering).
    void Renumber(const std::vector<uint32_t>& renumbered);
    // Compares queued folders until the deadline. False when the volume's root is gone.
    bool Step(Clock::time_point deadline, std::vector<Change>& out);

    // Folders (inodes) no watch covers.
    const std::unordered_set<uint64_t>& unwatched() const { return m_unwatched; }
    void MarkUnwatched(uint64_t inode) { m_unwatched.insert(inode); }

    // Asked before a modification found through an event is applied; false leaves it for
    // later (the caller asks again for that entry).
    std::function<bool(uint64_t folderInode, const std::string& name)> allowModify;

private:
    struct Probe;
    class Fds;
    // Events pair moves by their halves and pass modifications through allowModify; a
    // folder comparison pairs any entry that left with one of the same inode that came.
    enum class Mode { Events, Folder };

    void Look(Fds& fds, std::vector<Probe>& probes, std::vector<Probe>& unreachable);
    // Entries that went, then moves, then entries that came, then modifications.
    void Apply(std::vector<Probe>& probes, Mode mode, std::vector<Change>& out);
    struct Moves;
    static Moves PairMoves(const std::vector<Probe>& probes, Mode mode, const std::vector<size_t>& gone,
                           const std::vector<size_t>& appeared);
    void Move(const std::vector<Probe>& probes, Mode mode, Moves& moves, Removal& removed,
              std::vector<Change>& out);
    void Changed(Mode mode, uint32_t folder); // notes a folder whose entries changed (events only)
    void QueueUnreached();
    void VerifyFolder(uint32_t folder, Fds& fds, std::vector<Change>& out);
    // place: the folder, opened as a place only.
    bool List(int place, uint32_t folder, std::vector<Probe>& probes);
    void Report(Removal& removed, std::vector<Change>& out);
    // A created or modified entry as it is now.
    Change EntryChange(int32_t reason, const Probe& p) const;

    LiveTree& m_tree;
    Watcher& m_watcher;
    std::string m_mountPath;
    dev_t m_device;
    std::deque<uint32_t> m_queue;
    std::vector<bool> m_queued;
    std::unordered_set<uint64_t> m_unwatched;
    // Folders (inodes) due to be compared that were not where the tree puts them: a rename
    // of one of them or of a folder above them is still to be applied, and queues them again.
    std::unordered_set<uint64_t> m_unreached;
    std::vector<uint32_t> m_changedFolders; // whose entries changed in this batch
    std::unique_ptr<char[]> m_buffer;
};

} // namespace qhv
