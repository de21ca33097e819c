#include "qhvlib/IndexImage.h"

#include "qhvlib/Hash.h"
#include "qhvlib/PathStack.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/Scanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/uio.h>
#include <thread>

namespace qhv {

uint64_t MountHash(std::string_view mountPath) {
    return Hash64::Of(mountPath.data(), mountPath.size(), 0x51);
}

namespace {

constexpr uint64_t Align8(uint64_t n) {
    return (n + 7) & ~uint64_t(7);
}

const uint8_t kZeros[8] = {};
// The block of a folder that could not be listed: no records, every base 0.
const uint8_t kEmptyBlock[4] = {};

// Writes every byte of the vectors, whatever the kernel takes per call.
bool WriteVectors(int fd, iovec* v, size_t count) {
    while (count) {
        const ssize_t n = writev(fd, v, static_cast<int>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        auto done = static_cast<size_t>(n);
        while (count && done >= v->iov_len) {
            done -= v->iov_len;
            ++v;
            --count;
        }
        if (count) {
            v->iov_base = static_cast<char*>(v->iov_base) + done;
            v->iov_len -= done;
        }
    }
    return true;
}

size_t NameBytes(uint64_t shape) {
    return (shape & 1) ? size_t(shape >> 1) * 2 : size_t(shape >> 1);
}

// Every distinct name of a walk's records, counted. Open addressing; a slot holds the
// name's first occurrence, which the equal names are compared with.
class NameCounter {
public:
    struct Slot {
        uint64_t hash = 0;
        const uint8_t* bytes = nullptr; // null: free
        uint32_t shape = 0;
        uint32_t count = 0;
        uint64_t at = 0; // in the name table, when there
    };

    explicit NameCounter(uint64_t names) {
        size_t size = 1024;
        while (size < names + names / 2) size *= 2;
        m_slots.resize(size);
        m_mask = size - 1;
    }

    // The slot of a name, made on its first occurrence.
    uint32_t Add(const uint8_t* bytes, uint32_t shape) {
        const size_t length = NameBytes(shape);
        const uint64_t hash = Hash64::Of(bytes, length, shape);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (!s.bytes) {
                s = Slot{hash, bytes, shape, 1, 0};
                return static_cast<uint32_t>(i);
            }
            if (s.hash == hash && s.shape == shape && std::memcmp(s.bytes, bytes, length) == 0) {
                ++s.count;
                return static_cast<uint32_t>(i);
            }
        }
    }
    std::vector<Slot>& slots() { return m_slots; }

private:
    std::vector<Slot> m_slots;
    size_t m_mask;
};

} // namespace

// Folders depth first, each one's children in the order of their records, so that the
// blocks lie in the order an enumeration reads them.
void ImageLayout::Order() {
    const ScanResult& scan = *m_scan;
    const size_t n = scan.dirCount();
    std::vector<uint32_t> start(n + 1, 0), children(n > 0 ? n - 1 : 0);
    for (size_t i = 1; i < n; ++i) ++start[scan.dir(i).parent + 1];
    for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    {
        std::vector<uint32_t> at(start.begin(), start.end() - 1);
        for (size_t i = 1; i < n; ++i) children[at[scan.dir(i).parent]++] = static_cast<uint32_t>(i);
    }
    for (size_t p = 0; p < n; ++p)
        std::sort(children.begin() + start[p], children.begin() + start[p + 1],
                  [&](uint32_t a, uint32_t b) { return scan.dir(a).nameRecord < scan.dir(b).nameRecord; });
    m_order.clear();
    m_order.reserve(n);
    std::vector<std::pair<uint32_t, uint32_t>> stack{{0, start[0]}};
    m_order.push_back(0);
    while (!stack.empty()) {
        auto& [folder, next] = stack.back();
        if (next == start[folder + 1]) {
            stack.pop_back();
            continue;
        }
        const uint32_t child = children[next++];
        m_order.push_back(child);
        stack.emplace_back(child, start[child]);
    }
}

// A name used in several folders goes to the name table when that saves bytes; its records
// are then rewritten in place, naming it by its position (never longer than the name they
// held), and the folders named by those records follow their records.
void ImageLayout::MakeNameTable() {
    ScanResult& scan = *m_scan;
    const size_t n = scan.dirCount();
    NameCounter counter(scan.entryCount());
    std::vector<uint32_t> slotOf;
    slotOf.reserve(scan.entryCount());
    BlockContext block; // the walk's blocks hold every name in its record
    RecordFields f;
    for (size_t i = 0; i < n; ++i) {
        const ScanDir& d = scan.dir(i);
        if (!d.block) continue;
        const uint8_t* p = ReadBlockHeader(d.block, block.bases);
        for (uint32_t e = 0; e < block.bases.count; ++e) {
            ReadRecord(p, block, f);
            slotOf.push_back(counter.Add(f.name, f.nameUnits << 1 | (f.wideName ? 1 : 0)));
            p = f.end;
        }
    }

    // The most used first: their positions take the fewest bytes.
    std::vector<uint32_t> candidates;
    auto& slots = counter.slots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].bytes && slots[i].count > 1) candidates.push_back(static_cast<uint32_t>(i));
    std::sort(candidates.begin(), candidates.end(), [&](uint32_t a, uint32_t b) {
        return slots[a].count != slots[b].count ? slots[a].count > slots[b].count
                                                : slots[a].hash < slots[b].hash;
    });
    std::vector<bool> chosen(slots.size(), false);
    m_names.clear();
    uint64_t named = 0;
    for (uint32_t c : candidates) {
        NameCounter::Slot& s = slots[c];
        const size_t kept = VarintSize(s.shape) + NameBytes(s.shape);
        const size_t byPosition = VarintSize(m_names.size());
        // Each use must shrink (the rewrite works in place), and all uses pay the table's copy.
        if (byPosition >= kept || uint64_t(s.count) * (kept - byPosition) <= kept) continue;
        chosen[c] = true;
        s.at = m_names.size();
        m_names.resize(m_names.size() + kept);
        uint8_t* p = PutVarint(m_names.data() + s.at, s.shape);
        std::memcpy(p, s.bytes, NameBytes(s.shape));
        ++named;
    }
    m_header.nameCount = named;
    if (named == 0) return;

    // Children of each folder by the offset of their records, to follow them.
    std::vector<uint32_t> start(n + 1, 0), children(n > 0 ? n - 1 : 0);
    for (size_t i = 1; i < n; ++i) ++start[scan.dir(i).parent + 1];
    for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    {
        std::vector<uint32_t> at(start.begin(), start.end() - 1);
        for (size_t i = 1; i < n; ++i) children[at[scan.dir(i).parent]++] = static_cast<uint32_t>(i);
    }
    size_t record = 0;
    for (size_t i = 0; i < n; ++i) {
        ScanDir& d = scan.dir(i);
        if (!d.block) continue;
        auto first = children.begin() + start[i], last = children.begin() + start[i + 1];
        std::sort(first, last,
                  [&](uint32_t a, uint32_t b) { return scan.dir(a).nameRecord < scan.dir(b).nameRecord; });
        uint8_t* const base = d.block;
        const uint8_t* in = ReadBlockHeader(base, block.bases);
        uint8_t* out = const_cast<uint8_t*>(in);
        for (uint32_t e = 0; e < block.bases.count; ++e, ++record) {
            const auto from = static_cast<uint64_t>(in - base);
            for (; first != last && scan.dir(*first).nameRecord < from; ++first) {
            }
            for (; first != last && scan.dir(*first).nameRecord == from; ++first)
                scan.dir(*first).nameRecord = static_cast<uint64_t>(out - base);
            ReadRecord(in, block, f);
            const uint8_t* const end = f.end;
            if (chosen[slotOf[record]]) {
                const uint8_t* numbers = f.name + (f.wideName ? 2 * size_t(f.nameUnits) : f.nameUnits);
                *out = *in | kRecordNamed;
                out = PutVarint(out + 1, slots[slotOf[record]].at);
                std::memmove(out, numbers, static_cast<size_t>(end - numbers));
                out += end - numbers;
            } else {
                std::memmove(out, in, static_cast<size_t>(end - in));
                out += end - in;
            }
            in = end;
        }
        d.blockSize = static_cast<size_t>(out - base);
    }
}

bool ImageLayout::Make(ScanResult& scan, const VolumeIdentity& identity, uint64_t createdAt) {
    m_scan = &scan;
    const size_t dirCount = scan.dirCount();
    if (dirCount == 0 || dirCount >= kNoParent) return false;
    for (size_t i = 0; i < dirCount; ++i)
        if (scan.dir(i).blockSize > 0xFFFFFFFFu || (i != 0 && scan.dir(i).parent >= i)) return false;
    m_header = FileHeader{};
    Order();
    MakeNameTable();

    std::vector<uint32_t> place(dirCount);
    for (size_t k = 0; k < dirCount; ++k) place[m_order[k]] = static_cast<uint32_t>(k);
    m_dirs.assign(dirCount, DirRecord{});
    uint64_t offset = 0, entries = 0;
    for (size_t k = 0; k < dirCount; ++k) {
        const ScanDir& d = scan.dir(m_order[k]);
        DirRecord& r = m_dirs[k];
        r.blockOffset = offset;
        r.lastWriteTime = d.lastWriteTime;
        r.parent = k == 0 ? kNoParent : place[d.parent];
        r.nameRecord = k == 0 ? 0 : static_cast<uint32_t>(d.nameRecord);
        offset += d.block ? d.blockSize : sizeof kEmptyBlock;
        entries += d.block ? d.entryCount : 0;
    }

    FileHeader& h = m_header;
    std::memcpy(h.magic, kIndexMagic, sizeof h.magic);
    h.version = kIndexVersion;
    h.headerSize = sizeof(FileHeader);
    h.device = identity.device;
    h.rootInode = identity.rootInode;
    h.mountHash = identity.mountHash;
    h.dirCount = dirCount;
    h.entryCount = entries;
    h.nameOffset = sizeof(FileHeader) + dirCount * sizeof(DirRecord);
    h.nameBytes = m_names.size();
    h.blockOffset = h.nameOffset + h.nameBytes;
    h.blockBytes = offset;
    h.fileSize = Align8(h.blockOffset + offset);
    h.createdAt = createdAt;
    Hash64 body;
    ForEachPiece([&](const void* data, size_t size) { body.Update(data, size); });
    h.bodyHash = body.Finish();
    h.headerHash = Hash64::Of(&h, offsetof(FileHeader, headerHash));
    return true;
}

// The bytes after the header, in file order.
template <typename Fn> void ImageLayout::ForEachPiece(Fn&& fn) const {
    fn(m_dirs.data(), m_dirs.size() * sizeof(DirRecord));
    fn(m_names.data(), m_names.size());
    for (uint32_t i : m_order) {
        const ScanDir& d = m_scan->dir(i);
        if (d.block)
            fn(d.block, d.blockSize);
        else
            fn(kEmptyBlock, sizeof kEmptyBlock);
    }
    fn(kZeros, m_header.fileSize - m_header.blockOffset - m_header.blockBytes);
}

std::vector<uint64_t> ImageLayout::Assemble() const {
    std::vector<uint64_t> image(m_header.fileSize / 8);
    auto* out = reinterpret_cast<uint8_t*>(image.data());
    std::memcpy(out, &m_header, sizeof m_header);
    out += sizeof m_header;
    ForEachPiece([&](const void* data, size_t size) {
        if (size) std::memcpy(out, data, size);
        out += size;
    });
    return image;
}

bool ImageLayout::WriteTo(int fd) const {
    std::vector<iovec> batch;
    batch.reserve(IOV_MAX);
    bool ok = true;
    auto add = [&](const void* data, size_t size) {
        if (!ok || size == 0) return;
        // Blocks written one after another by one thread often lie side by side.
        if (!batch.empty() &&
            static_cast<const char*>(batch.back().iov_base) + batch.back().iov_len == data) {
            batch.back().iov_len += size;
            return;
        }
        if (batch.size() == IOV_MAX) {
            ok = WriteVectors(fd, batch.data(), batch.size());
            batch.clear();
        }
        batch.push_back(iovec{const_cast<void*>(data), size});
    };
    add(&m_header, sizeof m_header);
    ForEachPiece(add);
    return ok && WriteVectors(fd, batch.data(), batch.size());
}

bool IndexImage::Open(const void* data, size_t size, const VolumeIdentity* expected, Check check) {
    *this = IndexImage();
    if (!data || size < sizeof(FileHeader) || reinterpret_cast<uintptr_t>(data) % 8) return false;
    const auto* base = static_cast<const uint8_t*>(data);
    const auto& h = *reinterpret_cast<const FileHeader*>(base);
    if (std::memcmp(h.magic, kIndexMagic, sizeof h.magic) != 0 || h.version != kIndexVersion ||
        h.headerSize != sizeof(FileHeader) || h.fileSize != size ||
        h.headerHash != Hash64::Of(&h, offsetof(FileHeader, headerHash)))
        return false;
    if (expected && (h.device != expected->device || h.rootInode != expected->rootInode ||
                     h.mountHash != expected->mountHash))
        return false;
    // Section bounds, with every sum kept far from overflow.
    if (h.dirCount == 0 || h.dirCount >= kNoParent ||
        h.nameOffset != sizeof(FileHeader) + h.dirCount * sizeof(DirRecord) || h.nameOffset > size ||
        h.nameBytes > size - h.nameOffset || h.nameCount > h.nameBytes / 2 ||
        h.blockOffset != h.nameOffset + h.nameBytes || h.blockBytes > size - h.blockOffset ||
        h.fileSize != Align8(h.blockOffset + h.blockBytes))
        return false;
    m_header = &h;
    m_dirs = reinterpret_cast<const DirRecord*>(base + sizeof(FileHeader));
    m_blocks = base + h.blockOffset;
    m_dirCount = h.dirCount;
    m_entryCount = h.entryCount;
    m_names = NameTable{base + h.nameOffset, h.nameBytes, nullptr};
    if (check == Check::Everything) {
        // Where the names start, for the records' check only.
        std::vector<uint64_t> starts;
        if (!CheckNameTable(base + h.nameOffset, h.nameBytes, h.nameCount, starts, m_names) || !CheckBody()) {
            *this = IndexImage();
            return false;
        }
        m_names.starts = nullptr;
    }
    return true;
}

// The checksum and every record, the large parts side by side on several threads.
bool IndexImage::CheckBody() const {
    if (!CheckFolders()) return false;
    const auto* base = reinterpret_cast<const uint8_t*>(m_header);
    const uint64_t bodySize = m_header->fileSize - sizeof(FileHeader);
    auto hashOk = [&] { return m_header->bodyHash == Hash64::Of(base + sizeof(FileHeader), bodySize); };
    const uint64_t total = m_header->blockBytes;
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t parts = total < kParallelBytes ? 1 : std::min<size_t>(cores ? cores : 1, 8);

    // Ranges of folders holding about the same bytes each.
    std::vector<size_t> bounds{0};
    if (parts > 1)
        for (size_t i = 0; i < m_dirCount; ++i)
            if (m_dirs[i].blockOffset >= total / parts * bounds.size()) bounds.push_back(i);
    bounds.push_back(m_dirCount);
    std::atomic<bool> ok{true};
    std::atomic<uint64_t> entries{0};
    auto run = [&](size_t part) {
        if (!ok) return;
        if (part == 0) {
            if (!hashOk()) ok = false;
            return;
        }
        uint64_t counted = 0;
        if (!CheckBlocks(bounds[part - 1], bounds[part], counted)) ok = false;
        entries += counted;
    };
    std::vector<std::thread> threads;
    size_t part = 0;
    for (; parts > 1 && part + 1 < bounds.size(); ++part) {
        try {
            threads.emplace_back(run, part);
        } catch (const std::system_error&) {
            break;
        }
    }
    for (; part < bounds.size(); ++part) run(part);
    for (auto& t : threads) t.join();
    return ok && entries == m_header->entryCount;
}

// The folder table alone: blocks in folder order and not overlapping, each folder's parent
// the folder before it or one of that folder's ancestors.
bool IndexImage::CheckFolders() const {
    const uint64_t total = m_header->blockBytes;
    std::vector<uint32_t> ancestors; // of the folder before, from the root
    for (size_t i = 0; i < m_dirCount; ++i) {
        const DirRecord& d = m_dirs[i];
        const uint64_t end = i + 1 < m_dirCount ? m_dirs[i + 1].blockOffset : total;
        if (end > total || d.blockOffset > end) return false;
        if (i == 0) {
            if (d.blockOffset != 0 || d.parent != kNoParent || d.nameRecord != 0) return false;
        } else {
            while (!ancestors.empty() && ancestors.back() != d.parent) ancestors.pop_back();
            if (ancestors.empty()) return false;
        }
        ancestors.push_back(static_cast<uint32_t>(i));
    }
    return true;
}

// Every record of the folders [first, last) reads whole within its block, the records fill
// the block exactly, and each folder is named by a folder record of its parent's block, one
// of its own, siblings in the order of their records: an image that passes reads nothing
// outside itself, and each folder has the name and inode of its record.
bool IndexImage::CheckBlocks(size_t first, size_t last, uint64_t& entries) const {
    // Folders whose children may follow, each with the next of its records no child was
    // named by yet.
    struct Level {
        uint32_t folder;
        BlockContext block;
        const uint8_t* next;
        const uint8_t* end;
        uint32_t left; // records from next on
    };
    std::vector<Level> levels;
    auto open = [&](uint32_t folder, Level& level) {
        level.folder = folder;
        level.block.names = m_names;
        level.end = BlockEnd(folder);
        if (!CheckBlockHeader(block(folder), level.end, level.block.bases, level.next)) return false;
        level.left = level.block.bases.count;
        return true;
    };
    RecordFields f;
    for (size_t i = first; i < last; ++i) {
        Level own;
        if (!open(static_cast<uint32_t>(i), own)) return false;
        const uint8_t* p = own.next;
        for (uint32_t e = 0; e < own.left; ++e) {
            if (!CheckRecord(p, own.end, own.block, f)) return false;
            p = f.end;
        }
        if (p != own.end) return false;
        entries += own.left;
        if (i != 0) {
            const uint32_t parent = m_dirs[i].parent;
            while (!levels.empty() && levels.back().folder != parent) levels.pop_back();
            if (levels.empty()) {
                // The parent lies before this range: its records are gone through from the start.
                levels.emplace_back();
                if (!open(parent, levels.back())) return false;
            }
            Level& up = levels.back();
            const uint8_t* const named = block(parent) + m_dirs[i].nameRecord;
            for (;;) {
                if (up.left == 0 || !CheckRecord(up.next, up.end, up.block, f)) return false;
                const uint8_t* at = up.next;
                up.next = f.end;
                --up.left;
                if (at == named) break;
                if (at > named) return false;
            }
            if (!(f.attributes & kAttrDirectory)) return false;
        }
        levels.push_back(own);
    }
    return true;
}

BlockContext IndexImage::Context(size_t i, const uint8_t** first) const {
    BlockContext c;
    c.names = m_names;
    const uint8_t* p = ReadBlockHeader(block(i), c.bases);
    if (first) *first = p;
    c.folderInode = folderInode(i);
    return c;
}

uint32_t IndexImage::entryCountOf(size_t i) const {
    BlockBases bases;
    ReadBlockHeader(block(i), bases);
    return bases.count;
}

void IndexImage::OwnRecord(size_t i, RecordFields& f) const {
    const DirRecord& d = m_dirs[i];
    BlockContext parent;
    parent.names = m_names;
    ReadBlockHeader(block(d.parent), parent.bases);
    ReadRecord(block(d.parent) + d.nameRecord, parent, f);
}

uint64_t IndexImage::folderInode(size_t i) const {
    if (i == 0) return m_header->rootInode;
    RecordFields f;
    OwnRecord(i, f);
    return f.inode;
}

std::u16string IndexImage::FolderName(size_t i) const {
    if (i == 0) return {};
    RecordFields f;
    OwnRecord(i, f);
    std::u16string name(f.nameUnits + 1, u'\0');
    f.CopyName(name.data());
    name.pop_back();
    return name;
}

namespace {

// Goes through the folders of a checked image in their (depth-first) order, keeping the
// path of the current one.
class FolderWalk {
public:
    FolderWalk(const IndexImage& image) : m_image(image), m_path(image.rootPath()) {}

    // Enters folder i (in order); block: its records' context. Returns its first record.
    const uint8_t* Enter(size_t i, BlockContext& block) {
        block.names = m_image.names();
        const uint8_t* first = ReadBlockHeader(m_image.block(i), block.bases);
        if (i == 0) {
            m_stack.assign(1, Level{0, block.bases});
            block.folderInode = m_image.header()->rootInode;
            return first;
        }
        const uint32_t parent = m_image.dir(i).parent;
        while (m_stack.back().folder != parent) m_stack.pop_back();
        m_path.Truncate(m_stack.size() - 1);
        BlockContext up;
        up.bases = m_stack.back().bases;
        up.names = m_image.names();
        RecordFields own;
        ReadRecord(m_image.block(parent) + m_image.dir(i).nameRecord, up, own);
        m_path.Push(own);
        m_stack.push_back(Level{static_cast<uint32_t>(i), block.bases});
        block.folderInode = own.inode;
        return first;
    }
    PathStack& path() { return m_path; }

private:
    struct Level {
        uint32_t folder;
        BlockBases bases;
    };
    const IndexImage& m_image;
    PathStack m_path;
    std::vector<Level> m_stack;
};

} // namespace

void IndexImage::ForEachFolder(const std::function<void(size_t, std::u16string_view)>& visit) const {
    FolderWalk walk(*this);
    BlockContext block;
    for (size_t i = 0; i < m_dirCount; ++i) {
        walk.Enter(i, block);
        visit(i, walk.path().Publish());
    }
}

bool IndexImage::Enumerate(QhvLibCallback callback, void* context) const {
    RecordFeed feed(callback, context);
    FolderWalk walk(*this);
    BlockContext block;
    for (size_t i = 0; i < m_dirCount; ++i) {
        const uint8_t* record = walk.Enter(i, block);
        if (block.bases.count == 0) continue;
        const char16_t* folder = walk.path().Publish();
        FetchNames(record, block.bases.count, block);
        for (uint32_t e = block.bases.count; e > 0; --e) {
            if (!feed.Send(record, block, folder)) return false;
            record = feed.end();
        }
    }
    return true;
}

} // namespace qhv
