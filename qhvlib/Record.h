#pragma once

#include "qhvlib/Format.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One record of a block, in this order:
//   flags      one byte (kRecord* below)
//   back       varint: bytes from the block's start to the record
//   inode      zigzag varint, the difference from the block's folder inode
//   size       varint
//   written    zigzag varint, the difference from the block's time base
//   created    zigzag varint, the difference from written (only with kRecordCreated)
//   units      varint: the name's length in UTF-16 units
//   name       one byte per unit (every unit below 0x100), or two (kRecordWideName)
// Varints are little-endian base 128. Files of a folder have inodes and times close to
// each other, so a typical record takes about a dozen bytes besides its name.
namespace qhv {

// Index files are read by the machine that wrote them.
static_assert(std::endian::native == std::endian::little);

enum : uint8_t {
    kRecordReadOnly = 0x01,
    kRecordHidden = 0x02,
    kRecordDirectory = 0x04,
    kRecordSymlink = 0x08,
    kRecordWideName = 0x10,
    kRecordCreated = 0x20,
    kRecordKnownFlags = 0x3F,
};

// Longer names are cut (a Linux name holds at most 255 bytes).
inline constexpr size_t kMaxNameUnits = 1024;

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

// A record read back. name points into the record.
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

inline uint64_t ReadVarint(const uint8_t*& p) {
    uint64_t v = *p & 0x7F;
    for (int shift = 7; *p++ & 0x80; shift += 7) v |= uint64_t(*p & 0x7F) << shift;
    return v;
}
inline uint64_t Unzigzag(uint64_t v) {
    return (v >> 1) ^ (~(v & 1) + 1);
}
inline uint64_t Zigzag(uint64_t difference) {
    const auto s = static_cast<int64_t>(difference);
    return (static_cast<uint64_t>(s) << 1) ^ static_cast<uint64_t>(s >> 63);
}

inline void SkipVarint(const uint8_t*& p) {
    while (*p++ & 0x80) {
    }
}

// The block a checked record lies in; p is left after the back reference.
inline BlockHeader BlockOf(const uint8_t* record, const uint8_t*& p) {
    p = record + 1;
    const uint64_t back = ReadVarint(p);
    BlockHeader block;
    std::memcpy(&block, record - back, sizeof block);
    return block;
}

// The byte after a checked record.
inline const uint8_t* RecordEnd(const uint8_t* record) {
    const uint8_t* p = record + 1;
    SkipVarint(p); // back
    SkipVarint(p); // inode
    SkipVarint(p); // size
    SkipVarint(p); // written
    if (*record & kRecordCreated) SkipVarint(p);
    const uint64_t units = ReadVarint(p);
    return p + ((*record & kRecordWideName) ? 2 * units : units);
}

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

// Reads a record of a checked image (no bounds are tested), after its back reference,
// with the block it lies in.
inline void ReadRecordFrom(const uint8_t* record, const uint8_t* p, const BlockHeader& block,
                           RecordFields& f) {
    const uint8_t flags = *record;
    f.folderInode = block.folderInode;
    f.inode = block.folderInode + Unzigzag(ReadVarint(p));
    f.size = ReadVarint(p);
    f.lastWriteTime = block.timeBase + Unzigzag(ReadVarint(p));
    f.creationTime = (flags & kRecordCreated) ? f.lastWriteTime + Unzigzag(ReadVarint(p)) : 0;
    f.nameUnits = static_cast<uint32_t>(ReadVarint(p));
    f.wideName = flags & kRecordWideName;
    f.attributes = AttributesOfFlags(flags);
    f.name = p;
    f.end = p + (f.wideName ? 2 * size_t(f.nameUnits) : f.nameUnits);
}

// Reads a record of a checked image (no bounds are tested).
inline void ReadRecord(const uint8_t* record, RecordFields& f) {
    const uint8_t* p;
    const BlockHeader block = BlockOf(record, p);
    ReadRecordFrom(record, p, block, f);
}

// The same, with its block known.
inline void ReadRecord(const uint8_t* record, const BlockHeader& block, RecordFields& f) {
    const uint8_t* p = record + 1;
    SkipVarint(p); // back
    ReadRecordFrom(record, p, block, f);
}

// Reads a record of untrusted bytes: false unless it lies whole within [record, limit),
// its back reference is back, and its name is a file name (1 to kMaxNameUnits units, no
// NUL or '/'). The folder inode and time base are the block's.
bool CheckRecord(const uint8_t* record, const uint8_t* limit, uint64_t back, const BlockHeader& block,
                 RecordFields& f);

// Lays out one block: the header, then records one at a time.
class BlockWriter {
public:
    void Begin(uint64_t folderInode, uint64_t timeBase);
    // Returns the record's offset in the block. name: UTF-16 units.
    size_t Add(const EntryInfo& info, std::u16string_view name) {
        return Add(info, name.data(), name.size());
    }
    size_t Add(const EntryInfo& info, const char16_t* name, size_t units);
    // A name whose bytes are its units (ASCII).
    size_t AddNarrow(const EntryInfo& info, const char* name, size_t units);

    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    uint32_t count() const { return m_count; }

private:
    // Flags, five varints and the name's length.
    static constexpr size_t kMaxHead = 1 + 6 * 10;

    void Reserve(size_t more);
    // Writes a record's numbers; returns where its name goes.
    uint8_t* Head(const EntryInfo& info, uint8_t nameFlag, size_t units, size_t nameBytes);

    std::unique_ptr<uint8_t[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_last = 0;
    uint64_t m_folderInode = 0;
    uint64_t m_timeBase = 0;
    uint32_t m_count = 0;
};

} // namespace qhv
