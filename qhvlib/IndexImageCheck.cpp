// Checking an index image before anything reads it: header, sections, folder table, every
// record and the checksum.
#include "qhvlib/IndexImage.h"

#include "qhvlib/Hash.h"
#include "qhvlib/IndexImageInternal.h"
#include "qhvlib/MappedReads.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>

namespace qhv {

bool IndexImage::Open(const void* data, size_t size, const VolumeIdentity* expected, Check check,
                      Pages pages) {
    *this = IndexImage();
    if (!data || size < sizeof(FileHeader) || reinterpret_cast<uintptr_t>(data) % 8) return false;
    const auto* base = static_cast<const uint8_t*>(data);
    // Read once: the file may change under the mapping, the copy does not. Every read of a
    // check is guarded: a file cut shorter meanwhile faults past its new end, which fails
    // the check as damage does (the file is then written anew).
    FileHeader h;
    if (!ReadGuarded(base, size, [&] { std::memcpy(&h, base, sizeof h); })) return false;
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
        std::vector<uint32_t> ancestors;
        bool tables = false;
        const bool read = ReadGuarded(base, size, [&] {
            tables = CheckNameTable(base + h.nameOffset, h.nameBytes, h.nameCount, starts, m_names) &&
                     CheckFolders(ancestors);
        });
        if (!read || !tables || !CheckBody()) {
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

// A record's name still to be read from the table.
constexpr uint64_t kFromTable = ~uint64_t(0);

// One name of a folder's records, keyed by its bytes.
struct NameKey {
    uint64_t key;
    const uint8_t* units;
    uint64_t shape;
};

// Equal names have equal keys. Eight bytes are read at a time, the last eight
// overlapping the ones before (shorter names in two overlapping halves), nothing
// outside the name.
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
// folder, so a folder holding one name twice would lose an entry (and what lies below
// it) at its first change. Names are equal exactly when their shapes and bytes are (a
// unit takes two bytes only when one of its name's units needs them).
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

struct IndexImage::CheckMemory {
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
    std::vector<NameKey> names;
    std::vector<uint32_t> slots;
};

// The checksum and every record, in parts side by side on several threads, each reading
// its bytes once and letting go of them behind it. Each thread guards its reads, its
// working memory outside them.
bool IndexImage::CheckBody() const {
    const uint64_t total = m_head.blockBytes;
    // The bytes after the blocks are only there to round the file up.
    bool padded = true;
    if (!Guarded([&] {
            for (const uint8_t* p = m_blocks + total; p < m_base + m_head.fileSize; ++p)
                if (*p) padded = false;
        }) ||
        !padded)
        return false;
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t workers = total < kParallelBytes ? 1 : std::min<size_t>(cores ? cores : 1, 8);
    // Ranges of folders holding about the same bytes each, several per thread, taken in
    // turn by whichever thread is free: threads start one after another, and some run
    // slower.
    const size_t parts = workers == 1 ? 1 : workers * 8;
    // Each range's folders and the bytes of the blocks where they start.
    std::vector<size_t> bounds{0};
    std::vector<uint64_t> offsets;
    bounds.reserve(parts + 1);
    offsets.reserve(parts + 1);
    if (!Guarded([&] {
            for (size_t i = 1; i < m_dirCount && bounds.size() < parts; ++i)
                if (dir(i).blockOffset >= total / parts * bounds.size()) bounds.push_back(i);
            bounds.push_back(m_dirCount);
            for (size_t b : bounds)
                offsets.push_back(b < m_dirCount ? std::min(dir(b).blockOffset, total) : total);
        }))
        return false;
    const size_t ranges = bounds.size() - 1;
    std::atomic<bool> ok{true};
    std::atomic<size_t> next{0};
    struct alignas(64) Tally { // one cache line each: every thread adds to its own often
        uint64_t entries = 0, sum = 0;
    };
    std::vector<Tally> tallies(workers);
    auto work = [&](size_t worker) {
        Tally& t = tallies[worker];
        CheckMemory memory;
        for (size_t r; ok && (r = next.fetch_add(1)) < ranges;) {
            if (onCheckRange) onCheckRange(r);
            const uint64_t from = offsets[r], to = offsets[r + 1];
            PageWindow window(*this, m_blocks + from, m_blocks + std::min(total, to + kHashChunk));
            bool checked = false;
            if (!Guarded([&] {
                    checked =
                        CheckBlocks(bounds[r], bounds[r + 1], from, to, memory, window, t.entries, t.sum);
                }) ||
                !checked)
                ok = false;
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    uint64_t tables = 0;
    if (!Guarded([&] {
            tables = Hash64::Of(m_base + sizeof(FileHeader), m_head.blockOffset - sizeof(FileHeader));
        }))
        ok = false;
    work(0);
    for (auto& t : threads) t.join();
    uint64_t allEntries = 0, sum = 0;
    for (const Tally& t : tallies) {
        allEntries += t.entries;
        sum += t.sum;
    }
    return ok && allEntries == m_head.entryCount && m_head.bodyHash == BodyHash(tables, sum);
}

// The folder table alone: blocks in folder order and not overlapping, each folder's
// parent the folder before it or one of that folder's ancestors, each folder's name one
// of the name table's.
bool IndexImage::CheckFolders(std::vector<uint32_t>& ancestors) const {
    ancestors.clear(); // of the folder before, from the root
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

// Every record of the folders [first, last) reads whole within its block, the records
// fill the block exactly, no two of them have the same name, and each folder is named
// by a folder record of its parent's block, one of its own, siblings in the order of
// their records, with the folder's name and inode: an image that passes reads nothing
// outside itself, and a folder is the same read from the folder table or from its
// record. The chunks of the checksum starting in the range's bytes are summed into sum.
// Read under a guard: it holds nothing that needs cleaning up.
bool IndexImage::CheckBlocks(size_t first, size_t last, uint64_t from, uint64_t to, CheckMemory& memory,
                             PageWindow& window, uint64_t& entries, uint64_t& sum) const {
    using Level = CheckMemory::Level;
    std::vector<Level>& levels = memory.levels;
    levels.clear();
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
    uint64_t chunk = (from + kHashChunk - 1) / kHashChunk;
    auto hashUpTo = [&](uint64_t offset) {
        for (; chunk * kHashChunk < to && (chunk + 1) * kHashChunk <= offset; ++chunk)
            sum += Hash64::Of(m_blocks + chunk * kHashChunk, kHashChunk, chunk);
    };
    RecordFields f;
    std::vector<NameKey>& names = memory.names;
    std::vector<uint32_t>& slots = memory.slots;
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
                // The parent lies before this range: its records are gone through from
                // the start.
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

} // namespace qhv
