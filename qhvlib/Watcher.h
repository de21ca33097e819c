#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qhv {

// One kernel event, reduced to "look at this folder entry again": queues merge and drop
// events, so they are never read as an ordered log.
struct Touch {
    enum : uint8_t {
        kMovedFrom = 1,
        kMovedTo = 2,
        kSelf = 4, // the folder itself changed; name is empty
    };
    uint64_t folder = 0; // inode of the folder holding the entry
    std::string name;    // bytes
    uint32_t cookie = 0; // pairs the two halves of a move
    uint8_t flags = 0;
    uint8_t attempts = 0; // times it was put back because its folder could not be reached
};

struct WatchSignals {
    bool overflow = false;  // events were lost
    bool unmounted = false; // the volume went away
    bool rootGone = false;  // the volume's root folder was deleted or moved
};

// A source of change events for one volume.
class Watcher {
public:
    virtual ~Watcher() = default;

    // Readable when events are queued.
    virtual int fd() const = 0;
    virtual const char* kind() const = 0;
    // Called with a folder open before it is listed, from any thread. False when the
    // folder could not be watched: it must then be looked at again now and then.
    virtual bool Watch(uint64_t inode, int folderFd) = 0;
    // The folder left the volume's tree (it may live on elsewhere).
    virtual void Forget(uint64_t inode) = 0;
    // Folders without a watch that no answer of Watch told of: those whose watch failed
    // during the walk that built the index, and those whose watch was given up since.
    // Called when listening starts and after every pass that may have placed watches.
    virtual std::vector<uint64_t> TakeUnwatched() = 0;
    // Appends what is queued now, without waiting.
    virtual void Read(std::vector<Touch>& out, WatchSignals& signals) = 0;
    // Lets go of what it keeps only to be quicker (changes have quieted).
    virtual void Trim() {}
};

// Knobs for tests and benchmarks.
struct WatchTuning {
    enum class Kind { Automatic, Inotify, Fanotify, Rescan };
    Kind kind = Kind::Automatic;
    size_t watchLimit = 0;          // inotify: act as if the kernel ran out after this many (0: never)
    size_t userWatches = 0;         // inotify: the user's limit of watches (0: the kernel's max_user_watches)
    int rescanMilliseconds = 30000; // unwatched folders are looked at this often
    bool renamePairs = true;        // fanotify: false acts as a kernel that reports only halves
    size_t writeBackEntries = 0;  // entries held in memory before the tree is written back (0: the library's)
    int quietMilliseconds = 2000; // how long changes must have quieted first
    // Tests: called on the listener's thread, with the tree's lock held, before it applies a
    // chunk of events (lookups) or compares a step.
    std::function<void()> beforeTreeWork;
};
WatchTuning& Tuning();

} // namespace qhv
