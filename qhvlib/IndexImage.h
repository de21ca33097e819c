#pragma once

#include "qhvlib/Format.h"
#include "qhvlib/Record.h"
#include "qhvlib/qhvlib.h"

#include <cstdint>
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

// A checked, read-only view of an index image (a mapped file or memory).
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
    const FileHeader* header() const { return m_header; }
    const DirRecord& dir(size_t i) const { return m_dirs[i]; }
    const uint8_t* block(size_t i) const { return m_blocks + m_dirs[i].blockOffset; }
    const NameTable& names() const { return m_names; }
    // The records of folder i are read with this; first: its first record.
    BlockContext Context(size_t i, const uint8_t** first = nullptr) const;
    uint32_t entryCountOf(size_t i) const;
    uint64_t folderInode(size_t i) const { return m_dirs[i].inode; }
    // Folder i's name (the root has none), from the name table.
    void FolderName(size_t i, RecordFields& name) const;
    std::u16string FolderName(size_t i) const;

    // The volume's mount point, the start of every path.
    void SetRootPath(std::u16string_view rootPath) { m_rootPath = rootPath; }
    const std::u16string& rootPath() const { return m_rootPath; }
    // What an image's header must say of its body (FileHeader::bodyHash), computed on one
    // thread from the sections the header names; they must lie within the image.
    static uint64_t BodyHashOf(const FileHeader& header);

    // Every folder with its full path, in order (the path lives during the call).
    void ForEachFolder(const std::function<void(size_t dir, std::u16string_view path)>& visit) const;

    // Type 9 for every record on the caller's thread, asking type 3 now and then. False
    // when the caller asked to stop.
    bool Enumerate(QhvLibCallback callback, void* context) const;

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
    // own), each stretch's last batch marked.
    void Read(RecordPipe& pipe, unsigned reader, unsigned readers) const;
    // Reads and reports every record on the calling thread.
    bool EnumerateHere(RecordFeed& feed) const;

    bool CheckBody() const;
    bool CheckFolders() const;
    bool CheckBlocks(size_t first, size_t last, uint64_t& entries, uint64_t& sum) const;

    const uint8_t* BlockEnd(size_t i) const {
        return m_blocks + (i + 1 < m_dirCount ? m_dirs[i + 1].blockOffset : m_header->blockBytes);
    }

    const FileHeader* m_header = nullptr;
    const DirRecord* m_dirs = nullptr;
    const uint8_t* m_blocks = nullptr;
    NameTable m_names;
    Pages m_pages = Pages::Kept;
    size_t m_dirCount = 0;
    uint64_t m_entryCount = 0;
    std::u16string m_rootPath;
};

// The records of one folder of a checked image, in order.
class FolderRecords {
public:
    FolderRecords(const IndexImage& image, size_t dir) : m_context(image.Context(dir, &m_next)) {
        m_left = m_context.bases.count;
    }

    bool Next() {
        if (m_left == 0) return false;
        --m_left;
        m_record = m_next;
        ReadRecord(m_record, m_context, m_fields);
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
    const uint8_t* m_next = nullptr;
    BlockContext m_context;
    const uint8_t* m_record = nullptr;
    uint32_t m_left = 0;
    RecordFields m_fields;
    char16_t m_name[kMaxNameUnits + 1];
};

} // namespace qhv
