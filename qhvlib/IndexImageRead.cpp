// Reading a checked index image: its folders, their records and whole enumerations.
#include "qhvlib/IndexImage.h"

#include "qhvlib/IndexImageInternal.h"
#include "qhvlib/MappedReads.h"
#include "qhvlib/PathStack.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/RecordPipe.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

namespace qhv {

bool IndexImage::BlockOf(size_t i, const uint8_t*& start, const uint8_t*& end) const {
    const uint64_t from = dir(i).blockOffset;
    const uint64_t to = i + 1 < m_dirCount ? dir(i + 1).blockOffset : m_head.blockBytes;
    if (from > to || to > m_head.blockBytes) {
        MarkDamaged();
        return false;
    }
    start = m_blocks + from;
    end = m_blocks + to;
    return true;
}

bool IndexImage::Context(size_t i, BlockContext& context, const uint8_t*& first, const uint8_t*& end) const {
    context = BlockContext();
    context.names = m_names;
    context.folderInode = dir(i).inode;
    const uint8_t* start;
    if (!BlockOf(i, start, end) || !CheckBlockHeader(start, end, context.bases, first)) {
        MarkDamaged();
        context.bases = BlockBases();
        first = end = nullptr;
        return false;
    }
    return true;
}

uint32_t IndexImage::entryCountOf(size_t i) const {
    BlockContext context;
    const uint8_t *first, *end;
    uint32_t count = 0;
    Guarded([&] { count = Context(i, context, first, end) ? context.bases.count : 0; });
    return count;
}

bool IndexImage::ParentOf(size_t i, uint32_t& parent) const {
    parent = dir(i).parent;
    if (i == 0 ? parent == kNoParent : parent < i) return true;
    MarkDamaged();
    return false;
}

bool IndexImage::FolderName(size_t i, RecordFields& name) const {
    name = RecordFields();
    name.name = m_names.names;
    if (i == 0) return true;
    const uint64_t at = dir(i).name;
    const uint8_t* const end = m_names.names + m_names.size;
    uint64_t shape = 0;
    const uint8_t* p = m_names.names + at;
    if (at >= m_names.size || !ReadVarintWithin(p, end, shape) || (shape >> 1) > kMaxNameUnits ||
        NameBytes(shape) > static_cast<uint64_t>(end - p)) {
        MarkDamaged();
        return false;
    }
    name.name = p;
    name.nameUnits = static_cast<uint32_t>(shape >> 1);
    name.wideName = shape & 1;
    return true;
}

std::u16string IndexImage::FolderName(size_t i) const {
    RecordFields f;
    FolderName(i, f);
    std::u16string name(f.nameUnits + 1, u'\0');
    f.CopyName(name.data());
    name.pop_back();
    return name;
}

namespace {

// Goes through the folders of a checked image in their (depth-first) order, keeping the
// path of the current one. Each step is false where the folder table no longer says what
// the check passed.
class FolderWalk {
public:
    explicit FolderWalk(const IndexImage& image) : m_image(image), m_path(image.rootPath()) {}

    // Enters folder i (in order): block receives its records' context, from first to end.
    bool Enter(size_t i, BlockContext& block, const uint8_t*& first, const uint8_t*& end) {
        uint32_t parent;
        if (!m_image.ParentOf(i, parent) || !m_image.Context(i, block, first, end)) return false;
        if (i == 0) {
            m_stack.assign(1, 0);
            return true;
        }
        while (!m_stack.empty() && m_stack.back() != parent) m_stack.pop_back();
        RecordFields name;
        if (m_stack.empty() || !m_image.FolderName(i, name)) {
            m_image.MarkDamaged();
            return false;
        }
        m_path.Truncate(m_stack.size() - 1);
        m_path.Push(name);
        m_stack.push_back(static_cast<uint32_t>(i));
        return true;
    }
    // Goes to where folder i's parent stands, so that Enter(i) comes next.
    bool StartAt(size_t i) {
        m_stack.clear();
        if (i == 0) return true;
        // Each parent comes before its child: the chain ends.
        uint32_t p;
        for (size_t at = i; at != 0; at = p) {
            if (!m_image.ParentOf(at, p)) return false;
            m_stack.push_back(p);
        }
        std::reverse(m_stack.begin(), m_stack.end());
        m_path.Truncate(0);
        RecordFields name;
        for (size_t k = 1; k < m_stack.size(); ++k) {
            if (!m_image.FolderName(m_stack[k], name)) return false;
            m_path.Push(name);
        }
        return true;
    }
    PathStack& path() { return m_path; }

private:
    const IndexImage& m_image;
    PathStack m_path;
    std::vector<uint32_t> m_stack; // the folders from the root to the current one
};

} // namespace

// The vectors live outside the guarded part and grow between reads of the image, never
// during one; after a cut they are emptied (what a cut-off loop had stored is not known).
bool IndexImage::CopyFolder(size_t i, FolderCopy& out) const {
    out.Clear();
    const uint8_t* start = nullptr;
    auto read = [&] {
        const uint8_t* end;
        if (!BlockOf(i, start, end)) return;
        for (FolderRecords r(*this, i); r.Next();) {
            const std::u16string_view name = r.name();
            out.infos.push_back(r.info());
            out.records.push_back(static_cast<uint32_t>(r.record() - start));
            out.names.insert(out.names.end(), name.begin(), name.end());
            out.nameEnds.push_back(static_cast<uint32_t>(out.names.size()));
        }
    };
    static_assert(std::is_trivially_destructible_v<FolderRecords>);
    if (!Guarded(read)) out.Clear();
    return !damaged();
}

bool IndexImage::ForEachFolder(const std::function<void(size_t, std::u16string_view)>& visit) const {
    FolderWalk walk(*this);
    BlockContext block;
    const uint8_t *first, *end;
    for (size_t i = 0; i < m_dirCount; ++i) {
        if (!walk.Enter(i, block, first, end)) return false;
        visit(i, walk.path().Publish());
    }
    return !damaged();
}

namespace {

// Asks for the line this many bytes on, which need not be memory of the process.
[[gnu::always_inline]] inline void FetchAhead(const void* p, size_t bytes) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + bytes));
}

} // namespace

// The records are read on threads of their own (RecordPipe), each taking every kReaders-th
// stretch of blocks, and reported on the caller's; without a thread to spare, both on the
// caller's.
Enumerated IndexImage::Enumerate(QhvLibCallback callback, void* context) const {
    RecordFeed feed(callback, context);
    const unsigned readers = m_head.blockBytes > kChunkBytes ? kReaders : 1;
    std::vector<std::unique_ptr<RecordPipe>> pipes;
    for (unsigned r = 0; r < readers; ++r) pipes.push_back(std::make_unique<RecordPipe>());
    std::vector<std::thread> threads;
    auto stop = [&] {
        for (auto& pipe : pipes) pipe->Close();
        for (auto& t : threads) t.join();
    };
    try {
        for (unsigned r = 0; r < readers; ++r)
            threads.emplace_back([this, pipe = pipes[r].get(), r, readers] { Read(*pipe, r, readers); });
    } catch (const std::system_error&) {
        stop();
        return EnumerateHere(feed);
    }
    // Each folder's path is copied out of its batch: the records of a folder then come with
    // one string however many batches they span, and the next folder's lies elsewhere.
    std::u16string paths[2];
    int turn = 0;
    const char16_t* folder = nullptr;
    Enumerated outcome = Enumerated::Whole;
    unsigned r = 0; // whose stretch comes next
    while (RecordPipe::Batch* batch = pipes[r]->Take()) {
        for (const RecordPipe::Batch::Entry& e : batch->entries()) {
            // Both lie in a row: asked for at a fixed distance, past the end as it may be.
            FetchAhead(&e, kAheadEntries * sizeof e);
            FetchAhead(e.record.name, kAheadNameUnits * sizeof(char16_t));
            if (e.folder.data()) {
                turn ^= 1;
                paths[turn].assign(e.folder);
                folder = paths[turn].c_str();
            }
            if (!feed.Deliver(e.record, folder)) {
                outcome = Enumerated::Stopped;
                break;
            }
        }
        const bool ends = batch->ends();
        if (batch->damaged() && outcome == Enumerated::Whole) outcome = Enumerated::Damaged;
        pipes[r]->Give(batch);
        if (outcome != Enumerated::Whole) break;
        if (ends) r = (r + 1) % readers;
    }
    stop();
    return Counted(feed, outcome);
}

// A folder table changed under the readers may split the blocks into stretches that skip
// or repeat folders: every record is read once only when their count is the image's.
Enumerated IndexImage::Counted(const RecordFeed& feed, Enumerated outcome) const {
    if (outcome != Enumerated::Whole || feed.delivered() == m_entryCount) return outcome;
    MarkDamaged();
    return Enumerated::Damaged;
}

size_t IndexImage::FirstOfStretch(uint64_t stretch) const {
    if (stretch == 0) return 0;
    const uint64_t offset = stretch * kChunkBytes;
    // A binary search: whatever the table says now, it reads within the table.
    size_t low = 0, high = m_dirCount;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (dir(middle).blockOffset < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// A file cut shorter under the readers faults where its pages went: the reading is then cut
// off and ends as at damage. Everything that outlives the cut lies outside the guarded
// reading (MappedReads.h); the batch being filled is shipped with the records it holds whole.
void IndexImage::Read(RecordPipe& pipe, unsigned reader, unsigned readers) const {
    FolderWalk walk(*this);
    BlockContext block;
    PageWindow window(*this, m_blocks, m_blocks + m_head.blockBytes);
    // Held from Fill to Ship, null otherwise.
    RecordPipe::Batch* volatile batch = nullptr;
    enum class End { Read, Closed, Damaged };
    End how = End::Damaged;
    auto read = [&]() -> End {
        for (uint64_t stretch = reader; stretch * kChunkBytes < std::max<uint64_t>(m_head.blockBytes, 1);
             stretch += readers) {
            const size_t first = FirstOfStretch(stretch), last = FirstOfStretch(stretch + 1);
            batch = pipe.Fill();
            if (!batch) return End::Closed;
            if (first < last && !walk.StartAt(first)) return End::Damaged;
            for (size_t i = first; i < last; ++i) {
                const uint8_t *record, *end;
                if (!walk.Enter(i, block, record, end) || !window.At(record)) return End::Damaged;
                if (block.bases.count == 0) continue;
                FetchName(record, end, block);
                for (uint32_t e = block.bases.count; e > 0; --e) {
                    if (batch->full()) {
                        pipe.Ship(batch);
                        batch = nullptr;
                        batch = pipe.Fill();
                        if (!batch) return End::Closed;
                    }
                    if (e == block.bases.count) batch->StartFolder(walk.path().current());
                    if (!batch->Add(record, end, block)) return End::Damaged;
                    record = batch->entries().back().record.fields.end;
                    if (e > 1) FetchName(record, end, block);
                }
            }
            // Every stretch ends with a batch of its own, empty as it may be.
            batch->SetEnds();
            pipe.Ship(batch);
            batch = nullptr;
        }
        return End::Read;
    };
    if (!ReadGuarded(m_base, m_head.fileSize, [&] { how = read(); })) {
        how = End::Damaged;
        if (RecordPipe::Batch* cut = batch) cut->DropUnfinished();
    }
    if (how == End::Closed) return;
    if (how == End::Damaged) {
        // Ends the reader's batches with one that says the image is damaged.
        MarkDamaged();
        RecordPipe::Batch* last = batch ? batch : pipe.Fill();
        if (!last) return;
        last->SetDamaged();
        pipe.Ship(last);
    }
    pipe.Finish();
}

// The same guard as the readers': the records read before a cut are reported, the pass
// ends as at damage.
Enumerated IndexImage::EnumerateHere(RecordFeed& feed) const {
    FolderWalk walk(*this);
    BlockContext block;
    PageWindow window(*this, m_blocks, m_blocks + m_head.blockBytes);
    Enumerated outcome = Enumerated::Damaged;
    auto read = [&]() -> Enumerated {
        for (size_t i = 0; i < m_dirCount; ++i) {
            const uint8_t *record, *end;
            if (!walk.Enter(i, block, record, end) || !window.At(record)) return Enumerated::Damaged;
            if (block.bases.count == 0) continue;
            const char16_t* folder = walk.path().Publish();
            FetchName(record, end, block);
            for (uint32_t e = block.bases.count; e > 0; --e) {
                const Enumerated sent = feed.Send(record, end, block, folder);
                if (sent != Enumerated::Whole) return sent;
                record = feed.end();
                if (e > 1) FetchName(record, end, block);
            }
        }
        return Counted(feed, Enumerated::Whole);
    };
    if (!ReadGuarded(m_base, m_head.fileSize, [&] { outcome = read(); })) outcome = Enumerated::Damaged;
    if (outcome == Enumerated::Damaged) MarkDamaged();
    return outcome;
}

} // namespace qhv
