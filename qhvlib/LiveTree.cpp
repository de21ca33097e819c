/*
 * Keeps a volume's folder tree in memory over an IndexImage and lets it be changed without
 * rewriting the image. Each folder is one slot in m_folders: its inode, a packed name in m_names,
 * parent and first-child and next-sibling links, and a last write time; m_byInode finds a folder
 * by inode. A folder's entries are read from the image until the folder is first changed; from
 * then on they live in a Table of its own, which Find, ForEach, Enumerate and Export prefer. Put,
 * Remove, Detach and Attach change tables and links and list what went in a Removal. Export lays
 * the tree out as a ScanResult, and Rebase then renumbers the folders to match an image built from
 * it; TakeRenumbering and FreeSetAside follow it.
 */
#include "qhvlib/LiveTree.h"

#include "qhvlib/IndexImage.h"
#include "qhvlib/PathStack.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/Scanner.h"
#include "qhvlib/SlotTable.h"

#include "platform/FileTime.h"
#include "platform/PathCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qhv {
namespace {

// Find searches a folder with at most this many records in place; a larger one gets a sorted hash
// lookup in FindInImage.
constexpr size_t kLinearFind = 64;                               // entries searched without copying
// A folder time less than this before now is recent: NeedsWriting stays true for it and Export
// stores 0 instead. With now at T, a time of T minus 1 s is recent and T minus 3 s is not.
constexpr uint64_t kRecentTicks = 2 * platform::kTicksPerSecond; // a time stamp's coarsest step

// Adds a '/' only when out is empty or does not already end in one: parent "/a" with "b" gives
// "/a/b", parent "/" with "b" gives "/b", and out "/" with an empty parent gives "/b" too.
void AppendChild(std::u16string& out, std::u16string_view parent, std::u16string_view name) {
    out.append(parent);
    if (out.empty() || out.back() != u'/') out.push_back(u'/');
    out.append(name);
}

} // namespace

// Folders 0 to dirCount minus 1 take the numbers of the image's directories, with 0 as the root;
// folders added later are numbered after them.
LiveTree::LiveTree(const IndexImage& image, std::u16string rootPath)
    : m_image(image), m_rootPath(std::move(rootPath)),
      m_imageFolders(static_cast<uint32_t>(image.dirCount())) {
    const size_t n = image.dirCount();
    m_folders.resize(n);
    m_alive.assign(n, true);
    // 432 KiB for the 73,613 folders of a user's disk of 1,000,000 entries.
    m_byInode.assign(SlotsFor(n), kNone);
    // A varint of 0 decodes as zero units, not wide, so a nameAt of 0 reads as the empty name.
    m_names.assign(1, 0); // the empty name, of folders not read
    RecordFields own;
    char16_t name[kMaxNameUnits + 1];
    // Folder by folder under the guard (what the tree grows by is allocated between reads):
    // at a cut of the file the image is marked damaged and the folders not read whole are
    // left out of the tree.
    volatile size_t read = 0;
    // Whole is false when the guarded read did not finish; read then counts only the folders
    // filled in completely, and only those are linked below.
    const bool whole = image.Guarded([&] {
        for (size_t i = 0; i < n; ++i) {
            const DirRecord d = image.dir(i);
            Folder& f = m_folders[i];
            f.inode = d.inode;
            image.FolderName(i, own);
            own.CopyName(name);
            SetName(f, {name, own.nameUnits});
            f.lastWriteTime = d.lastWriteTime;
            // A table changed since the check may name any parent: the image is then marked
            // damaged and the folder hangs from the root, so the tree stays a tree.
            uint32_t parent;
            // The root keeps its default parent; every other folder gets the image's parent, or 0
            // when ParentOf fails.
            if (i != 0) f.parent = image.ParentOf(i, parent) ? parent : 0;
            // Done per folder as it is read, so the inode index grows with the tree and never
            // holds a folder that is not filled in.
            IndexInode(static_cast<uint32_t>(i));
            read = i + 1;
        }
    });
    // Each folder put in front of its parent's children, the last first: they are linked in
    // the order of their numbers.
    for (size_t i = read; i-- > 1;) {
        // Runs from read minus 1 down to 1. For children 3, 5 and 7 of one parent, 7 is linked
        // first, then 5 is put in front of it and 3 in front of that, which gives 3, 5, 7.
        Folder& f = m_folders[i];
        f.nextSibling = m_folders[f.parent].firstChild;
        m_folders[f.parent].firstChild = static_cast<uint32_t>(i);
    }
    // Folders past the cut stay in m_folders with default fields but count as dead everywhere.
    if (!whole)
        for (size_t i = read; i < n; ++i) m_alive[i] = false;
    m_names.shrink_to_fit();
}

LiveTree::~LiveTree() = default;

// With an empty index this returns kNone. Otherwise InodeSlot yields either the inode's slot or a
// free one holding kNone, so an unknown inode also gives kNone.
uint32_t LiveTree::FolderOf(uint64_t inode) const {
    return m_byInode.empty() ? kNone : m_byInode[InodeSlot(inode)];
}

std::u16string LiveTree::folderName(uint32_t f) const {
    std::u16string name;
    CopyName(f, name);
    return name;
}

// The shape varint holds the unit count shifted left by one, with the wide flag in bit 0. "ab"
// stored narrow has shape 4 followed by the bytes 'a' and 'b'; a wide name of 3 units has shape 7
// followed by 6 bytes.
LiveTree::NameRef LiveTree::Name(uint32_t f) const {
    const uint8_t* at = m_names.data() + m_folders[f].nameAt;
    const uint64_t shape = ReadVarint(at); // ends within the name: it ends at its last byte
    return {at, uint32_t(shape >> 1), bool(shape & 1)};
}

// Compares unit by unit through the NameRef without building a string, and rejects a different
// length first.
bool LiveTree::NameIs(uint32_t f, std::u16string_view name) const {
    const NameRef own = Name(f);
    if (own.count != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (own[i] != name[i]) return false;
    return true;
}

// Wide names are copied byte for byte; narrow ones are widened unit by unit.
void LiveTree::CopyName(uint32_t f, std::u16string& out) const {
    const NameRef name = Name(f);
    out.resize(name.count);
    if (name.wide)
        std::memcpy(out.data(), name.units, name.bytes());
    else
        WidenName(out.data(), name.units, name.count);
}

// Always appends a new encoding at the end of m_names. The bytes of an earlier name stay there
// until Rebase compacts the buffer. Names longer than 65535 units are cut to that length.
void LiveTree::SetName(Folder& f, std::u16string_view name) {
    name = name.substr(0, std::min<size_t>(name.size(), UINT16_MAX));
    // A name is stored narrow, one byte a unit, only when every unit fits in 8 bits; a wide name
    // stores each unit low byte first.
    const bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
    f.nameAt = static_cast<uint32_t>(m_names.size());
    uint8_t shape[10];
    m_names.insert(m_names.end(), shape, PutVarint(shape, uint64_t(name.size()) << 1 | wide));
    for (const char16_t c : name) {
        m_names.push_back(uint8_t(c));
        if (wide) m_names.push_back(uint8_t(c >> 8));
    }
}

// Null when the folder has no table yet, meaning its entries are still read from the image.
LiveTree::Table* LiveTree::TableOf(uint32_t f) const {
    if (m_tables.empty()) return nullptr;
    const auto it = m_tables.find(f);
    return it == m_tables.end() ? nullptr : it->second.get();
}

// Appends child at the end of the parent's list. m_lastChild caches each parent's last child; the
// first call for a parent walks its list once to fill the cache, so later appends take constant
// time.
void LiveTree::LinkChild(uint32_t parent, uint32_t child) {
    Folder& p = m_folders[parent];
    m_folders[child].parent = parent;
    m_folders[child].nextSibling = kNone;
    auto [last, first] = m_lastChild.try_emplace(parent, kNone);
    if (first)
        for (uint32_t c = p.firstChild; c != kNone; c = m_folders[c].nextSibling) last->second = c;
    // kNone here means the parent has no children yet, so child becomes the first.
    if (last->second == kNone)
        p.firstChild = child;
    else
        m_folders[last->second].nextSibling = child;
    last->second = child;
}

// Returns a copy, so the caller can unlink folders while going through it, as RemoveFolder does.
std::vector<uint32_t> LiveTree::Children(uint32_t f) const {
    std::vector<uint32_t> out;
    for (uint32_t c = m_folders[f].firstChild; c != kNone; c = m_folders[c].nextSibling) out.push_back(c);
    return out;
}

// Slot of the inode's folder, or the free slot where it would go.
size_t LiveTree::InodeSlot(uint64_t inode) const {
    // Linear probing from the inode's home slot. The loop ends only at a free slot or a match, so
    // IndexInode grows the table whenever SlotsFull reports it to be full.
    const size_t slots = m_byInode.size();
    size_t i = SlotHome(inode, slots);
    while (m_byInode[i] != kNone && m_folders[m_byInode[i]].inode != inode) i = NextSlot(i, slots);
    return i;
}

void LiveTree::IndexInode(uint32_t f) {
    if (SlotsFull(m_inodes + 1, m_byInode.size())) {
        // Growing: a table sized for one more inode replaces the old one, and every folder held in
        // the old table is placed again.
        std::vector<uint32_t> previous(SlotsFor(m_inodes + 1), kNone);
        previous.swap(m_byInode);
        for (uint32_t g : previous)
            if (g != kNone) m_byInode[InodeSlot(m_folders[g].inode)] = g;
    }
    // When another folder already holds this inode, it is replaced and the count stays the same:
    // the inode then names the newer folder.
    uint32_t& slot = m_byInode[InodeSlot(m_folders[f].inode)];
    if (slot == kNone) ++m_inodes;
    slot = f;
}

void LiveTree::UnindexInode(uint32_t f) {
    if (m_byInode.empty()) return;
    const size_t slots = m_byInode.size();
    size_t i = InodeSlot(m_folders[f].inode);
    // When the inode's slot holds another folder (the inode was indexed again for a newer one) or
    // nothing, this folder is not in the index.
    if (m_byInode[i] != f) return;
    // Later folders of the probe run move back, so none lies behind a free slot.
    for (size_t j = NextSlot(i, slots); m_byInode[j] != kNone; j = NextSlot(j, slots)) {
        // The entry at j moves back to the freed slot i only when its home slot does not lie after
        // i on the way to j. With 8 slots, i at 2 and j at 4, an entry whose home is 1 moves to 2;
        // one whose home is 3 stays, since at 2 it would sit before its home, where a probe would
        // not find it.
        const size_t home = SlotHome(m_folders[m_byInode[j]].inode, slots);
        if (SlotDistance(home, j, slots) >= SlotDistance(i, j, slots)) {
            m_byInode[i] = m_byInode[j];
            i = j;
        }
    }
    m_byInode[i] = kNone;
    --m_inodes;
}

// m_timesChanged is set only when the time really differs, so writing an equal time does not make
// NeedsWriting true.
void LiveTree::SetFolderTime(uint32_t f, uint64_t time) {
    if (m_folders[f].lastWriteTime == time) return;
    m_folders[f].lastWriteTime = time;
    m_timesChanged = true;
}

// The names from below the root down to f, each after a '/', laid out in one piece behind
// prefix (its length known first: paths are made for every change).
std::u16string LiveTree::JoinNames(uint32_t f, std::u16string_view prefix, size_t extra) const {
    // Two passes: the first adds up each name plus one for its '/', the second fills the string
    // from its end backwards. Both stop at the root or at kNone, so a folder cut off from the tree
    // gets a path from its topmost ancestor. For a/b/c under prefix "/mnt" the length is 4+2+2+2 =
    // 10 and the result is "/mnt/a/b/c".
    size_t length = prefix.size();
    for (uint32_t p = f; p != 0 && p != kNone; p = m_folders[p].parent) length += Name(p).count + 1;
    std::u16string path;
    path.reserve(length + extra);
    path.resize(length);
    std::copy(prefix.begin(), prefix.end(), path.begin());
    char16_t* end = path.data() + length;
    for (uint32_t p = f; p != 0 && p != kNone; p = m_folders[p].parent) {
        const NameRef name = Name(p);
        end -= name.count;
        for (size_t i = 0; i < name.count; ++i) end[i] = name[i];
        *--end = u'/';
    }
    return path;
}

std::u16string LiveTree::FolderPath(uint32_t f, size_t extra) const {
    // A root such as "/" ends with the separator its first folder would bring.
    std::u16string_view root = m_rootPath;
    // The root itself keeps "/"; a folder below it gets "/a" and not "//a".
    if (f != 0 && f != kNone && !root.empty() && root.back() == u'/') root.remove_suffix(1);
    return JoinNames(f, root, extra);
}

std::u16string LiveTree::EntryPath(uint32_t f, std::u16string_view name) const {
    // The reserve covers the '/' and the name, so appending them does not reallocate.
    std::u16string path = FolderPath(f, 1 + name.size());
    AppendChild(path, {}, name);
    return path;
}

std::string LiveTree::RelativePath(uint32_t f) const {
    // Names are joined with no prefix, so they start with '/', which substr(1) drops: a/b for
    // folder b below a.
    if (f == 0 || f == kNone) return ".";
    const std::u16string names = JoinNames(f, {}, 0);
    return platform::WideToPath(std::u16string_view(names).substr(1));
}

std::vector<uint32_t> LiveTree::BreadthFirst() const {
    // order is also the queue. Dead children are skipped together with their subtrees, and a dead
    // root gives an empty list.
    std::vector<uint32_t> order;
    if (!alive(0)) return order;
    order.push_back(0);
    for (size_t i = 0; i < order.size(); ++i)
        for (uint32_t c = m_folders[order[i]].firstChild; c != kNone; c = m_folders[c].nextSibling)
            if (m_alive[c]) order.push_back(c);
    return order;
}

// Returns an existing table as it is. A new one is filled from the image copy when the folder has
// a record there, and each linked child folder is then matched to its entry by name. A folder with
// no image record gets an empty table, as AddFolder gives its new folders.
LiveTree::Table& LiveTree::Materialize(uint32_t f) {
    std::unique_ptr<Table>& held = m_tables[f];
    if (held) return *held;
    held = std::make_unique<Table>();
    Table& table = *held;
    if (const uint32_t image = ImageOf(f); image != kNone) {
        FolderCopy copy;
        m_image.CopyFolder(image, copy);
        table.reserve(copy.size());
        for (size_t k = 0; k < copy.size(); ++k)
            table.emplace(std::u16string(copy.name(k)), Slot{copy.infos[k], kNone});
    }
    std::u16string name;
    for (uint32_t c = m_folders[f].firstChild; c != kNone; c = m_folders[c].nextSibling) {
        CopyName(c, name);
        const auto it = table.find(name);
        if (it != table.end()) it->second.folder = c;
    }
    return table;
}

// A plain scan of the sibling list, kNone when no child has the name.
uint32_t LiveTree::ChildByName(uint32_t f, std::u16string_view name) const {
    for (uint32_t c = m_folders[f].firstChild; c != kNone; c = m_folders[c].nextSibling)
        if (NameIs(c, name)) return c;
    return kNone;
}

bool LiveTree::Find(uint32_t f, std::u16string_view name, EntryInfo& info, uint32_t* child) {
    if (!alive(f)) return false;
    const Table* held = TableOf(f);
    const uint32_t image = ImageOf(f);
    // Only a folder without a table but with a record in the image is searched in place. A folder
    // whose context cannot be read counts as small and goes through the record reader as well.
    if (!held && image != kNone) {
        // A small folder is searched in place, under one guard.
        bool small = false, found = false;
        const bool read = m_image.Guarded([&] {
            BlockContext context;
            const uint8_t *first, *end;
            small = !m_image.Context(image, context, first, end) || context.bases.count <= kLinearFind;
            if (!small) return;
            static_assert(std::is_trivially_destructible_v<FolderRecords>);
            for (FolderRecords r(m_image, image); !found && r.Next();)
                if (name == r.name()) {
                    info = r.info();
                    found = true;
                }
        });
        // A broken guard gives not found, whatever the loop had set.
        if (!read) return false;
        if (small) {
            if (found && child) *child = info.isFolder() ? ChildByName(f, name) : kNone;
            return found;
        }
    }
    // Larger image folders go through the sorted hash lookups; a folder with neither a table nor a
    // record in the image gets an empty table below and finds nothing.
    if (!held && image != kNone) {
        RecordFields fields;
        if (!FindInImage(f, name, fields)) return false;
        info = fields.info();
        if (child) *child = info.isFolder() ? ChildByName(f, name) : kNone;
        return true;
    }
    const Table& table = held ? *held : Materialize(f);
    const auto it = table.find(name);
    if (it == table.end()) return false;
    info = it->second.info;
    if (child) *child = it->second.folder;
    return true;
}

// m_lookups keeps a few folders' sorted (name hash, record offset) pairs, so repeated lookups in
// one large folder cost a binary search. Names that share a hash are checked in turn by reading
// their records again.
bool LiveTree::FindInImage(uint32_t f, std::u16string_view name, RecordFields& fields) {
    const std::hash<std::u16string_view> hash;
    Lookup* lookup = nullptr;
    for (Lookup& l : m_lookups)
        if (l.folder == f) lookup = &l;
    const uint32_t image = ImageOf(f);
    if (!lookup) {
        // Slots are reused in turn: with k slots in use, the next new folder replaces the one
        // built k folders earlier.
        lookup = &m_lookups[m_nextLookup++ % std::size(m_lookups)];
        lookup->folder = f;
        lookup->byHash.clear();
        FolderCopy copy;
        m_image.CopyFolder(image, copy);
        lookup->byHash.reserve(copy.size());
        for (size_t k = 0; k < copy.size(); ++k)
            lookup->byHash.emplace_back(hash(copy.name(k)), copy.records[k]);
        std::sort(lookup->byHash.begin(), lookup->byHash.end());
    }
    const uint64_t key = hash(name);
    // The pair (key, 0) sorts before every pair with that key, so the search starts at the first
    // record with that hash.
    auto it =
        std::lower_bound(lookup->byHash.begin(), lookup->byHash.end(), std::pair<uint64_t, uint32_t>(key, 0));
    // The records of the name's hash, read again under the guard.
    BlockContext block;
    const uint8_t *start, *first, *end;
    char16_t text[kMaxNameUnits + 1];
    bool found = false;
    const bool read = m_image.Guarded([&] {
        if (!m_image.BlockOf(image, start, end) || !m_image.Context(image, block, first, end)) return;
        for (; it != lookup->byHash.end() && it->first == key; ++it) {
            // Read once already, but the bytes may have changed since.
            const uint8_t* record = start + it->second;
            // An offset outside the folder's records, or a record that no longer reads, marks the
            // image damaged and ends the search as not found.
            if (record < first || record >= end || !ReadRecord(record, end, block, fields)) {
                m_image.MarkDamaged();
                return;
            }
            fields.CopyName(text);
            if (name == std::u16string_view(text, fields.nameUnits)) {
                found = true;
                return;
            }
        }
    });
    return read && found;
}

void LiveTree::DropLookups() {
    // Swapping with an empty vector frees the memory. Rebase calls this because the offsets refer
    // to the image the tree was built on.
    for (Lookup& l : m_lookups) {
        l.folder = kNone;
        std::vector<std::pair<uint64_t, uint32_t>>().swap(l.byHash);
    }
}

void LiveTree::ForEach(uint32_t f,
                       const std::function<void(std::u16string_view, const EntryInfo&)>& visit) const {
    // Visits nothing for a dead folder or for one with neither a table nor a record in the image.
    if (!alive(f)) return;
    if (const Table* table = TableOf(f)) {
        for (const auto& [name, slot] : *table) visit(name, slot.info);
    } else if (ImageOf(f) != kNone) {
        // Copied out first: the visitor does what it likes between reads of the image.
        FolderCopy copy;
        m_image.CopyFolder(ImageOf(f), copy);
        for (size_t k = 0; k < copy.size(); ++k) visit(copy.name(k), copy.infos[k]);
    }
}

// The new folder takes the next number, after dead folders too, and starts with an empty table, so
// it never reads from the image. It is linked last among the parent's children, and its inode now
// names it in the index.
uint32_t LiveTree::AddFolder(uint32_t parent, std::u16string_view name, uint64_t inode) {
    const auto id = static_cast<uint32_t>(m_folders.size());
    m_folders.emplace_back();
    m_alive.push_back(true);
    Folder& f = m_folders.back();
    f.inode = inode;
    SetName(f, name);
    m_tables[id] = std::make_unique<Table>();
    LinkChild(parent, id);
    IndexInode(id);
    return id;
}

// Finds the predecessor by walking the parent's list. When the child was last, the cached last
// child becomes that predecessor, or kNone when it was the only child, so that LinkChild sets
// firstChild next time.
void LiveTree::Unlink(uint32_t child) {
    const uint32_t parent = m_folders[child].parent;
    if (parent == kNone) return;
    Folder& p = m_folders[parent];
    uint32_t before = kNone;
    for (uint32_t c = p.firstChild; c != kNone && c != child; c = m_folders[c].nextSibling) before = c;
    const uint32_t after = m_folders[child].nextSibling;
    if (before == kNone)
        p.firstChild = after;
    else
        m_folders[before].nextSibling = after;
    if (const auto last = m_lastChild.find(parent); last != m_lastChild.end() && last->second == child)
        last->second = before;
    m_folders[child].parent = kNone;
    m_folders[child].nextSibling = kNone;
}

// The same name with another inode counts as a new entry: the old one, with its subtree, goes to
// removed before the new one goes in. With the same inode only the info is replaced and the
// existing child folder is kept. Returns the entry's folder, or kNone; with descend false a new
// folder entry gets no child folder.
uint32_t LiveTree::Put(uint32_t f, std::u16string_view name, const EntryInfo& info, bool descend,
                       Removal& removed) {
    if (!alive(f)) return kNone;
    Table& table = Materialize(f);
    auto it = table.find(name);
    if (it != table.end() && it->second.info.inode != info.inode) {
        RemoveSlot(f, it, removed);
        it = table.end();
    }
    m_contentChanged = true;
    if (it != table.end()) {
        it->second.info = info;
        return it->second.folder;
    }
    // Entries of a table keep their place while entries are added, so the slot outlives AddFolder.
    Slot& slot = table.emplace(std::u16string(name), Slot{info, kNone}).first->second;
    if (descend && info.isFolder()) slot.folder = AddFolder(f, name, info.inode);
    return slot.folder;
}

// Nothing happens for a dead folder or a name that is not there.
void LiveTree::Remove(uint32_t f, std::u16string_view name, Removal& removed) {
    if (!alive(f)) return;
    Table& table = Materialize(f);
    const auto it = table.find(name);
    if (it != table.end()) RemoveSlot(f, it, removed);
}

// The path is taken before erasing because it needs the entry's name. The subtree is listed first,
// so children appear before the entry itself. The table is there because every caller has
// materialized it.
void LiveTree::RemoveSlot(uint32_t f, Table::iterator it, Removal& removed) {
    std::u16string path = EntryPath(f, it->first);
    if (it->second.folder != kNone) RemoveFolder(it->second.folder, path, removed);
    removed.entries.push_back({m_folders[f].inode, it->second.info, it->first, std::move(path)});
    TableOf(f)->erase(it);
    m_contentChanged = true;
}

void LiveTree::RemoveFolder(uint32_t f, const std::u16string& path, Removal& removed) {
    if (!alive(f)) return;
    // Children first, so a report reads as the files going before their folder.
    std::vector<std::pair<std::u16string, Slot>> entries;
    // Entries are copied out first, since the recursive removals change tables and links. Without
    // a table they come from the image, and ChildByName pairs the folder entries with their child
    // folders.
    if (const Table* table = TableOf(f)) {
        for (auto& [name, slot] : *table) entries.emplace_back(name, slot);
    } else {
        ForEach(f, [&](std::u16string_view name, const EntryInfo& info) {
            entries.emplace_back(std::u16string(name), Slot{info, kNone});
        });
        for (auto& [name, slot] : entries)
            if (slot.info.isFolder()) slot.folder = ChildByName(f, name);
    }
    const uint64_t inode = m_folders[f].inode;
    // Each entry is listed with this folder's inode as its parent.
    for (auto& [name, slot] : entries) {
        std::u16string childPath;
        AppendChild(childPath, path, name);
        if (slot.folder != kNone) RemoveFolder(slot.folder, childPath, removed);
        removed.entries.push_back({inode, slot.info, std::move(name), std::move(childPath)});
    }
    // Folders left without an entry (a stale child) go too.
    for (uint32_t c : Children(f)) {
        // By now the folders of the entries are unlinked, so Children yields only children that no
        // entry names.
        std::u16string childPath;
        AppendChild(childPath, path, folderName(c));
        RemoveFolder(c, childPath, removed);
    }
    // Unlinked, dead, table and cache dropped and unindexed; the number itself is never reused.
    Unlink(f);
    m_alive[f] = false;
    m_tables.erase(f);
    m_lastChild.erase(f);
    m_folders[f].firstChild = kNone;
    UnindexInode(f);
    removed.folders.push_back(inode);
}

// Counts f as within itself, so a folder moved into itself is also caught.
bool LiveTree::Within(uint32_t f, uint32_t ancestor) const {
    for (uint32_t p = f; p != kNone; p = m_folders[p].parent)
        if (p == ancestor) return true;
    return false;
}

// Takes the entry out without listing it in a Removal and keeps its folder alive and unlinked, so
// that Attach can link it again. valid stays false when the folder is dead or the name is missing.
LiveTree::Detached LiveTree::Detach(uint32_t f, std::u16string_view name) {
    Detached out;
    if (!alive(f)) return out;
    Table& table = Materialize(f);
    const auto it = table.find(name);
    if (it == table.end()) return out;
    out = Detached{true, it->second.info, it->second.folder};
    if (out.folder != kNone) Unlink(out.folder);
    table.erase(it);
    m_contentChanged = true;
    return out;
}

void LiveTree::Attach(uint32_t f, std::u16string_view name, const Detached& entry, const EntryInfo& info,
                      Removal& removed) {
    if (!entry.valid) return;
    // A folder that is kNone or dead is attached as a plain entry without a child folder.
    const bool folderOk = entry.folder != kNone && alive(entry.folder);
    // A target that is gone or lies inside the moved folder itself cannot take it: the
    // folder is dropped as if it had left the volume.
    if (!alive(f) || (folderOk && Within(f, entry.folder))) {
        // The folder's subtree is listed under the path it would have had at the target.
        if (folderOk) RemoveFolder(entry.folder, EntryPath(f, name), removed);
        return;
    }
    Table& table = Materialize(f);
    const auto it = table.find(name);
    // An entry already at the target name is replaced, and its subtree is listed as removed.
    if (it != table.end()) RemoveSlot(f, it, removed);
    table.emplace(std::u16string(name), Slot{info, folderOk ? entry.folder : kNone});
    if (folderOk) {
        // Unlink returns at once for a folder that Detach already unlinked, since its parent is
        // kNone.
        Unlink(entry.folder); // when it was not detached first
        SetName(m_folders[entry.folder], name);
        LinkChild(f, entry.folder);
    }
    m_contentChanged = true;
}

// Scans every live folder while nothing has changed, so the tree stays due for writing as long as
// any folder time is still recent.
bool LiveTree::NeedsWriting(uint64_t now) const {
    if (m_contentChanged || m_timesChanged) return true;
    for (size_t f = 0; f < m_folders.size(); ++f)
        if (m_alive[f] && m_folders[f].lastWriteTime + kRecentTicks > now) return true;
    return false;
}

Enumerated LiveTree::Enumerate(QhvLibCallback callback, void* context) const {
    // A dead root counts as whole with nothing sent.
    if (!alive(0)) return Enumerated::Whole;
    RecordFeed feed(callback, context);
    // Depth first, so only the current folder's path is kept (PathStack).
    PathStack path(m_rootPath);
    auto send = [&](uint32_t f) {
        const Folder& folder = m_folders[f];
        if (const Table* table = TableOf(f)) {
            // Folders without entries return before Publish, so their path is never published.
            if (table->empty()) return Enumerated::Whole;
            const char16_t* at = path.Publish();
            for (const auto& [name, slot] : *table)
                if (!feed.Send(folder.inode, slot.info, name, at)) return Enumerated::Stopped;
        } else if (ImageOf(f) != kNone) {
            const uint8_t *record, *end;
            BlockContext block;
            if (!m_image.Context(ImageOf(f), block, record, end)) return Enumerated::Damaged;
            block.folderInode = folder.inode;
            if (block.bases.count == 0) return Enumerated::Whole;
            const char16_t* at = path.Publish();
            FetchName(record, end, block);
            // Counts down the folder's records; FetchName prepares each record's name, and
            // feed.end() gives where the next record starts.
            for (uint32_t e = block.bases.count; e > 0; --e) {
                const Enumerated sent = feed.Send(record, end, block, at);
                if (sent == Enumerated::Damaged) m_image.MarkDamaged();
                if (sent != Enumerated::Whole) return sent;
                record = feed.end();
                if (e > 1) FetchName(record, end, block);
            }
        }
        return Enumerated::Whole;
    };
    // Each stack element holds a folder and the next child to visit; the root is sent before the
    // loop.
    std::vector<std::pair<uint32_t, uint32_t>> stack{{0, m_folders[0].firstChild}}; // folder, its next child
    std::u16string name;
    auto walk = [&] {
        if (const Enumerated sent = send(0); sent != Enumerated::Whole) return sent;
        while (!stack.empty()) {
            const uint32_t child = stack.back().second;
            if (child == kNone) {
                stack.pop_back();
                continue;
            }
            stack.back().second = m_folders[child].nextSibling;
            if (!m_alive[child]) continue;
            // The stack holds the parent's depth plus one, so the path is cut back to the parent's
            // names before the child's name goes on: below the root it is cut to no names.
            path.Truncate(stack.size() - 1);
            CopyName(child, name);
            path.Push(name);
            stack.emplace_back(child, m_folders[child].firstChild);
            if (const Enumerated sent = send(child); sent != Enumerated::Whole) return sent;
        }
        return Enumerated::Whole;
    };
    // One guard over the whole walk, as an enumeration of the image has: the feed, the path
    // and the stack live outside it, and grow between reads of the image.
    Enumerated outcome = Enumerated::Damaged;
    // outcome stays Damaged when the guard breaks off the walk.
    m_image.Guarded([&] { outcome = walk(); });
    return outcome;
}

std::unique_ptr<ScanResult> LiveTree::Export(uint64_t now, std::vector<uint32_t>* exported) const {
    auto result = std::make_unique<ScanResult>();
    if (exported) exported->clear();
    if (!alive(0)) return nullptr;
    // Depth first, each folder's children in the order of their records: the order of the
    // image laid out from the result, so its folders are the result's, one for one. A
    // folder is named by its record in its parent's block; one its parent holds no record
    // of cannot be named and goes with its subtree.
    std::vector<uint32_t> index(m_folders.size(), kNoParent);
    // Returns null for a dead root, a result that refuses another folder, a block it does not
    // take, or an image read that fails. exported lists tree numbers in the result's order, as
    // Rebase expects.
    std::vector<uint64_t> nameRecord(m_folders.size(), 0);
    std::vector<uint32_t> stack{0};
    std::unordered_map<uint64_t, uint32_t> imageChildren; // record offset in its image block -> folder
    std::vector<std::pair<uint32_t, uint32_t>> named;     // entry in the block, its folder
    FolderCopy copy;
    BlockWriter block;
    while (!stack.empty()) {
        const uint32_t f = stack.back();
        stack.pop_back();
        const Folder& folder = m_folders[f];
        const uint32_t i = result->AddDir();
        if (i == kNoParent) return nullptr;
        index[f] = i;
        if (exported) exported->push_back(f);
        ScanDir& d = result->dir(i);
        d.inode = folder.inode;
        // Recent times are stored as 0.
        d.lastWriteTime = folder.lastWriteTime + kRecentTicks > now ? 0 : folder.lastWriteTime;
        // The parent's result index is already set, because a folder is pushed only after its
        // parent has been taken off the stack.
        d.parent = f == 0 ? kNoParent : index[folder.parent];
        d.nameRecord = nameRecord[f];
        block.Begin();
        named.clear();
        if (const Table* table = TableOf(f)) {
            for (const auto& [name, slot] : *table) {
                const uint32_t at = block.Add(slot.info, name);
                // Only a folder still alive and linked under f is named here; a folder its entry
                // still names but that has moved elsewhere is skipped.
                if (slot.folder != kNone && alive(slot.folder) && m_folders[slot.folder].parent == f)
                    named.emplace_back(at, slot.folder);
            }
        } else if (ImageOf(f) != kNone) {
            // A file cut shorter under the reads gives no result: the image is damaged.
            imageChildren.clear();
            const bool read = m_image.Guarded([&] {
                // Collects the children whose image parent is f, keyed by their name record in f's
                // image block.
                for (uint32_t c = folder.firstChild; c != kNone; c = m_folders[c].nextSibling)
                    if (ImageOf(c) != kNone && m_image.dir(c).parent == f)
                        imageChildren.emplace(m_image.dir(c).nameRecord, c);
            });
            if (!read || !m_image.CopyFolder(f, copy)) return nullptr;
            for (size_t k = 0; k < copy.size(); ++k) {
                const uint32_t at = block.Add(copy.infos[k], copy.name(k));
                if (!copy.infos[k].isFolder()) continue;
                const auto child = imageChildren.find(copy.records[k]);
                if (child != imageChildren.end()) named.emplace_back(at, child->second);
            }
        }
        block.Finish();
        if (!result->SetBlock(d, block)) return nullptr;
        // Sorted by the entry's position and pushed in reverse, so the first entry's folder is
        // taken next: depth first, in record order. Each child's nameRecord is the offset of its
        // entry in the block just written.
        std::sort(named.begin(), named.end());
        for (auto it = named.rbegin(); it != named.rend(); ++it) {
            nameRecord[it->second] = block.offset(it->first);
            stack.push_back(it->second);
        }
    }
    result->rootInode = m_folders[0].inode;
    return result;
}

size_t LiveTree::HeldEntries() const {
    // The entries held in tables, which a write back lets go.
    size_t held = 0;
    for (const auto& [f, table] : m_tables) held += table->size();
    return held;
}

size_t LiveTree::memoryBytes() const {
    // Counts folders, alive bits, names and the inode index; tables and lookups are not counted.
    return m_folders.capacity() * sizeof(Folder) + m_alive.capacity() / 8 + m_names.capacity() +
           m_byInode.capacity() * sizeof(uint32_t);
}

uint64_t LiveTree::entryCount() const {
    return m_image.entryCount();
}

bool LiveTree::Rebase(const IndexImage& fresh, const std::vector<uint32_t>& exported) {
    // A count that differs rejects fresh without changing anything.
    if (fresh.dirCount() != exported.size()) return false;
    std::vector<uint32_t> renumbered(m_folders.size(), kNone);
    // fresh is a file too, which another process may cut shorter.
    bool same = true;
    const bool read = fresh.Guarded([&] {
        for (size_t i = 0; i < exported.size() && same; ++i) {
            const uint32_t f = exported[i];
            const uint32_t parent = f < m_folders.size() ? m_folders[f].parent : kNone;
            // Each exported folder must appear once, have the same inode as fresh's folder at the
            // same place, and have a parent that came earlier with the index fresh gives as
            // parent. For exported {0, 4, 2}, fresh's folder 1 must hold folder 4's inode and the
            // parent index of folder 4's parent.
            same = f < m_folders.size() && renumbered[f] == kNone &&
                   fresh.folderInode(i) == m_folders[f].inode &&
                   (i == 0 || (parent != kNone && renumbered[parent] == fresh.dir(i).parent));
            if (same) renumbered[f] = static_cast<uint32_t>(i);
        }
    });
    if (!read || !same) return false;
    // The new image's folders take its numbers; a folder it does not hold (its parent has
    // no record of it) keeps its entries in memory, read from the old image while it is
    // still there, and comes after them. Removed folders go.
    bool left = false;
    // Live folders that fresh does not hold are materialized first, while the old image can still
    // be read, and are numbered from exported.size on. Dead folders keep kNone and are dropped.
    uint32_t count = static_cast<uint32_t>(exported.size());
    for (uint32_t f = 0; f < m_folders.size(); ++f) {
        if (renumbered[f] != kNone || !m_alive[f]) continue;
        Materialize(f);
        renumbered[f] = count++;
        left = true;
    }
    const auto to = [&](uint32_t f) { return f == kNone ? kNone : renumbered[f]; };

    std::vector<Folder> folders(count);
    std::vector<uint8_t> names;
    names.reserve(m_names.size());
    names.push_back(0);
    std::unordered_map<uint32_t, std::unique_ptr<Table>> tables;
    for (uint32_t f = 0; f < m_folders.size(); ++f) {
        if (renumbered[f] == kNone) continue;
        const Folder& from = m_folders[f];
        Folder& folder = folders[renumbered[f]];
        folder.inode = from.inode;
        folder.lastWriteTime = from.lastWriteTime;
        const NameRef name = Name(f);
        folder.nameAt = static_cast<uint32_t>(names.size());
        // Copies the varint and the name bytes only, so encodings left behind by SetName are
        // dropped.
        names.insert(names.end(), m_names.begin() + from.nameAt,
                     m_names.begin() + (name.units - m_names.data() + name.bytes()));
        const auto held = m_tables.find(f);
        if (held == m_tables.end()) continue;
        if (renumbered[f] >= exported.size()) {
            // Folder numbers in the entries are renumbered too; dropped folders become kNone.
            for (auto& entry : *held->second) entry.second.folder = to(entry.second.folder);
            tables.emplace(renumbered[f], std::move(held->second));
        } else {
            // Tables of folders that fresh holds are not kept in the tree, and stay allocated
            // until FreeSetAside.
            m_setAside.push_back(std::move(held->second));
        }
    }
    std::vector<Folder> previous;
    previous.swap(m_folders);
    m_folders.swap(folders);
    names.shrink_to_fit();
    m_names.swap(names);
    m_tables.swap(tables);
    m_alive.assign(count, true);
    m_lastChild.clear();
    // Each folder's children in the order they had.
    for (uint32_t f = 0; f < previous.size(); ++f) {
        // previous is still indexed by the old numbers; children dropped by the renumbering are
        // skipped, and the others keep their order.
        if (renumbered[f] == kNone) continue;
        uint32_t last = kNone;
        for (uint32_t c = previous[f].firstChild; c != kNone; c = previous[c].nextSibling) {
            if (renumbered[c] == kNone) continue;
            Folder& child = m_folders[renumbered[c]];
            child.parent = renumbered[f];
            (last == kNone ? m_folders[renumbered[f]].firstChild : m_folders[last].nextSibling) =
                renumbered[c];
            last = renumbered[c];
        }
    }
    // Each inode keeps the folder it named.
    std::vector<uint32_t> byInode(m_byInode.size(), kNone);
    // The index keeps its size and is filled again through IndexInode, which recounts m_inodes.
    byInode.swap(m_byInode);
    m_inodes = 0;
    for (uint32_t g : byInode)
        if (g != kNone && renumbered[g] != kNone) IndexInode(renumbered[g]);
    m_imageFolders = static_cast<uint32_t>(exported.size());
    // Maps each old number to its new one, or kNone, until TakeRenumbering takes it.
    m_renumbered = std::move(renumbered);
    DropLookups();
    // Changes are still due only when folders that fresh does not hold keep entries in memory.
    m_contentChanged = left;
    m_timesChanged = false;
    return true;
}

std::vector<uint32_t> LiveTree::TakeRenumbering() {
    // Hands over the renumbering and leaves it empty, so a second call returns an empty vector.
    return std::exchange(m_renumbered, {});
}

void LiveTree::FreeSetAside() {
    // Frees the tables Rebase set aside.
    std::vector<std::unique_ptr<Table>>().swap(m_setAside);
}

} // namespace qhv
