#pragma once

#include "qhvlib/Format.h"

#include "platform/FileTime.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A block starts with four varints: the number of its records, the least inode among them,
// their earliest write time in whole seconds, and their earliest creation time (zigzag, as
// the difference from the seconds' start in ticks). Then its records, each in this order:
//   flags      one byte (kRecord* below)
//   name       with kRecordNamed, a varint: where its name starts in the name table; else
//              a varint (units << 1 | wide) and the units, one byte each (every unit below
//              0x100) or two (wide)
//   inode      varint, from the block's least inode
//   size       varint
//   written    varint: whole seconds from the block's earliest; with kRecordFraction three
//              more bytes (little-endian) hold the ticks below the second
//   created    varint (only with kRecordCreated): ticks from the block's earliest creation
//              time (kRecordCreatedFromBase), else zigzag from the write time
// Varints are little-endian base 128. Files of a folder have inodes close to each other
// and are often written and created about the same time, most of them to the second
// (a system disk: 98% of the files, and 94% within a minute of their folder's median
// file), so a record takes a few bytes besides its name. A name used in many folders is
// kept once in the name table: about half of a disk's names are (a system disk: 20.6 bytes
// of names per entry, 11.0 counting each distinct name once). The name comes first, so a
// reader can fetch the next record's name from the table while it hands out this one.
//
// The name table holds names back to back, each a varint (units << 1 | wide) and its units,
// the most used first (their positions take the fewest bytes).
namespace qhv {

// Index files are read by the machine that wrote them.
static_assert(std::endian::native == std::endian::little);

enum : uint8_t {
    kRecordReadOnly = 0x01,
    kRecordHidden = 0x02,
    kRecordDirectory = 0x04,
    kRecordSymlink = 0x08,
    kRecordNamed = 0x10,
    kRecordFraction = 0x20,
    kRecordCreated = 0x40,
    kRecordCreatedFromBase = 0x80,
};

// Longer names are cut (a Linux name holds at most 255 bytes).
inline constexpr size_t kMaxNameUnits = 1024;

using platform::kTicksPerSecond;

// What the index knows of one file or folder.
struct EntryInfo {
    uint64_t inode = 0;
    uint64_t sizeAndAttributes = 0; // size in the low 48 bits, attributes in the high 16
    uint64_t lastWriteTime = 0;
    uint64_t creationTime = 0; // 0 when the file system does not keep it

    uint64_t size() const { return sizeAndAttributes & kSizeMask; }
    uint32_t attributes() const { return static_cast<uint32_t>(sizeAndAttributes >> 48); }
    bool isFolder() const { return attributes() & kAttrDirectory; }
    bool operator==(const EntryInfo&) const = default;

    static constexpr uint64_t kSizeMask = (uint64_t(1) << 48) - 1;
    static uint64_t Pack(uint64_t size, uint32_t attributes) {
        return (size > kSizeMask ? kSizeMask : size) | (uint64_t(attributes & 0xFFFF) << 48);
    }
};

// Names kept once and named by position; an empty table names nothing.
struct NameTable {
    const uint8_t* names = nullptr;
    uint64_t size = 0;
    // One bit per byte, set where a name starts: only while untrusted bytes are checked.
    const uint64_t* starts = nullptr;
};

// The header of a block.
struct BlockBases {
    uint32_t count = 0;
    uint64_t inode = 0;
    uint64_t seconds = 0;
    uint64_t created = 0; // ticks
};

// What the records of one block are read with.
struct BlockContext {
    BlockBases bases;
    uint64_t folderInode = 0;
    NameTable names;
};

// A record read back. name points into the record or into the name table.
struct RecordFields {
    uint64_t inode = 0;
    uint64_t folderInode = 0;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;
    uint64_t creationTime = 0;
    uint32_t attributes = 0;
    uint32_t nameUnits = 0;
    bool wideName = false;
    const uint8_t* name = nullptr;
    const uint8_t* end = nullptr; // the byte after the record

    EntryInfo info() const { return {inode, EntryInfo::Pack(size, attributes), lastWriteTime, creationTime}; }
    // Writes the name and a terminator (nameUnits + 1 units).
    void CopyName(char16_t* out) const;
};

// Attributes of the four attribute flags, by their value.
inline constexpr uint16_t kAttributesOfFlags[16] = {
    kAttrNormal,
    kAttrReadOnly,
    kAttrHidden,
    kAttrReadOnly | kAttrHidden,
    kAttrDirectory,
    kAttrDirectory | kAttrReadOnly,
    kAttrDirectory | kAttrHidden,
    kAttrDirectory | kAttrReadOnly | kAttrHidden,
    kAttrSymlink,
    kAttrSymlink | kAttrReadOnly,
    kAttrSymlink | kAttrHidden,
    kAttrSymlink | kAttrReadOnly | kAttrHidden,
    kAttrSymlink | kAttrDirectory,
    kAttrSymlink | kAttrDirectory | kAttrReadOnly,
    kAttrSymlink | kAttrDirectory | kAttrHidden,
    kAttrSymlink | kAttrDirectory | kAttrReadOnly | kAttrHidden,
};
inline uint32_t AttributesOfFlags(uint8_t flags) {
    return kAttributesOfFlags[flags & 0x0F];
}

// Reads a varint of at most ten bytes (a longer run of continued bytes ends at the tenth):
// the caller makes sure ten bytes can be read.
inline uint64_t ReadVarint(const uint8_t*& p) {
    uint64_t v = *p & 0x7F;
    if (!(*p++ & 0x80)) return v;
    for (int shift = 7; shift < 70; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    return v;
}
// Reads a varint lying whole within [p, limit): false when it does not end there.
inline bool CheckVarint(const uint8_t*& p, const uint8_t* limit, uint64_t& v) {
    if (p < limit && *p < 0x80) {
        v = *p++;
        return true;
    }
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == limit) return false;
        const uint8_t b = *p++;
        // The tenth byte holds the top bit only.
        if (shift == 63 && b > 1) return false;
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}
// The same where ten bytes are left, as almost everywhere, without testing each byte.
inline bool ReadVarintWithin(const uint8_t*& p, const uint8_t* limit, uint64_t& v) {
    if (limit - p >= 10) [[likely]] {
        v = ReadVarint(p);
        return true;
    }
    return CheckVarint(p, limit, v);
}
inline uint64_t Unzigzag(uint64_t v) {
    return (v >> 1) ^ (~(v & 1) + 1);
}
inline uint64_t Zigzag(uint64_t difference) {
    const auto s = static_cast<int64_t>(difference);
    return (static_cast<uint64_t>(s) << 1) ^ static_cast<uint64_t>(s >> 63);
}
// Bytes of a name of this shape (units << 1 | wide).
inline uint64_t NameBytes(uint64_t shape) {
    return (shape & 1) ? (shape >> 1) * 2 : shape >> 1;
}

// The fewest bytes a record takes (flags, a position in the name table, three numbers):
// a block cannot hold more records than its bytes allow for.
inline constexpr size_t kMinRecordBytes = 5;

// Widens units stored one byte each, many at a time: the last group overlaps the one
// before it rather than reading past the name.
inline void WidenName(char16_t* out, const uint8_t* in, size_t units) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto widen16 = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(v, zero));
    };
    auto widen8 = [&](size_t at) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
    };
    if (units >= 16) {
        for (size_t i = 0; i + 16 <= units; i += 16) widen16(i);
        if (units % 16) widen16(units - 16);
        return;
    }
    if (units >= 8) {
        widen8(0);
        widen8(units - 8);
        return;
    }
#endif
    auto widen4 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, in + at, 4);
        uint64_t w = v;
        w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
        w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
        std::memcpy(out + at, &w, 8);
    };
    size_t i = 0;
    for (; i + 4 <= units; i += 4) widen4(i);
    if (i < units && units >= 4) {
        widen4(units - 4);
        return;
    }
    for (; i < units; ++i) out[i] = in[i];
}

// Reads a record lying within [record, limit), its name in the record or in the table:
// false when it runs past the limit, or names a name running past the table's end or
// longer than kMaxNameUnits. Another process may have rewritten the mapped file since it
// was checked: every byte read is bounded by the block or by the table, and each number
// that places or sizes what is read is tested as it is read.
inline bool ReadRecord(const uint8_t* record, const uint8_t* limit, const BlockContext& block,
                       RecordFields& f) {
    if (record >= limit) return false;
    const uint8_t flags = *record;
    const uint8_t* p = record + 1;
    uint64_t shape;
    if (!ReadVarintWithin(p, limit, shape)) return false;
    if (flags & kRecordNamed) {
        const NameTable& t = block.names;
        if (shape >= t.size) return false;
        const uint8_t* n = t.names + shape;
        const uint8_t* const end = t.names + t.size;
        if (!ReadVarintWithin(n, end, shape) || (shape >> 1) > kMaxNameUnits ||
            NameBytes(shape) > static_cast<uint64_t>(end - n))
            return false;
        f.name = n;
    } else {
        if ((shape >> 1) > kMaxNameUnits || NameBytes(shape) > static_cast<uint64_t>(limit - p)) return false;
        f.name = p;
        p += NameBytes(shape);
    }
    f.nameUnits = static_cast<uint32_t>(shape >> 1);
    f.wideName = shape & 1;
    f.folderInode = block.folderInode;
    f.attributes = AttributesOfFlags(flags);
    uint64_t inode, size, seconds;
    if (!ReadVarintWithin(p, limit, inode) || !ReadVarintWithin(p, limit, size) ||
        !ReadVarintWithin(p, limit, seconds))
        return false;
    f.inode = block.bases.inode + inode;
    f.size = size;
    uint64_t written = (block.bases.seconds + seconds) * kTicksPerSecond;
    if (flags & kRecordFraction) {
        if (limit - p < 3) return false;
        written += uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
        p += 3;
    }
    f.lastWriteTime = written;
    f.creationTime = 0;
    if (flags & kRecordCreated) {
        uint64_t v;
        if (!ReadVarintWithin(p, limit, v)) return false;
        f.creationTime = (flags & kRecordCreatedFromBase) ? block.bases.created + v : written + Unzigzag(v);
    }
    f.end = p;
    return true;
}

// The byte after a record lying within [record, limit), its fields not read; null when it
// runs past the limit.
inline const uint8_t* SkipRecord(const uint8_t* record, const uint8_t* limit) {
    if (record >= limit) return nullptr;
    const uint8_t flags = *record;
    const uint8_t* p = record + 1;
    uint64_t v;
    if (!ReadVarintWithin(p, limit, v)) return nullptr;
    if (!(flags & kRecordNamed)) {
        if (NameBytes(v) > static_cast<uint64_t>(limit - p)) return nullptr;
        p += NameBytes(v);
    }
    if (!ReadVarintWithin(p, limit, v) || !ReadVarintWithin(p, limit, v) || !ReadVarintWithin(p, limit, v))
        return nullptr;
    if (flags & kRecordFraction) {
        if (limit - p < 3) return nullptr;
        p += 3;
    }
    if ((flags & kRecordCreated) && !ReadVarintWithin(p, limit, v)) return nullptr;
    return p;
}

// Asks for the table name of a record within [record, limit) to be fetched, so it is at
// hand when the record is read (the table is read at random; one name in two comes from
// it). Only the record's position is read; a prefetch of any address is harmless. Always
// inlined: GCC takes a function that only prefetches for one without effect and drops
// its calls.
[[gnu::always_inline]] inline void FetchName(const uint8_t* record, const uint8_t* limit,
                                             const BlockContext& block) {
    if (limit - record < 11 || !(*record & kRecordNamed)) return;
    const uint8_t* p = record + 1;
    __builtin_prefetch(block.names.names + ReadVarint(p));
}

// Reads a block header: false unless it lies whole within [block, limit) and the records
// it counts could fit there. first: its first record.
bool CheckBlockHeader(const uint8_t* block, const uint8_t* limit, BlockBases& bases, const uint8_t*& first);

// Reads a record of untrusted bytes: false unless it lies whole within [record, limit),
// its numbers are sound, and its name is one of the table's or a file name (1 to
// kMaxNameUnits units, no NUL or '/'). The table must have been checked (its starts known);
// a name of the table is not read: f.name is where it starts in the table, with no units.
bool CheckRecord(const uint8_t* record, const uint8_t* limit, const BlockContext& block, RecordFields& f);

// Checks a name table of untrusted bytes lying whole in [table, table + size): count
// names back to back, each a file name. starts receives the bit of each name's start.
bool CheckNameTable(const uint8_t* table, uint64_t size, uint64_t count, std::vector<uint64_t>& starts,
                    NameTable& out);

// Lays out one block: entries are gathered one at a time, then written in the order they
// came, counted from the bases they share.
class BlockWriter {
public:
    void Begin();
    // Returns the entry's position in the block. name: UTF-16 units.
    uint32_t Add(const EntryInfo& info, std::u16string_view name) {
        return Add(info, name.data(), name.size());
    }
    uint32_t Add(const EntryInfo& info, const char16_t* name, size_t units);
    // A name whose bytes are its units (ASCII).
    uint32_t AddNarrow(const EntryInfo& info, const char* name, size_t units);
    // Writes the block; the offsets of its records are known from then on.
    void Finish();

    const uint8_t* data() const { return m_data.data(); }
    size_t size() const { return m_data.size(); }
    uint32_t count() const { return static_cast<uint32_t>(m_entries.size()); }
    // Where the record of entry i starts, from the block's start (after Finish).
    size_t offset(uint32_t i) const { return m_offsets[i]; }

private:
    struct Entry {
        EntryInfo info;
        uint32_t nameAt; // in m_names
        uint32_t shape;  // units << 1 | wide
    };
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_names;
    std::vector<uint8_t> m_data;
    std::vector<size_t> m_offsets;
};

// Writes a varint; returns the byte after it.
uint8_t* PutVarint(uint8_t* p, uint64_t v);
inline size_t VarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

} // namespace qhv
