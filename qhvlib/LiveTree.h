#pragma once

#include "qhvlib/Format.h"
#include "qhvlib/Record.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/qhvlib.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qhv {

class IndexImage;
class ScanResult;

// A record handle made outside any image, read by the accessors as the image's own. Valid
// until the next Make.
class RecordBuffer {
public:
    const void* Make(uint64_t folderInode, const EntryInfo& info, std::u16string_view name) {
        Decode(folderInode, info, name, *m_record);
        return m_record.get();
    }

private:
    std::unique_ptr<NamedRecord> m_record = std::make_unique<NamedRecord>();
};

// Entries that left the tree, deepest first, for the report.
struct Removal {
    struct Entry {
        uint64_t folderInode;
        EntryInfo info;
        std::u16string name;
        std::u16string path;
    };
    std::vector<Entry> entries;
    std::vector<uint64_t> folders; // inodes of the folders among them
};

// The index as it is now: the image it was loaded from, with every folder that changed
// since copied out of the image and kept in memory. Not thread-safe; its owner locks.
// Every read of the image is guarded (IndexImage::Guarded): a file cut shorter under it
// marks the image damaged, as bytes changed under it do, and reads as an end there.
class LiveTree {
public:
    static constexpr uint32_t kNone = kNoParent;

    LiveTree(const IndexImage& image, std::u16string rootPath);
    ~LiveTree();
    LiveTree(const LiveTree&) = delete;
    LiveTree& operator=(const LiveTree&) = delete;

    // Folders. An id stays valid until Rebase renumbers the folders; a removed folder is no
    // longer alive.
    size_t folderCount() const { return m_folders.size(); }
    bool alive(uint32_t f) const { return f < m_folders.size() && m_alive[f]; }
    uint32_t FolderOf(uint64_t inode) const;
    uint64_t folderInode(uint32_t f) const { return m_folders[f].inode; }
    uint32_t parentOf(uint32_t f) const { return m_folders[f].parent; }
    // A copy: names are kept in fewer bytes than their units take.
    std::u16string folderName(uint32_t f) const;
    // The folder's modification time when its listing was last known to match the disk.
    uint64_t folderTime(uint32_t f) const { return m_folders[f].lastWriteTime; }
    void SetFolderTime(uint32_t f, uint64_t time);
    // extra: room to keep after the path for what the caller appends.
    std::u16string FolderPath(uint32_t f, size_t extra = 0) const;
    std::u16string EntryPath(uint32_t f, std::u16string_view name) const;
    // Bytes below the root ("." for the root itself).
    std::string RelativePath(uint32_t f) const;
    // Alive folders, each after its parent.
    std::vector<uint32_t> BreadthFirst() const;

    // Entries. child receives the entry's live folder (kNone when it has none).
    bool Find(uint32_t f, std::u16string_view name, EntryInfo& info, uint32_t* child = nullptr);
    void ForEach(uint32_t f, const std::function<void(std::u16string_view, const EntryInfo&)>& visit) const;

    // Adds or updates an entry; an entry of another inode under that name is removed
    // first. descend: a folder of this volume whose content the tree holds. Returns the
    // entry's live folder, or kNone.
    uint32_t Put(uint32_t f, std::u16string_view name, const EntryInfo& info, bool descend, Removal& removed);
    // Removes an entry and everything below it.
    void Remove(uint32_t f, std::u16string_view name, Removal& removed);
    // Takes an entry out to put it back elsewhere with Attach (a rename, perhaps one of a
    // chain or a swap, so every source is taken out before any target is put).
    struct Detached {
        bool valid = false;
        EntryInfo info;
        uint32_t folder = kNone;
    };
    Detached Detach(uint32_t f, std::u16string_view name);
    void Attach(uint32_t f, std::u16string_view name, const Detached& entry, const EntryInfo& info,
                Removal& removed);

    // Lets go of what searches kept to be quick next time.
    void DropLookups();

    // True once an entry changed (enumeration must then read the tree, not the image).
    bool contentChanged() const { return m_contentChanged; }
    // True when the index file no longer says what the tree knows.
    bool NeedsWriting(uint64_t now) const;

    // Type 9 for every record, as IndexImage::Enumerate does.
    Enumerated Enumerate(QhvLibCallback callback, void* context) const;
    // The tree as a walk's result, to be laid out as an image. A folder time within two
    // seconds of now is stored as 0: a later change could carry the same time stamp.
    // exported, when given, receives the folder of each of the result's folders in order.
    std::unique_ptr<ScanResult> Export(uint64_t now, std::vector<uint32_t>* exported = nullptr) const;

    // Entries copied out of the image and kept in memory, and all entries (about).
    size_t HeldEntries() const;
    // What the folders, their names and the inode table take (not the entries held).
    size_t memoryBytes() const;
    uint64_t entryCount() const;
    // Takes fresh, laid out from Export's result, as the image its folders' entries are read
    // from, and puts the entries held in memory aside. Called while the old image is still
    // valid; the caller puts fresh in its place when this returns true. False (nothing
    // changed) when fresh does not hold the exported folders in order. The folders are
    // numbered anew, those of fresh as fresh numbers them.
    bool Rebase(const IndexImage& fresh, const std::vector<uint32_t>& exported);
    // The new id of each old one (kNone: removed) after the last Rebase; empty when none
    // came since the last call.
    std::vector<uint32_t> TakeRenumbering();
    // Frees what Rebase put aside (hundreds of megabytes take a while), where no lock is
    // held; nothing else reads it.
    void FreeSetAside();

private:
    struct Slot {
        EntryInfo info;
        uint32_t folder = kNone;
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    };
    using Table = std::unordered_map<std::u16string, Slot, NameHash, std::equal_to<>>;
    // Every folder of the volume has one, so it holds no memory of its own: its name lies
    // in m_names, its children are linked in the order they were added; whether it is alive,
    // and its entries once they are no longer the image's, are kept beside it (m_alive,
    // m_tables).
    struct Folder {
        uint64_t inode = 0;
        uint64_t lastWriteTime = 0;
        uint32_t parent = kNone;
        uint32_t nameAt = 0; // byte of m_names where its name starts (0: the empty name)
        uint32_t firstChild = kNone;
        uint32_t nextSibling = kNone;
    };
    static_assert(sizeof(Folder) == 32);
    // A name of m_names: a varint (units << 1 | wide), then its units, one byte each when
    // every unit is below 0x100, else two (as the image keeps names). Any sequence of units
    // is kept as it is, whether or not it is valid UTF-16.
    struct NameRef {
        const uint8_t* units;
        uint32_t count;
        bool wide;
        char16_t operator[](size_t i) const {
            return wide ? char16_t(units[2 * i] | units[2 * i + 1] << 8) : char16_t(units[i]);
        }
        size_t bytes() const { return wide ? 2 * size_t(count) : count; }
    };

    // A large folder still read from the image is searched through the sorted hashes of
    // its names, kept for the last few folders searched: a comparison asks for the names
    // of one folder after another, and copying each folder into a table of its own would
    // keep the whole index in memory for good.
    struct Lookup {
        uint32_t folder = kNone;
        std::vector<std::pair<uint64_t, uint32_t>> byHash; // name hash, record offset in the block
    };
    bool FindInImage(uint32_t f, std::u16string_view name, RecordFields& fields);

    // The image folder while its entries are the image's: folders of the image keep their
    // numbers, those added later come after them.
    uint32_t ImageOf(uint32_t f) const { return f < m_imageFolders ? f : kNone; }
    NameRef Name(uint32_t f) const;
    bool NameIs(uint32_t f, std::u16string_view name) const;
    // Writes f's name into out (replacing what it held).
    void CopyName(uint32_t f, std::u16string& out) const;
    void SetName(Folder& f, std::u16string_view name);
    Table* TableOf(uint32_t f) const;
    void LinkChild(uint32_t parent, uint32_t child);
    std::vector<uint32_t> Children(uint32_t f) const;
    // The folder of each inode, by open addressing (kNone: a free slot).
    size_t InodeSlot(uint64_t inode) const;
    void IndexInode(uint32_t f);
    void UnindexInode(uint32_t f);

    std::u16string JoinNames(uint32_t f, std::u16string_view prefix, size_t extra) const;
    Table& Materialize(uint32_t f);
    uint32_t ChildByName(uint32_t f, std::u16string_view name) const;
    uint32_t AddFolder(uint32_t parent, std::u16string_view name, uint64_t inode);
    void Unlink(uint32_t child);
    void RemoveSlot(uint32_t f, Table::iterator it, Removal& removed);
    void RemoveFolder(uint32_t f, const std::u16string& path, Removal& removed);
    bool Within(uint32_t f, uint32_t ancestor) const;

    const IndexImage& m_image;
    std::u16string m_rootPath;
    uint32_t m_imageFolders;
    std::vector<Folder> m_folders;
    std::vector<bool> m_alive;
    std::vector<uint8_t> m_names; // folder names back to back (a renamed folder's old one stays)
    // The entries of each folder whose entries are no longer the image's.
    std::unordered_map<uint32_t, std::unique_ptr<Table>> m_tables;
    // The last child of folders given a child since the tree was built or rebased, so a
    // burst of new folders in one place does not walk their siblings each time.
    std::unordered_map<uint32_t, uint32_t> m_lastChild;
    std::vector<uint32_t> m_byInode;
    size_t m_inodes = 0; // used slots of m_byInode
    Lookup m_lookups[4];
    size_t m_nextLookup = 0;
    bool m_contentChanged = false;
    bool m_timesChanged = false;
    std::vector<uint32_t> m_renumbered;
    std::vector<std::unique_ptr<Table>> m_setAside;
};

} // namespace qhv
