#include "qhvlib/Reconcile.h"

#include "qhvlib/Fd.h"
#include "qhvlib/FolderEntries.h"
#include "qhvlib/Scanner.h"

#include "platform/FileTime.h"
#include "platform/PathCodec.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unordered_map>

namespace qhv {
namespace {

constexpr size_t kListBuffer = 64 * 1024;
constexpr size_t kMaxOpenFolders = 256;
constexpr uint8_t kMaxAttempts = 3;

enum class Seen : uint8_t { Unknown, Present, Missing };

// How a look at an entry came out: an entry that could not be looked at is never taken
// for gone. An empty raw name looks at the open folder itself, named by name.
Seen StatEntry(int folderFd, const std::string& raw, std::u16string_view name, dev_t device, EntryInfo& info,
               bool& descend) {
    EntryLook look;
    const int error = LookAt(folderFd, raw.c_str(), !name.empty() && name[0] == u'.', device, look);
    if (error) return error == ENOENT || error == ENOTDIR ? Seen::Missing : Seen::Unknown;
    info = look.info;
    descend = look.descend;
    return Seen::Present;
}

// One file seen twice: inode numbers are reused at once, the creation time tells a new
// file from an old one where the file system keeps it.
bool SameFile(const EntryInfo& was, const EntryInfo& is) {
    return was.inode == is.inode &&
           (!was.creationTime || !is.creationTime || was.creationTime == is.creationTime);
}

} // namespace

struct Reconciler::Probe {
    uint32_t folder = LiveTree::kNone;
    std::u16string name;
    std::string raw;
    uint32_t fromCookie = 0, toCookie = 0;
    bool movedFrom = false, movedTo = false;
    bool known = false;
    bool descend = false;
    Seen seen = Seen::Unknown;
    uint8_t attempts = 0;
    EntryInfo old, now;
};

// Folders opened by the path the tree gives them, checked to be the folder the tree means,
// and closed when the pass ends: nothing stays open on the volume between passes.
class Reconciler::Fds {
public:
    Fds(const LiveTree& tree, const std::string& mountPath, dev_t device) : m_tree(tree), m_device(device) {
        m_root.reset(open(mountPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        m_rootOk = m_root.valid() && fstat(m_root.get(), &st) == 0 && st.st_dev == device && tree.alive(0) &&
                   st.st_ino == tree.folderInode(0);
    }

    bool rootOk() const { return m_rootOk; }

    // -1 when the folder is not where the tree puts it (yet). Opened by its whole path in one
    // call (the kernel walks the names far quicker than one call per name) and known by its
    // inode: the folder found is the one the tree means, whichever way led to it. Opened
    // only as a place (O_PATH), which is quicker to open and close; List reads it anew.
    int Get(uint32_t f) {
        if (!m_rootOk || !m_tree.alive(f)) return -1;
        if (f == 0) return m_root.get();
        if (const auto it = m_open.find(f); it != m_open.end()) return it->second.get();
        UniqueFd fd(OpenBelow(m_root.get(), m_tree.RelativePath(f), O_PATH));
        EntryInfo own;
        bool descend = false;
        if (!fd.valid() ||
            StatEntry(fd.get(), "", m_tree.folderName(f), m_device, own, descend) != Seen::Present ||
            !descend || own.inode != m_tree.folderInode(f))
            return -1;
        m_own[f] = own;
        if (m_open.size() >= kMaxOpenFolders) m_open.clear();
        return m_open.emplace(f, std::move(fd)).first->second.get();
    }

    // The folder's own entry as it was when this pass opened it; null when it did not.
    const EntryInfo* Own(uint32_t f) const {
        const auto it = m_own.find(f);
        return it == m_own.end() ? nullptr : &it->second;
    }

    void Clear() { m_open.clear(); }

private:
    const LiveTree& m_tree;
    dev_t m_device;
    UniqueFd m_root;
    bool m_rootOk = false;
    std::unordered_map<uint32_t, UniqueFd> m_open;
    std::unordered_map<uint32_t, EntryInfo> m_own;
};

Reconciler::Reconciler(LiveTree& tree, Watcher& watcher, std::string mountPath, dev_t device)
    : m_tree(tree), m_watcher(watcher), m_mountPath(std::move(mountPath)), m_device(device),
      m_buffer(new char[kListBuffer]) {}

void Reconciler::Queue(uint32_t folder) {
    if (m_queued.size() < m_tree.folderCount()) m_queued.resize(m_tree.folderCount(), false);
    if (folder >= m_queued.size() || m_queued[folder]) return;
    m_queued[folder] = true;
    m_queue.push_front(folder);
}

void Reconciler::Renumber(const std::vector<uint32_t>& renumbered) {
    if (renumbered.empty()) return;
    const auto to = [&](uint32_t f) { return f < renumbered.size() ? renumbered[f] : LiveTree::kNone; };
    std::deque<uint32_t> queue;
    for (uint32_t f : m_queue)
        if (to(f) != LiveTree::kNone) queue.push_back(to(f));
    m_queue.swap(queue);
    m_queued.assign(m_tree.folderCount(), false);
    for (uint32_t f : m_queue) m_queued[f] = true;
    std::erase_if(m_changedFolders, [&](uint32_t& f) { return (f = to(f)) == LiveTree::kNone; });
}

void Reconciler::QueueAll() {
    if (m_queued.size() < m_tree.folderCount()) m_queued.resize(m_tree.folderCount(), false);
    for (uint32_t f : m_tree.BreadthFirst()) {
        if (m_queued[f]) continue;
        m_queued[f] = true;
        m_queue.push_back(f);
    }
}

void Reconciler::QueueUnwatched() {
    if (m_queued.size() < m_tree.folderCount()) m_queued.resize(m_tree.folderCount(), false);
    for (auto it = m_unwatched.begin(); it != m_unwatched.end();) {
        const uint32_t f = m_tree.FolderOf(*it);
        if (f == LiveTree::kNone) {
            it = m_unwatched.erase(it);
            continue;
        }
        if (!m_queued[f]) {
            m_queued[f] = true;
            m_queue.push_back(f);
        }
        ++it;
    }
}

void Reconciler::Look(Fds& fds, std::vector<Probe>& probes, std::vector<Probe>& unreachable) {
    // Folder by folder, so each is opened once however its entries are spread over the
    // events; the probes keep their order.
    std::vector<uint32_t> order(probes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return probes[a].folder < probes[b].folder; });
    std::vector<bool> reached(probes.size(), false);
    uint32_t folder = LiveTree::kNone;
    int fd = -1;
    for (uint32_t i : order) {
        Probe& p = probes[i];
        if (p.folder != folder) {
            folder = p.folder;
            fd = fds.Get(folder);
        }
        if (fd < 0) continue;
        reached[i] = true;
        p.known = m_tree.Find(p.folder, p.name, p.old);
        p.seen = StatEntry(fd, p.raw, p.name, m_device, p.now, p.descend);
    }
    size_t kept = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
        if (!reached[i]) {
            unreachable.push_back(std::move(probes[i]));
            continue;
        }
        if (kept != i) probes[kept] = std::move(probes[i]);
        ++kept;
    }
    probes.resize(kept);
}

void Reconciler::Report(Removal& removed, std::vector<Change>& out) {
    for (auto& e : removed.entries)
        out.push_back({QHV_DELETED, e.folderInode, e.info, std::move(e.name), std::move(e.path), {}});
    for (uint64_t inode : removed.folders) {
        // Not when the same folder already stands elsewhere in the tree (it moved).
        if (m_tree.FolderOf(inode) != LiveTree::kNone) continue;
        m_watcher.Forget(inode);
        m_unwatched.erase(inode);
        m_unreached.erase(inode);
    }
    removed = Removal();
}

Change Reconciler::EntryChange(int32_t reason, const Probe& p) const {
    return {reason, m_tree.folderInode(p.folder), p.now, p.name, m_tree.EntryPath(p.folder, p.name), {}};
}

// Which entries that went (sources) are which that came (targets).
struct Reconciler::Moves {
    std::vector<std::pair<size_t, size_t>> pairs; // source, target
    std::vector<bool> isSource, isTarget;
};

void Reconciler::Changed(Mode mode, uint32_t folder) {
    if (mode == Mode::Events) m_changedFolders.push_back(folder);
}

Reconciler::Moves Reconciler::PairMoves(const std::vector<Probe>& probes, Mode mode,
                                        const std::vector<size_t>& gone,
                                        const std::vector<size_t>& appeared) {
    // An entry that left and the same file that came are one move, when the events say so
    // (the two halves share a cookie) or a folder comparison finds them; without creation
    // times a comparison also wants the same modification time, as a reused inode has
    // another.
    std::unordered_multimap<uint64_t, size_t> left;
    for (size_t g : gone)
        if (mode == Mode::Folder || probes[g].movedFrom) left.emplace(probes[g].old.inode, g);
    Moves moves;
    moves.isSource.assign(probes.size(), false);
    moves.isTarget.assign(probes.size(), false);
    for (size_t a : appeared) {
        const Probe& target = probes[a];
        if (mode == Mode::Events && !target.movedTo) continue;
        const auto range = left.equal_range(target.now.inode);
        auto pick = range.second;
        for (auto it = range.first; it != range.second; ++it) {
            const EntryInfo& was = probes[it->second].old;
            if (!SameFile(was, target.now) ||
                (mode == Mode::Folder && !was.creationTime && was.lastWriteTime != target.now.lastWriteTime))
                continue;
            if (pick == range.second) pick = it;
            if (target.toCookie && probes[it->second].fromCookie == target.toCookie) {
                pick = it;
                break;
            }
        }
        if (pick == range.second) continue;
        moves.pairs.emplace_back(pick->second, a);
        moves.isSource[pick->second] = moves.isTarget[a] = true;
        left.erase(pick);
    }
    return moves;
}

void Reconciler::Move(const std::vector<Probe>& probes, Mode mode, Moves& moves, Removal& removed,
                      std::vector<Change>& out) {
    // Every source is taken out before any target is put, so chains and swaps come out right.
    std::vector<LiveTree::Detached> detached;
    std::vector<std::u16string> oldPaths;
    bool folderMoved = false;
    for (const auto& [g, a] : moves.pairs) {
        oldPaths.push_back(m_tree.EntryPath(probes[g].folder, probes[g].name));
        detached.push_back(m_tree.Detach(probes[g].folder, probes[g].name));
        folderMoved = folderMoved || detached.back().folder != LiveTree::kNone;
    }
    for (size_t i = 0; i < moves.pairs.size(); ++i) {
        const Probe& source = probes[moves.pairs[i].first];
        const Probe& target = probes[moves.pairs[i].second];
        if (!detached[i].valid) {
            moves.isTarget[moves.pairs[i].second] = false; // nothing to move: it is simply new
            continue;
        }
        const bool landed = m_tree.alive(target.folder);
        m_tree.Attach(target.folder, target.name, detached[i], target.now, removed);
        Report(removed, out);
        Changed(mode, source.folder);
        if (!landed) {
            out.push_back({QHV_DELETED,
                           m_tree.folderInode(source.folder),
                           detached[i].info,
                           source.name,
                           std::move(oldPaths[i]),
                           {}});
            continue;
        }
        out.push_back({QHV_RENAMED, m_tree.folderInode(target.folder), target.now, target.name,
                       m_tree.EntryPath(target.folder, target.name), std::move(oldPaths[i])});
        Changed(mode, target.folder);
    }
    if (folderMoved) QueueUnreached();
}

void Reconciler::QueueUnreached() {
    for (uint64_t inode : m_unreached)
        if (const uint32_t f = m_tree.FolderOf(inode); f != LiveTree::kNone) Queue(f);
    m_unreached.clear();
}

void Reconciler::Apply(std::vector<Probe>& probes, Mode mode, std::vector<Change>& out) {
    std::vector<size_t> gone, appeared, same;
    for (size_t i = 0; i < probes.size(); ++i) {
        const Probe& p = probes[i];
        if (p.seen == Seen::Unknown) continue; // never remove what could not be looked at
        const bool present = p.seen == Seen::Present;
        const bool kept = p.known && present && SameFile(p.old, p.now);
        if (p.known && !kept) gone.push_back(i);
        if (present && !kept) appeared.push_back(i);
        if (kept) same.push_back(i);
    }
    Moves moves = PairMoves(probes, mode, gone, appeared);

    Removal removed;
    for (size_t g : gone) {
        if (moves.isSource[g]) continue;
        m_tree.Remove(probes[g].folder, probes[g].name, removed);
        Report(removed, out);
        Changed(mode, probes[g].folder);
    }

    Move(probes, mode, moves, removed, out);

    for (size_t a : appeared) {
        const Probe& p = probes[a];
        if (moves.isTarget[a] || !m_tree.alive(p.folder)) continue;
        const uint32_t child = m_tree.Put(p.folder, p.name, p.now, p.descend, removed);
        Report(removed, out);
        out.push_back(EntryChange(QHV_CREATED, p));
        Changed(mode, p.folder);
        // Listed soon, its watch placed first; every entry found is reported as created.
        if (child != LiveTree::kNone) Queue(child);
    }

    for (size_t s : same) {
        const Probe& p = probes[s];
        if (p.now == p.old || !m_tree.alive(p.folder)) continue;
        if (mode == Mode::Events && allowModify && !allowModify(m_tree.folderInode(p.folder), p.raw))
            continue;
        m_tree.Put(p.folder, p.name, p.now, p.descend, removed);
        Report(removed, out);
        out.push_back(EntryChange(QHV_MODIFIED, p));
    }
}

bool Reconciler::ApplyTouches(std::vector<Touch>& touches, std::vector<Change>& out,
                              std::vector<Touch>& retry) {
    Fds fds(m_tree, m_mountPath, m_device);
    if (!fds.rootOk()) return false;
    m_changedFolders.clear();

    // One look per entry, whatever number of events named it.
    std::vector<Probe> probes;
    std::unordered_map<std::string, size_t> byKey;
    std::string key;
    for (Touch& t : touches) {
        uint32_t f = m_tree.FolderOf(t.folder);
        if (f == LiveTree::kNone) continue;
        std::string raw = std::move(t.name);
        if (t.flags & Touch::kSelf) {
            if (m_tree.parentOf(f) == LiveTree::kNone) continue;
            raw = platform::WideToPath(m_tree.folderName(f));
            f = m_tree.parentOf(f);
        }
        key.assign(reinterpret_cast<const char*>(&f), sizeof f);
        key += raw;
        auto [it, inserted] = byKey.emplace(key, probes.size());
        if (inserted) {
            Probe p;
            p.folder = f;
            p.name = platform::PathToWide(raw);
            p.raw = std::move(raw);
            probes.push_back(std::move(p));
        }
        Probe& p = probes[it->second];
        if (t.flags & Touch::kMovedFrom) {
            p.movedFrom = true;
            p.fromCookie = t.cookie;
        }
        if (t.flags & Touch::kMovedTo) {
            p.movedTo = true;
            p.toCookie = t.cookie;
        }
        p.attempts = std::max(p.attempts, t.attempts);
    }

    std::vector<Probe> unreachable;
    Look(fds, probes, unreachable);
    Apply(probes, Mode::Events, out);
    if (!unreachable.empty()) {
        // A rename of a folder above them may have been applied just now. (An open folder
        // stays the right one whatever its path becomes, so nothing opened is stale.)
        std::vector<Probe> still;
        Look(fds, unreachable, still);
        Apply(unreachable, Mode::Events, out);
        for (Probe& p : still) {
            if (!m_tree.alive(p.folder)) continue;
            if (p.attempts >= kMaxAttempts) {
                Queue(p.folder);
                continue;
            }
            auto put = [&](uint8_t flags, uint32_t cookie) {
                retry.push_back(
                    {m_tree.folderInode(p.folder), p.raw, cookie, flags, uint8_t(p.attempts + 1)});
            };
            if (p.movedFrom) put(Touch::kMovedFrom, p.fromCookie);
            if (p.movedTo) put(Touch::kMovedTo, p.toCookie);
            if (!p.movedFrom && !p.movedTo) put(0, 0);
        }
    }

    // A folder whose entries changed has a new modification time of its own, read from
    // the folder itself.
    std::vector<uint32_t> folders = std::move(m_changedFolders);
    m_changedFolders.clear();
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // As it was when its entries were looked at: a change after that has an event of its own.
    std::vector<Probe> own;
    for (uint32_t f : folders) {
        if (m_tree.parentOf(f) == LiveTree::kNone) continue;
        const EntryInfo* now = fds.Own(f);
        if (!now && fds.Get(f) >= 0) now = fds.Own(f);
        if (!now) continue;
        Probe p;
        p.folder = m_tree.parentOf(f);
        p.name = m_tree.folderName(f);
        p.raw = platform::WideToPath(p.name);
        p.known = m_tree.Find(p.folder, p.name, p.old);
        p.seen = Seen::Present;
        p.now = *now;
        p.descend = true;
        own.push_back(std::move(p));
    }
    Apply(own, Mode::Events, out);
    m_changedFolders.clear();
    return true;
}

bool Reconciler::List(int place, uint32_t folder, std::vector<Probe>& probes) {
    UniqueFd readable(openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid()) return false;
    const int fd = readable.get();
    return ListFolder(fd, m_buffer.get(), kListBuffer, [&](const char* raw, size_t length) {
        Probe p;
        p.folder = folder;
        p.raw.assign(raw, length);
        p.name = platform::PathToWide(p.raw);
        p.seen = StatEntry(fd, p.raw, p.name, m_device, p.now, p.descend);
        probes.push_back(std::move(p));
    });
}

void Reconciler::VerifyFolder(uint32_t f, Fds& fds, std::vector<Change>& out) {
    if (!m_tree.alive(f)) return;
    const uint64_t inode = m_tree.folderInode(f);
    const int fd = fds.Get(f);
    if (fd < 0) {
        // Gone or moved: its parent's comparison or an event tells. A move of it or of a
        // folder above it, once applied, queues it again.
        m_unreached.insert(inode);
        return;
    }
    m_unreached.erase(inode);
    // Watched before it is looked at, so a change in between is not missed.
    if (m_watcher.Watch(inode, fd))
        m_unwatched.erase(inode);
    else
        m_unwatched.insert(inode);
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    const uint64_t time = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);

    std::vector<Probe> probes;
    if (time != m_tree.folderTime(f)) {
        // Names came or went: list the folder.
        if (!List(fd, f, probes)) return;
        std::unordered_map<std::u16string, size_t> byName;
        byName.reserve(probes.size());
        for (size_t i = 0; i < probes.size(); ++i) byName.emplace(probes[i].name, i);
        m_tree.ForEach(f, [&](std::u16string_view name, const EntryInfo& info) {
            const auto it = byName.find(std::u16string(name));
            if (it != byName.end()) {
                probes[it->second].known = true;
                probes[it->second].old = info;
                return;
            }
            Probe p;
            p.folder = f;
            p.name = name;
            p.raw = platform::WideToPath(name);
            p.known = true;
            p.old = info;
            p.seen = Seen::Missing;
            probes.push_back(std::move(p));
        });
    } else {
        // The same names: only what they hold may have changed.
        m_tree.ForEach(f, [&](std::u16string_view name, const EntryInfo& info) {
            Probe p;
            p.folder = f;
            p.name = name;
            p.raw = platform::WideToPath(name);
            p.known = true;
            p.old = info;
            probes.push_back(std::move(p));
        });
        for (Probe& p : probes) p.seen = StatEntry(fd, p.raw, p.name, m_device, p.now, p.descend);
    }
    Apply(probes, Mode::Folder, out);
    if (!m_tree.alive(f)) return;
    m_tree.SetFolderTime(f, time);

    // The folder's own entry in its parent carries its time as it is now.
    const uint32_t parent = m_tree.parentOf(f);
    EntryInfo own;
    const int again = fds.Get(f);
    if (parent == LiveTree::kNone || again < 0 || fstat(again, &st) != 0 ||
        !m_tree.Find(parent, m_tree.folderName(f), own) ||
        own.lastWriteTime == platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec))
        return;
    std::vector<Probe> self(1);
    self[0].folder = parent;
    self[0].name = m_tree.folderName(f);
    self[0].raw = platform::WideToPath(self[0].name);
    std::vector<Probe> unreachable;
    Look(fds, self, unreachable);
    Apply(self, Mode::Folder, out);
}

bool Reconciler::Step(Clock::time_point deadline, std::vector<Change>& out) {
    Fds fds(m_tree, m_mountPath, m_device);
    if (!fds.rootOk()) return false;
    while (!m_queue.empty()) {
        const uint32_t f = m_queue.front();
        m_queue.pop_front();
        if (f < m_queued.size()) m_queued[f] = false;
        VerifyFolder(f, fds, out);
        if (Clock::now() >= deadline) break;
    }
    return true;
}

} // namespace qhv
