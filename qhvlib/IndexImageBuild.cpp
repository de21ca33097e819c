// Writing the index file: a walk's result laid out as an image (Format.h) and written.
#include "qhvlib/IndexImage.h"

#include "qhvlib/Hash.h"
#include "qhvlib/IndexImageInternal.h"
#include "qhvlib/Scanner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/uio.h>

namespace qhv {

uint64_t MountHash(std::string_view mountPath) {
    return Hash64::Of(mountPath.data(), mountPath.size(), 0x51);
}

namespace {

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

// Every distinct name of a walk's records, numbered in the order they first come and
// counted. Open addressing over the numbers, grown as names come; equal names are compared
// with the first occurrence.
class NameCounter {
public:
    struct Name {
        const uint8_t* bytes;
        uint32_t shape;
        uint32_t count;
    };

    // The number of a name.
    uint32_t Add(const uint8_t* bytes, uint32_t shape) {
        if (4 * (m_names.size() + 1) > 3 * m_table.size()) Grow();
        const size_t length = NameBytes(shape);
        for (size_t i = Hash64::Of(bytes, length, shape) & m_mask;; i = (i + 1) & m_mask) {
            if (m_table[i] == 0) {
                m_names.push_back(Name{bytes, shape, 1});
                m_table[i] = static_cast<uint32_t>(m_names.size());
                return m_table[i] - 1;
            }
            Name& n = m_names[m_table[i] - 1];
            if (n.shape == shape && std::memcmp(n.bytes, bytes, length) == 0) {
                ++n.count;
                return m_table[i] - 1;
            }
        }
    }
    const std::vector<Name>& names() const { return m_names; }

private:
    void Grow() {
        m_table.assign(std::max<size_t>(1024, 2 * m_table.size()), 0);
        m_mask = m_table.size() - 1;
        for (size_t k = 0; k < m_names.size(); ++k) {
            const Name& n = m_names[k];
            size_t i = Hash64::Of(n.bytes, NameBytes(n.shape), n.shape) & m_mask;
            while (m_table[i]) i = (i + 1) & m_mask;
            m_table[i] = static_cast<uint32_t>(k + 1);
        }
    }

    std::vector<uint32_t> m_table; // a name's number + 1; 0: free
    size_t m_mask = 0;
    std::vector<Name> m_names;
};

// The children of each folder of a walk's result, in the order of their records.
struct Children {
    std::vector<uint32_t> start; // of each folder's children in list, and the end
    std::vector<uint32_t> list;

    explicit Children(const ScanResult& scan) : start(scan.dirCount() + 1, 0), list(scan.dirCount() - 1) {
        const size_t n = scan.dirCount();
        for (size_t i = 1; i < n; ++i) ++start[scan.dir(i).parent + 1];
        for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
        std::vector<uint32_t> at(start.begin(), start.end() - 1);
        for (size_t i = 1; i < n; ++i) list[at[scan.dir(i).parent]++] = static_cast<uint32_t>(i);
        for (size_t p = 0; p < n; ++p)
            std::sort(list.begin() + start[p], list.begin() + start[p + 1], [&](uint32_t a, uint32_t b) {
                return scan.dir(a).nameRecord < scan.dir(b).nameRecord;
            });
    }
};

} // namespace

// Folders depth first, each one's children in the order of their records, so that the
// blocks lie in the order an enumeration reads them.
void ImageLayout::Order() {
    const Children children(*m_scan);
    m_order.clear();
    m_order.reserve(m_scan->dirCount());
    std::vector<std::pair<uint32_t, uint32_t>> stack{{0, children.start[0]}};
    m_order.push_back(0);
    while (!stack.empty()) {
        auto& [folder, next] = stack.back();
        if (next == children.start[folder + 1]) {
            stack.pop_back();
            continue;
        }
        const uint32_t child = children.list[next++];
        m_order.push_back(child);
        stack.emplace_back(child, children.start[child]);
    }
}

namespace {

// Calls fn(record, fields, child) for every record of the walk's block of folder i, child
// the folder the record names (or kNoParent). False when the block does not read whole.
template <typename Fn>
bool ForEachRecord(const ScanResult& scan, const Children& children, size_t i, Fn&& fn) {
    const ScanDir& d = scan.dir(i);
    if (!d.block) return true;
    const uint8_t* const end = d.block + d.blockSize;
    BlockContext block; // the walk's blocks hold every name in their records
    const uint8_t* p;
    if (!CheckBlockHeader(d.block, end, block.bases, p)) return false;
    auto next = children.list.begin() + children.start[i];
    const auto last = children.list.begin() + children.start[i + 1];
    RecordFields f;
    for (uint32_t e = 0; e < block.bases.count; ++e) {
        const auto at = static_cast<uint64_t>(p - d.block);
        while (next != last && scan.dir(*next).nameRecord < at) ++next;
        const uint32_t child = next != last && scan.dir(*next).nameRecord == at ? *next++ : kNoParent;
        if (!ReadRecord(p, end, block, f)) return false;
        fn(p, f, child);
        p = f.end;
    }
    return true;
}

// The names of every record of a walk, counted, and which of them name a folder.
struct NameUses {
    NameCounter counter;
    std::vector<uint32_t> nameOf; // of each record, in walk order
    std::vector<bool> folderName; // by name: a folder's

    bool Count(const ScanResult& scan, const Children& children) {
        nameOf.reserve(scan.entryCount());
        for (size_t i = 0; i < scan.dirCount(); ++i) {
            const bool read =
                ForEachRecord(scan, children, i, [&](const uint8_t*, const RecordFields& r, uint32_t child) {
                    const uint32_t name = counter.Add(r.name, r.nameUnits << 1 | (r.wideName ? 1 : 0));
                    nameOf.push_back(name);
                    if (folderName.size() <= name) folderName.resize(name + 1, false);
                    if (child != kNoParent) folderName[name] = true;
                });
            if (!read) return false;
        }
        folderName.resize(counter.names().size(), false);
        return true;
    }
};

// A name's place in the name table, or kInline for a name its records keep.
constexpr uint32_t kInline = 0xFFFFFFFFu;

// Fills the name table: every folder's name, and a name used in several folders when its
// uses save more than the table's copy costs; the most used first, as their positions take
// the fewest bytes. Gives each name's place; false when the table grows too large.
bool ChooseTableNames(const NameUses& uses, std::vector<uint8_t>& table, uint64_t& count,
                      std::vector<uint32_t>& place) {
    const auto& names = uses.counter.names();
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < names.size(); ++i)
        if (names[i].count > 1 || uses.folderName[i]) candidates.push_back(i);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](uint32_t a, uint32_t b) { return names[a].count > names[b].count; });
    place.assign(names.size(), kInline);
    table.clear();
    count = 0;
    for (uint32_t c : candidates) {
        const NameCounter::Name& name = names[c];
        const size_t kept = VarintSize(name.shape) + NameBytes(name.shape);
        const size_t byPlace = VarintSize(table.size());
        // All uses pay the table's copy; a folder's name is there anyway.
        if (!uses.folderName[c] && (byPlace >= kept || uint64_t(name.count) * (kept - byPlace) <= kept))
            continue;
        place[c] = static_cast<uint32_t>(table.size());
        table.resize(table.size() + kept);
        uint8_t* p = PutVarint(table.data() + place[c], name.shape);
        std::memcpy(p, name.bytes, NameBytes(name.shape));
        ++count;
        if (table.size() >= kInline) return false;
    }
    return true;
}

// Rewrites the records of the walk's blocks whose names went to the table to name them by
// position, in place unless the block grows; the folders named by those records follow
// their records (their name and the record's new offset). Blocks are rewritten in walk
// order, each once.
class BlockRewriter {
public:
    BlockRewriter(ScanResult& scan, const Children& children, const std::vector<uint32_t>& nameOf,
                  const std::vector<uint32_t>& place)
        : m_scan(scan), m_children(children), m_nameOf(nameOf), m_place(place) {}

    bool Rewrite(size_t i) {
        ScanDir& d = m_scan.dir(i);
        if (!d.block) return true;
        // A record grows by four bytes at most (a position of five bytes for a name of one).
        m_out.resize(d.blockSize + 4 * size_t(d.entryCount));
        uint8_t* out = m_out.data();
        BlockBases bases;
        const uint8_t* first;
        if (!CheckBlockHeader(d.block, d.block + d.blockSize, bases, first)) return false;
        out = std::copy(static_cast<const uint8_t*>(d.block), first, out);
        m_moved.clear();
        const bool read = ForEachRecord(
            m_scan, m_children, i, [&](const uint8_t* in, const RecordFields& r, uint32_t child) {
                const uint32_t at = m_place[m_nameOf[m_record++]];
                if (child != kNoParent) {
                    m_moved.emplace_back(child, static_cast<uint64_t>(out - m_out.data()));
                    m_scan.dir(child).name = at;
                }
                if (at != kInline) {
                    const uint8_t* numbers = r.name + (r.wideName ? 2 * size_t(r.nameUnits) : r.nameUnits);
                    *out = *in | kRecordNamed;
                    out = PutVarint(out + 1, at);
                    out = std::copy(numbers, r.end, out);
                } else {
                    out = std::copy(in, r.end, out);
                }
            });
        if (!read) return false;
        for (const auto& [child, at] : m_moved) m_scan.dir(child).nameRecord = at;
        return Keep(d, static_cast<size_t>(out - m_out.data()));
    }

private:
    // The rewritten block takes the old one's place, or arena memory when it grew.
    bool Keep(ScanDir& d, size_t size) {
        if (size <= d.blockSize) {
            std::memcpy(d.block, m_out.data(), size);
        } else {
            d.block = m_scan.arena().Keep(m_out.data(), size);
            if (!d.block) return false;
        }
        d.blockSize = size;
        return true;
    }

    ScanResult& m_scan;
    const Children& m_children;
    const std::vector<uint32_t>& m_nameOf;
    const std::vector<uint32_t>& m_place;
    size_t m_record = 0;
    std::vector<uint8_t> m_out;
    std::vector<std::pair<uint32_t, uint64_t>> m_moved; // child, its record's new offset
};

} // namespace

// A name used in several folders goes to the name table when that saves bytes, and so does
// every folder's name; their records are then rewritten to name them by position.
void ImageLayout::MakeNameTable() {
    const Children children(*m_scan);
    NameUses uses;
    std::vector<uint32_t> place;
    if (!uses.Count(*m_scan, children) || !ChooseTableNames(uses, m_names, m_header.nameCount, place)) {
        m_failed = true;
        return;
    }
    BlockRewriter rewriter(*m_scan, children, uses.nameOf, place);
    for (size_t i = 0; i < m_scan->dirCount() && !m_failed; ++i) m_failed = !rewriter.Rewrite(i);
}

bool ImageLayout::Make(ScanResult& scan, const VolumeIdentity& identity, uint64_t createdAt) {
    m_scan = &scan;
    m_failed = false;
    const size_t dirCount = scan.dirCount();
    if (dirCount == 0 || dirCount >= kNoParent) return false;
    for (size_t i = 0; i < dirCount; ++i)
        if (scan.dir(i).blockSize > 0xFFFFFFFFu || (i != 0 && scan.dir(i).parent >= i)) return false;
    m_header = FileHeader{};
    Order();
    MakeNameTable();
    if (m_failed || m_names.size() > 0xFFFFFFFFu) return false;

    std::vector<uint32_t> place(dirCount);
    for (size_t k = 0; k < dirCount; ++k) place[m_order[k]] = static_cast<uint32_t>(k);
    m_dirs.assign(dirCount, DirRecord{});
    uint64_t offset = 0, entries = 0;
    for (size_t k = 0; k < dirCount; ++k) {
        const ScanDir& d = scan.dir(m_order[k]);
        DirRecord& r = m_dirs[k];
        r.blockOffset = offset;
        r.lastWriteTime = d.lastWriteTime;
        r.inode = k == 0 ? scan.rootInode : d.inode;
        r.parent = k == 0 ? kNoParent : place[d.parent];
        r.nameRecord = k == 0 ? 0 : static_cast<uint32_t>(d.nameRecord);
        r.name = k == 0 ? 0 : d.name;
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
    Hash64 tables;
    tables.Update(m_dirs.data(), m_dirs.size() * sizeof(DirRecord));
    tables.Update(m_names.data(), m_names.size());
    // The blocks in chunks, as the check reads them.
    uint64_t sum = 0, chunk = 0, filled = 0;
    Hash64 piece(0);
    ForEachBlock([&](const uint8_t* data, size_t size) {
        while (size) {
            const size_t take = std::min<uint64_t>(size, kHashChunk - filled);
            piece.Update(data, take);
            data += take;
            size -= take;
            filled += take;
            if (filled == kHashChunk) {
                sum += piece.Finish();
                piece = Hash64(++chunk);
                filled = 0;
            }
        }
    });
    if (filled) sum += piece.Finish();
    h.bodyHash = BodyHash(tables.Finish(), sum);
    h.headerHash = Hash64::Of(&h, offsetof(FileHeader, headerHash));
    return true;
}

// The blocks in file order.
template <typename Fn> void ImageLayout::ForEachBlock(Fn&& fn) const {
    for (uint32_t i : m_order) {
        const ScanDir& d = m_scan->dir(i);
        if (d.block)
            fn(d.block, d.blockSize);
        else
            fn(kEmptyBlock, sizeof kEmptyBlock);
    }
}

// The bytes after the header, in file order.
template <typename Fn> void ImageLayout::ForEachPiece(Fn&& fn) const {
    fn(m_dirs.data(), m_dirs.size() * sizeof(DirRecord));
    fn(m_names.data(), m_names.size());
    ForEachBlock(fn);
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

} // namespace qhv
