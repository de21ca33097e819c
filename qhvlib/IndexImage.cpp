#include "qhvlib/IndexImage.h"

#include "qhvlib/Hash.h"
#include "qhvlib/PathStack.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/RecordPipe.h"
#include "qhvlib/Scanner.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/mman.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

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

uint64_t BodyHash(uint64_t tables, uint64_t blocks) {
    const uint64_t both[2] = {tables, blocks};
    return Hash64::Of(both, sizeof both);
}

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

// A name used in several folders goes to the name table when that saves bytes, and so does
// every folder's name; their records are then rewritten to name them by position, in place
// unless the record grows (a short folder name far into the table), and the folders named
// by those records follow their records.
void ImageLayout::MakeNameTable() {
    ScanResult& scan = *m_scan;
    const size_t n = scan.dirCount();
    const Children children(scan);
    // Calls fn(record, fields, child) for every record of the walk's block of folder i, child
    // the folder the record names (or kNoParent).
    BlockContext block; // the walk's blocks hold every name in their records
    RecordFields f;
    auto forEachRecord = [&](size_t i, auto&& fn) {
        const ScanDir& d = scan.dir(i);
        if (!d.block) return;
        const uint8_t* const end = d.block + d.blockSize;
        const uint8_t* p;
        if (!CheckBlockHeader(d.block, end, block.bases, p)) {
            m_failed = true;
            return;
        }
        auto next = children.list.begin() + children.start[i];
        const auto last = children.list.begin() + children.start[i + 1];
        for (uint32_t e = 0; e < block.bases.count; ++e) {
            const auto at = static_cast<uint64_t>(p - d.block);
            while (next != last && scan.dir(*next).nameRecord < at) ++next;
            const uint32_t child = next != last && scan.dir(*next).nameRecord == at ? *next++ : kNoParent;
            if (!ReadRecord(p, end, block, f)) {
                m_failed = true;
                return;
            }
            fn(p, f, child);
            p = f.end;
        }
    };

    NameCounter counter;
    std::vector<uint32_t> nameOf; // of each record, in walk order
    nameOf.reserve(scan.entryCount());
    std::vector<bool> folderName; // by name: a folder's
    for (size_t i = 0; i < n; ++i) {
        forEachRecord(i, [&](const uint8_t*, const RecordFields& r, uint32_t child) {
            const uint32_t name = counter.Add(r.name, r.nameUnits << 1 | (r.wideName ? 1 : 0));
            nameOf.push_back(name);
            if (folderName.size() <= name) folderName.resize(name + 1, false);
            if (child != kNoParent) folderName[name] = true;
        });
    }
    if (m_failed) return;
    const auto& names = counter.names();
    folderName.resize(names.size(), false);

    // The most used first: their positions take the fewest bytes.
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < names.size(); ++i)
        if (names[i].count > 1 || folderName[i]) candidates.push_back(i);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](uint32_t a, uint32_t b) { return names[a].count > names[b].count; });
    constexpr uint32_t kInline = 0xFFFFFFFFu;
    std::vector<uint32_t> place(names.size(), kInline); // in the table
    m_names.clear();
    uint64_t named = 0;
    for (uint32_t c : candidates) {
        const NameCounter::Name& name = names[c];
        const size_t kept = VarintSize(name.shape) + NameBytes(name.shape);
        const size_t byPlace = VarintSize(m_names.size());
        // All uses pay the table's copy; a folder's name is there anyway.
        if (!folderName[c] && (byPlace >= kept || uint64_t(name.count) * (kept - byPlace) <= kept)) continue;
        place[c] = static_cast<uint32_t>(m_names.size());
        m_names.resize(m_names.size() + kept);
        uint8_t* p = PutVarint(m_names.data() + place[c], name.shape);
        std::memcpy(p, name.bytes, NameBytes(name.shape));
        ++named;
        if (m_names.size() >= kInline) {
            m_failed = true;
            return;
        }
    }
    m_header.nameCount = named;

    std::vector<uint8_t> rewritten;
    std::vector<std::pair<uint32_t, uint64_t>> moved; // child, its record's new offset
    size_t record = 0;
    for (size_t i = 0; i < n; ++i) {
        ScanDir& d = scan.dir(i);
        if (!d.block) continue;
        // A record grows by four bytes at most (a position of five bytes for a name of one).
        rewritten.resize(d.blockSize + 4 * size_t(d.entryCount));
        uint8_t* out = rewritten.data();
        const uint8_t* first;
        if (!CheckBlockHeader(d.block, d.block + d.blockSize, block.bases, first)) {
            m_failed = true;
            return;
        }
        out = std::copy(static_cast<const uint8_t*>(d.block), first, out);
        moved.clear();
        forEachRecord(i, [&](const uint8_t* in, const RecordFields& r, uint32_t child) {
            const uint32_t at = place[nameOf[record++]];
            if (child != kNoParent) {
                moved.emplace_back(child, static_cast<uint64_t>(out - rewritten.data()));
                scan.dir(child).name = at;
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
        if (m_failed) return;
        for (const auto& [child, at] : moved) scan.dir(child).nameRecord = at;
        const auto size = static_cast<size_t>(out - rewritten.data());
        if (size <= d.blockSize) {
            std::memcpy(d.block, rewritten.data(), size);
        } else {
            d.block = scan.arena().Keep(rewritten.data(), size);
            if (!d.block) {
                m_failed = true;
                return;
            }
        }
        d.blockSize = size;
    }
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

bool IndexImage::Open(const void* data, size_t size, const VolumeIdentity* expected, Check check,
                      Pages pages) {
    *this = IndexImage();
    if (!data || size < sizeof(FileHeader) || reinterpret_cast<uintptr_t>(data) % 8) return false;
    const auto* base = static_cast<const uint8_t*>(data);
    // Read once: the file may change under the mapping, the copy does not.
    FileHeader h;
    std::memcpy(&h, base, sizeof h);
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
        h.nameBytes > size - h.nameOffset || h.nameBytes > 0xFFFFFFFFu || h.nameCount > h.nameBytes / 2 ||
        h.blockOffset != h.nameOffset + h.nameBytes || h.blockBytes > size - h.blockOffset ||
        h.fileSize != Align8(h.blockOffset + h.blockBytes))
        return false;
    m_head = h;
    m_base = base;
    m_dirs = reinterpret_cast<const DirRecord*>(base + sizeof(FileHeader));
    m_blocks = base + h.blockOffset;
    m_dirCount = h.dirCount;
    m_entryCount = h.entryCount;
    m_names = NameTable{base + h.nameOffset, h.nameBytes, nullptr};
    m_pages = pages;
    if (check == Check::Everything) {
        // Where the names start, for the records' check only.
        std::vector<uint64_t> starts;
        if (!CheckNameTable(base + h.nameOffset, h.nameBytes, h.nameCount, starts, m_names) ||
            !CheckFolders() || !CheckBody()) {
            *this = IndexImage();
            return false;
        }
        m_names.starts = nullptr;
    }
    return true;
}

uint64_t IndexImage::BodyHashOf(const FileHeader& header) {
    const auto* base = reinterpret_cast<const uint8_t*>(&header);
    const uint8_t* blocks = base + header.blockOffset;
    uint64_t sum = 0;
    for (uint64_t chunk = 0; chunk * kHashChunk < header.blockBytes; ++chunk)
        sum += Hash64::Of(blocks + chunk * kHashChunk,
                          std::min(kHashChunk, header.blockBytes - chunk * kHashChunk), chunk);
    return BodyHash(Hash64::Of(base + sizeof(FileHeader), header.blockOffset - sizeof(FileHeader)), sum);
}

namespace {

uintptr_t PageSize() {
    static const auto size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

// A pass going forward through a streamed image: the pages ahead of it are mapped in some
// at a time (rather than one fault each), those it left behind are let go.
class IndexImage::PageWindow {
public:
    PageWindow(const IndexImage& image, const uint8_t* start, const uint8_t* end)
        : m_streamed(image.m_pages == Pages::Streamed), m_released(start), m_mapped(start), m_fetched(start),
          m_end(end) {}
    ~PageWindow() {
        if (m_streamed) Release(m_released, m_end);
    }

    // The pass reads at p now. The bytes a little ahead are asked for meanwhile: the blocks
    // come from memory (or the page cache), not the processor's caches. False when the
    // pages ahead lie past the end of a file cut shorter than its mapping.
    bool At(const uint8_t* p) {
        // A pass that skips stretches (one of several readers) asks only for what lies
        // ahead of where it reads.
        if (m_fetched < p) m_fetched = p - (reinterpret_cast<uintptr_t>(p) & 63);
        for (const uint8_t* ahead = std::min(m_end, p + kFetch); m_fetched < ahead; m_fetched += 64)
            __builtin_prefetch(m_fetched);
        if (!m_streamed) return true;
        if (p + kAhead > m_mapped && m_mapped < m_end) {
            const uintptr_t from = reinterpret_cast<uintptr_t>(m_mapped) & ~(PageSize() - 1);
            const uint8_t* to = std::min(m_end, p + 2 * kAhead);
            // Without MADV_POPULATE_READ (before Linux 5.14) pages come in as they are read.
            // EFAULT: a page lies past the file's end, where reading it would fault.
            if (madvise(reinterpret_cast<void*>(from),
                        static_cast<size_t>(reinterpret_cast<uintptr_t>(to) - from),
                        MADV_POPULATE_READ) != 0 &&
                errno == EFAULT)
                return false;
            m_mapped = to;
        }
        if (p - m_released >= static_cast<ptrdiff_t>(2 * kLag)) {
            Release(m_released, p - kLag);
            m_released = p - kLag;
        }
        return true;
    }

private:
    // Fetched 4 KiB ahead; mapped 1 MiB ahead at a time; the last 2 MiB read are kept (the
    // blocks of the folders a pass is in).
    static constexpr uint64_t kFetch = 4 << 10;
    static constexpr uint64_t kAhead = 1 << 20;
    static constexpr uint64_t kLag = 2 << 20;

    static void Release(const uint8_t* from, const uint8_t* to) {
        const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + PageSize() - 1) & ~(PageSize() - 1);
        const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(PageSize() - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }

    bool m_streamed;
    const uint8_t* m_released;
    const uint8_t* m_mapped;
    const uint8_t* m_fetched;
    const uint8_t* m_end;
};

// The checksum and every record, in parts side by side on several threads, each reading
// its bytes once and letting go of them behind it.
bool IndexImage::CheckBody() const {
    const uint64_t total = m_head.blockBytes;
    // The bytes after the blocks are only there to round the file up.
    for (const uint8_t* p = m_blocks + total; p < m_base + m_head.fileSize; ++p)
        if (*p) return false;
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t workers = total < kParallelBytes ? 1 : std::min<size_t>(cores ? cores : 1, 8);
    // Ranges of folders holding about the same bytes each, several per thread, taken in turn
    // by whichever thread is free: threads start one after another, and some run slower.
    const size_t parts = workers == 1 ? 1 : workers * 8;
    std::vector<size_t> bounds{0};
    for (size_t i = 1; i < m_dirCount && bounds.size() < parts; ++i)
        if (dir(i).blockOffset >= total / parts * bounds.size()) bounds.push_back(i);
    bounds.push_back(m_dirCount);
    const size_t ranges = bounds.size() - 1;
    std::atomic<bool> ok{true};
    std::atomic<size_t> next{0};
    struct alignas(64) Tally { // one cache line each: every thread adds to its own often
        uint64_t entries = 0, sum = 0;
    };
    std::vector<Tally> tallies(workers);
    auto work = [&](size_t worker) {
        Tally& t = tallies[worker];
        for (size_t r; ok && (r = next.fetch_add(1)) < ranges;)
            if (!CheckBlocks(bounds[r], bounds[r + 1], t.entries, t.sum)) ok = false;
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    const uint64_t tables = Hash64::Of(m_base + sizeof(FileHeader), m_head.blockOffset - sizeof(FileHeader));
    work(0);
    for (auto& t : threads) t.join();
    uint64_t allEntries = 0, sum = 0;
    for (const Tally& t : tallies) {
        allEntries += t.entries;
        sum += t.sum;
    }
    return ok && allEntries == m_head.entryCount && m_head.bodyHash == BodyHash(tables, sum);
}

namespace {

// A record's name still to be read from the table.
constexpr uint64_t kFromTable = ~uint64_t(0);

// One name of a folder's records, keyed by its bytes.
struct NameKey {
    uint64_t key;
    const uint8_t* units;
    uint64_t shape;
};

// Equal names have equal keys. Eight bytes are read at a time, the last eight overlapping
// the ones before (shorter names in two overlapping halves), nothing outside the name.
[[gnu::always_inline]] inline uint64_t KeyOf(const uint8_t* units, uint64_t shape) {
    const size_t bytes = NameBytes(shape);
    auto load = [units](size_t at, size_t size) {
        uint64_t w = 0;
        std::memcpy(&w, units + at, size);
        return w;
    };
    uint64_t h = shape * 0x9E3779B97F4A7C15ull;
    auto mix = [&h](uint64_t w) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    if (bytes >= 8) {
        for (size_t i = 0; i + 8 < bytes; i += 8) mix(load(i, 8));
        mix(load(bytes - 8, 8));
    } else if (bytes >= 4) {
        mix(load(0, 4) << 32 | load(bytes - 4, 4));
    } else if (bytes > 0) {
        mix(uint64_t(units[0]) << 16 | uint64_t(units[bytes / 2]) << 8 | units[bytes - 1]);
    }
    return h;
}

// Whether two of the names are the same: the live tree keeps one entry per name of a
// folder, so a folder holding one name twice would lose an entry (and what lies below it)
// at its first change. Names are equal exactly when their shapes and bytes are (a unit
// takes two bytes only when one of its name's units needs them).
bool NameTwice(const std::vector<NameKey>& names, std::vector<uint32_t>& slots) {
    const size_t n = names.size();
    if (n < 2) return false;
    const size_t size = std::bit_ceil(2 * n);
    slots.assign(size, 0);
    const size_t mask = size - 1;
    for (uint32_t k = 0; k < n; ++k) {
        const NameKey& name = names[k];
        for (size_t i = name.key & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) {
                slots[i] = k + 1;
                break;
            }
            const NameKey& other = names[slots[i] - 1];
            if (other.key == name.key && other.shape == name.shape &&
                std::memcmp(other.units, name.units, NameBytes(name.shape)) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// The folder table alone: blocks in folder order and not overlapping, each folder's parent
// the folder before it or one of that folder's ancestors, each folder's name one of the
// name table's.
bool IndexImage::CheckFolders() const {
    std::vector<uint32_t> ancestors; // of the folder before, from the root
    for (size_t i = 0; i < m_dirCount; ++i) {
        const DirRecord d = dir(i);
        const uint8_t *start, *end;
        if (!BlockOf(i, start, end) || d.reserved != 0) return false;
        if (i == 0) {
            if (d.blockOffset != 0 || d.parent != kNoParent || d.nameRecord != 0 || d.name != 0 ||
                d.inode != m_head.rootInode)
                return false;
        } else {
            while (!ancestors.empty() && ancestors.back() != d.parent) ancestors.pop_back();
            if (ancestors.empty() || d.name >= m_names.size ||
                !((m_names.starts[d.name >> 6] >> (d.name & 63)) & 1))
                return false;
        }
        ancestors.push_back(static_cast<uint32_t>(i));
    }
    return true;
}

// Every record of the folders [first, last) reads whole within its block, the records fill
// the block exactly, no two of them have the same name, and each folder is named by a
// folder record of its parent's block, one of its own, siblings in the order of their
// records, with the folder's name and inode: an image that passes reads nothing outside
// itself, and a folder is the same read from the folder table or from its record. The
// chunks of the checksum starting in the range's bytes are summed into sum.
bool IndexImage::CheckBlocks(size_t first, size_t last, uint64_t& entries, uint64_t& sum) const {
    // Folders whose children may follow, each with the next of its records no child was
    // named by yet.
    struct Level {
        uint32_t folder;
        BlockContext block;
        const uint8_t* start;
        const uint8_t* next;
        const uint8_t* end;
        uint32_t left; // records from next on
    };
    std::vector<Level> levels;
    auto open = [&](uint32_t folder, Level& level) {
        level.folder = folder;
        level.block.names = m_names;
        if (!BlockOf(folder, level.start, level.end) ||
            !CheckBlockHeader(level.start, level.end, level.block.bases, level.next))
            return false;
        level.left = level.block.bases.count;
        return true;
    };
    const uint64_t total = m_head.blockBytes;
    const uint64_t from = std::min(dir(first).blockOffset, total);
    const uint64_t to = last < m_dirCount ? std::min(dir(last).blockOffset, total) : total;
    uint64_t chunk = (from + kHashChunk - 1) / kHashChunk;
    PageWindow window(*this, m_blocks + from, m_blocks + std::min(total, to + kHashChunk));
    auto hashUpTo = [&](uint64_t offset) {
        for (; chunk * kHashChunk < to && (chunk + 1) * kHashChunk <= offset; ++chunk)
            sum += Hash64::Of(m_blocks + chunk * kHashChunk, kHashChunk, chunk);
    };
    RecordFields f;
    std::vector<NameKey> names;
    std::vector<uint32_t> slots;
    const uint8_t* const table = m_names.names + m_names.size;
    for (size_t i = first; i < last; ++i) {
        Level own;
        if (!open(static_cast<uint32_t>(i), own) || !window.At(own.start)) return false;
        const uint8_t* p = own.next;
        names.clear();
        bool fromTable = false;
        for (uint32_t e = 0; e < own.left; ++e) {
            if (!CheckRecord(p, own.end, own.block, f)) return false;
            if (*p & kRecordNamed) {
                // Read once the block is through: the table is read at random.
                __builtin_prefetch(f.name);
                names.push_back({0, f.name, kFromTable});
                fromTable = true;
            } else {
                const uint64_t shape = uint64_t(f.nameUnits) << 1 | (f.wideName ? 1 : 0);
                names.push_back({KeyOf(f.name, shape), f.name, shape});
            }
            p = f.end;
        }
        // The names of the table, read from there (the table may change meanwhile too).
        if (fromTable && names.size() > 1) {
            for (NameKey& n : names) {
                if (n.shape != kFromTable) continue;
                if (!ReadVarintWithin(n.units, table, n.shape) ||
                    NameBytes(n.shape) > static_cast<uint64_t>(table - n.units))
                    return false;
                n.key = KeyOf(n.units, n.shape);
            }
        }
        if (p != own.end || NameTwice(names, slots)) return false;
        entries += own.left;
        if (i != 0) {
            const DirRecord d = dir(i);
            if (d.parent >= i) return false;
            while (!levels.empty() && levels.back().folder != d.parent) levels.pop_back();
            if (levels.empty()) {
                // The parent lies before this range: its records are gone through from the start.
                levels.emplace_back();
                if (!open(d.parent, levels.back())) return false;
            }
            Level& up = levels.back();
            const uint8_t* const named = up.start + d.nameRecord;
            // A parent in this range had every record checked already.
            const bool checked = up.folder >= first;
            for (;;) {
                if (up.left == 0) return false;
                const uint8_t* at = up.next;
                if (checked) {
                    if (!(up.next = SkipRecord(at, up.end))) return false;
                } else {
                    if (!CheckRecord(at, up.end, up.block, f)) return false;
                    up.next = f.end;
                }
                --up.left;
                if (at == named) break;
                if (at > named) return false;
            }
            if (checked && !CheckRecord(named, up.end, up.block, f)) return false;
            if (!(f.attributes & kAttrDirectory) || !(*named & kRecordNamed) || f.inode != d.inode ||
                f.name != m_names.names + d.name)
                return false;
        }
        levels.push_back(own);
        hashUpTo(static_cast<uint64_t>(own.end - m_blocks));
    }
    // The last chunk starting here may reach into the next range.
    for (; chunk * kHashChunk < to; ++chunk)
        sum += Hash64::Of(m_blocks + chunk * kHashChunk, std::min(kHashChunk, total - chunk * kHashChunk),
                          chunk);
    return true;
}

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
    return Context(i, context, first, end) ? context.bases.count : 0;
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

void IndexImage::Read(RecordPipe& pipe, unsigned reader, unsigned readers) const {
    FolderWalk walk(*this);
    BlockContext block;
    PageWindow window(*this, m_blocks, m_blocks + m_head.blockBytes);
    RecordPipe::Batch* batch = nullptr;
    // Ends the reader's batches with one that says the image is damaged.
    auto damaged = [&] {
        MarkDamaged();
        batch->SetDamaged();
        pipe.Ship(batch);
        pipe.Finish();
    };
    for (uint64_t stretch = reader; stretch * kChunkBytes < std::max<uint64_t>(m_head.blockBytes, 1);
         stretch += readers) {
        const size_t first = FirstOfStretch(stretch), last = FirstOfStretch(stretch + 1);
        if (!(batch = pipe.Fill())) return;
        if (first < last && !walk.StartAt(first)) return damaged();
        for (size_t i = first; i < last; ++i) {
            const uint8_t *record, *end;
            if (!walk.Enter(i, block, record, end) || !window.At(record)) return damaged();
            if (block.bases.count == 0) continue;
            FetchName(record, end, block);
            for (uint32_t e = block.bases.count; e > 0; --e) {
                if (batch->full()) {
                    pipe.Ship(batch);
                    if (!(batch = pipe.Fill())) return;
                }
                if (e == block.bases.count) batch->StartFolder(walk.path().current());
                if (!batch->Add(record, end, block)) return damaged();
                record = batch->entries().back().record.fields.end;
                if (e > 1) FetchName(record, end, block);
            }
        }
        // Every stretch ends with a batch of its own, empty as it may be.
        batch->SetEnds();
        pipe.Ship(batch);
    }
    pipe.Finish();
}

Enumerated IndexImage::EnumerateHere(RecordFeed& feed) const {
    FolderWalk walk(*this);
    BlockContext block;
    PageWindow window(*this, m_blocks, m_blocks + m_head.blockBytes);
    for (size_t i = 0; i < m_dirCount; ++i) {
        const uint8_t *record, *end;
        if (!walk.Enter(i, block, record, end) || !window.At(record)) {
            MarkDamaged();
            return Enumerated::Damaged;
        }
        if (block.bases.count == 0) continue;
        const char16_t* folder = walk.path().Publish();
        FetchName(record, end, block);
        for (uint32_t e = block.bases.count; e > 0; --e) {
            const Enumerated sent = feed.Send(record, end, block, folder);
            if (sent == Enumerated::Damaged) MarkDamaged();
            if (sent != Enumerated::Whole) return sent;
            record = feed.end();
            if (e > 1) FetchName(record, end, block);
        }
    }
    return Counted(feed, Enumerated::Whole);
}

} // namespace qhv
