#pragma once

#include "qhvlib/Format.h"
#include "qhvlib/MappedReads.h"
#include "qhvlib/Record.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/qhvlib.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qhv {

class RecordFeed;
class RecordPipe;
class ScanResult;

// What an index belongs to; an index of another volume is foreign.
struct VolumeIdentity {
    uint64_t device = 0;
    uint64_t rootInode = 0;
    uint64_t mountHash = 0;
};

uint64_t MountHash(std::string_view mountPath);

// The index format laid over a walk's result: its folders put in depth-first order, every
// folder's name and the names used in many folders moved to the name table (the walk's
// blocks are rewritten to name them by position), the header and the tables made here; the
// blocks stay where the walk wrote them.
class ImageLayout {
public:
    // False when the result does not fit the format.
    bool Make(ScanResult& scan, const VolumeIdentity& identity, uint64_t createdAt);
    uint64_t fileSize() const { return m_header.fileSize; }
    // The whole image in memory; empty when it could not be made.
    std::vector<uint64_t> Assemble() const;
    // Writes the image at the file's current position; false on any error.
    bool WriteTo(int fd) const;

private:
    template <typename Fn> void ForEachPiece(Fn&& fn) const;
    template <typename Fn> void ForEachBlock(Fn&& fn) const;
    void Order();
    void MakeNameTable();

    ScanResult* m_scan = nullptr;
    FileHeader m_header{};
    std::vector<uint32_t> m_order; // the walk's folder at each place of the image
    std::vector<DirRecord> m_dirs;
    std::vector<uint8_t> m_names; // the name table
    bool m_failed = false;        // no memory was left
};

// One folder's records copied out of an image, for a reader that holds them for long or
// reads them between its other work.
struct FolderCopy {
    std::vector<EntryInfo> infos;
    std::vector<uint32_t> records;  // each record's offset in the folder's block
    std::vector<uint32_t> nameEnds; // where each name ends in names
    std::vector<char16_t> names;

    size_t size() const { return infos.size(); }
    std::u16string_view name(size_t k) const {
        const uint32_t from = k == 0 ? 0 : nameEnds[k - 1];
        return {names.data() + from, nameEnds[k] - from};
    }
    void Clear() {
        infos.clear();
        records.clear();
        nameEnds.clear();
        names.clear();
    }
};

// A checked, read-only view of an index image (a mapped file or memory).
//
// Another process of the user may rewrite the mapped file after the check (it is the
// user's file): whatever the bytes say then, nothing is read outside the block or the
// table a read belongs to, and a reader that finds them no longer as checked marks the
// image damaged and stops. A file cut shorter than its mapping faults where its pages went:
// the check, an enumeration and CopyFolder read under a guard (MappedReads.h) that then
// ends them as at damage; a reader of the members below guards its own reads. The owner
// compares the file with the one it mapped before and after each pass (Index.h).
class IndexImage {
public:
    enum class Check { Everything, Layout };
    // Streamed: the image is a mapping of its file whose pages a pass through it maps in
    // ahead and lets go of behind (they are read again from the page cache when needed), so
    // a large index is never resident whole. Kept: memory of the process, or a mapping left
    // as it is.
    enum class Pages { Kept, Streamed };
    // Checks the image before anything reads it: a truncated, foreign or damaged image
    // gives false. expected, when given, must match the image's volume. Layout checks the
    // header and the sections only, for an image this process has just made.
    bool Open(const void* data, size_t size, const VolumeIdentity* expected, Check check = Check::Everything,
              Pages pages = Pages::Kept);

    size_t dirCount() const { return m_dirCount; }
    uint64_t entryCount() const { return m_entryCount; }
    // As the check read it (zeros before an image is open).
    const FileHeader* header() const { return &m_head; }
    // Folder i as the table says now, read once: what places a read is tested by the
    // members below.
    DirRecord dir(size_t i) const {
        DirRecord d;
        std::memcpy(&d, m_dirs + i, sizeof d);
        return d;
    }
    const NameTable& names() const { return m_names; }
    // Folder i's block: false when the table no longer places it within the blocks.
    bool BlockOf(size_t i, const uint8_t*& start, const uint8_t*& end) const;
    // The records of folder i are read with context, from first to end (its block's end).
    bool Context(size_t i, BlockContext& context, const uint8_t*& first, const uint8_t*& end) const;
    // 0 for a damaged block or a cut of the file (read under the guard).
    uint32_t entryCountOf(size_t i) const;
    uint64_t folderInode(size_t i) const { return dir(i).inode; }
    // Folder i's parent (kNoParent for the root): false unless it comes before the folder.
    bool ParentOf(size_t i, uint32_t& parent) const;
    // Folder i's name (the root has none), from the name table; false when the table no
    // longer holds a name there.
    bool FolderName(size_t i, RecordFields& name) const;
    std::u16string FolderName(size_t i) const;

    // Every false above and every reader that finds the bytes no longer as checked marks
    // the image damaged: the owner then reads it no more. A copy takes the mark as it stands.
    void MarkDamaged() const { m_damaged.Set(); }
    bool damaged() const { return m_damaged.set(); }

    // The volume's mount point, the start of every path.
    void SetRootPath(std::u16string_view rootPath) { m_rootPath = rootPath; }
    const std::u16string& rootPath() const { return m_rootPath; }
    // What an image's header must say of its body (FileHeader::bodyHash), computed on one
    // thread from the sections the header names; they must lie within the image.
    static uint64_t BodyHashOf(const FileHeader& header);

    // Every folder with its full path, in order (the path lives during the call). False
    // when the image proved damaged.
    bool ForEachFolder(const std::function<void(size_t dir, std::u16string_view path)>& visit) const;

    // Type 9 for every record on the caller's thread, asking type 3 now and then.
    Enumerated Enumerate(QhvLibCallback callback, void* context) const;

    // Runs read under the guard of MappedReads.h over this image: false, with the image
    // marked damaged, when the file was cut shorter under it.
    template <typename Fn> bool Guarded(Fn&& read) const {
        if (ReadGuarded(m_base, m_head.fileSize, read)) return true;
        MarkDamaged();
        return false;
    }
    // Folder i's records copied out (out is emptied first), read under the guard: false,
    // with the image marked damaged, at damage (out then holds the records before it) or a
    // cut of the file (out then holds none).
    bool CopyFolder(size_t i, FolderCopy& out) const;

    // Tests: called on a checking thread as it takes each range of folders to check.
    static inline std::function<void(size_t range)> onCheckRange;

private:
    // Images this large are checked on several threads.
    static constexpr uint64_t kParallelBytes = 4 << 20;
    class PageWindow;

    // Enumeration reads the blocks in stretches of about this many bytes (about a thousand
    // records), every kReaders-th stretch on one of kReaders threads.
    static constexpr uint64_t kChunkBytes = 32 << 10;
    static constexpr unsigned kReaders = 3;
    // The reporting thread asks for the entries and the names this far ahead of the one it
    // hands out: they were written on another processor.
    static constexpr size_t kAheadEntries = 12;
    static constexpr size_t kAheadNameUnits = 192;
    // The first folder whose block starts in the stretch (dirCount when none does).
    size_t FirstOfStretch(uint64_t stretch) const;
    // Reads the records of every stretch of this reader into the pipe (on a thread of its
    // own), each stretch's last batch marked, and a batch that ends at damage.
    void Read(RecordPipe& pipe, unsigned reader, unsigned readers) const;
    // Reads and reports every record on the calling thread.
    Enumerated EnumerateHere(RecordFeed& feed) const;
    // Damaged for a whole enumeration that did not report every record once.
    Enumerated Counted(const RecordFeed& feed, Enumerated outcome) const;

    // What a check thread works in, kept outside its guarded reads.
    struct CheckMemory;
    bool CheckBody() const;
    bool CheckFolders(std::vector<uint32_t>& ancestors) const;
    // The folders [first, last), whose blocks and the checksum chunks starting in them lie
    // in the bytes [from, to) of the blocks.
    bool CheckBlocks(size_t first, size_t last, uint64_t from, uint64_t to, CheckMemory& memory,
                     PageWindow& window, uint64_t& entries, uint64_t& sum) const;

    // An atomic flag that copies as its value.
    class Mark {
    public:
        Mark() = default;
        Mark(const Mark& other) : m_set(other.set()) {}
        Mark& operator=(const Mark& other) {
            m_set.store(other.set(), std::memory_order_relaxed);
            return *this;
        }
        void Set() const { m_set.store(true, std::memory_order_relaxed); }
        bool set() const { return m_set.load(std::memory_order_relaxed); }

    private:
        mutable std::atomic<bool> m_set{false};
    };

    FileHeader m_head{};
    const uint8_t* m_base = nullptr;
    const DirRecord* m_dirs = nullptr;
    const uint8_t* m_blocks = nullptr;
    NameTable m_names;
    Pages m_pages = Pages::Kept;
    size_t m_dirCount = 0;
    uint64_t m_entryCount = 0;
    std::u16string m_rootPath;
    Mark m_damaged;
};

// The records of one folder of a checked image, in order; at damage they end there and
// the image is marked.
class FolderRecords {
public:
    FolderRecords(const IndexImage& image, size_t dir) : m_image(image) {
        if (image.Context(dir, m_context, m_next, m_end)) m_left = m_context.bases.count;
    }

    bool Next() {
        if (m_left == 0) return false;
        --m_left;
        m_record = m_next;
        if (!ReadRecord(m_record, m_end, m_context, m_fields)) {
            m_image.MarkDamaged();
            m_left = 0;
            return false;
        }
        m_next = m_fields.end;
        return true;
    }
    const uint8_t* record() const { return m_record; }
    const RecordFields& fields() const { return m_fields; }
    const BlockContext& context() const { return m_context; }
    EntryInfo info() const { return m_fields.info(); }
    // Valid until the next call.
    std::u16string_view name() {
        m_fields.CopyName(m_name);
        return {m_name, m_fields.nameUnits};
    }

private:
    const IndexImage& m_image;
    const uint8_t* m_next = nullptr;
    const uint8_t* m_end = nullptr;
    BlockContext m_context;
    const uint8_t* m_record = nullptr;
    uint32_t m_left = 0;
    RecordFields m_fields;
    char16_t m_name[kMaxNameUnits + 1];
};

} // namespace qhv
