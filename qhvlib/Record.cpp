/*
 * Writes and reads back blocks of entry records. BlockWriter collects entries with Add or
 * AddNarrow, storing each name one byte per unit where possible, and Finish writes a header of
 * base values followed by records holding flags, the name's shape (units << 1 | wide), the name's
 * bytes and offsets from those bases. CheckBlockHeader, CheckNameTable and CheckRecord decode the
 * same layout, testing every read against limit and rejecting out-of-range values. Begin must come
 * before a block's entries are added, and Finish after them.
 */
#include "qhvlib/Record.h"

#include <algorithm>

namespace qhv {
namespace {

uint8_t FlagsOf(uint32_t attributes) {
    uint8_t flags = 0;
    if (attributes & kAttrReadOnly) flags |= kRecordReadOnly;
    if (attributes & kAttrHidden) flags |= kRecordHidden;
    if (attributes & kAttrDirectory) flags |= kRecordDirectory;
    if (attributes & kAttrSymlink) flags |= kRecordSymlink;
    return flags;
}

// Whether a lane of 8 bytes (or 4 units of two) holds zero, eight (four) at a time.
inline bool ZeroByte(uint64_t x) {
    // Subtracting 1 from each byte sets a byte's high bit through a borrow. The & ~x drops bytes
    // that already had it set, so the result is nonzero exactly when some byte is zero.
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}
inline bool ZeroUnit(uint64_t x) {
    // The same test, applied to each 16-bit unit.
    return (x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull;
}

// Units of a name: 1 to kMaxNameUnits, none NUL or '/', whole within [p, limit), two bytes
// each only when one of them needs two (so equal names are equal bytes). p is left after
// them. Every name of an index is looked at when it is opened: eight bytes at a time.
bool CheckName(const uint8_t*& p, const uint8_t* limit, uint64_t shape) {
    const uint64_t units = shape >> 1;
    if (units == 0 || units > kMaxNameUnits) return false;
    const bool wide = shape & 1;
    const size_t bytes = wide ? size_t(units) * 2 : size_t(units);
    if (static_cast<size_t>(limit - p) < bytes) return false;
    // XOR turns each '/' lane into zero, so the zero test also finds slashes.
    const uint64_t slash = wide ? 0x002F002F002F002Full : 0x2F2F2F2F2F2F2F2Full;
    bool bad = false;
    uint64_t high = 0; // the high bytes of wide units
    auto eight = [&](size_t at) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        bad |= wide ? ZeroUnit(w) || ZeroUnit(w ^ slash) : ZeroByte(w) || ZeroByte(w ^ slash);
        // Collects the high byte of each unit, which the narrowness test after the loop needs.
        high |= w & 0xFF00FF00FF00FF00ull;
    };
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) eight(i);
    // The last bytes of a longer name: the eight before its end, overlapping.
    if (i < bytes && bytes >= 8) {
        // For example, with 13 bytes the loop checks bytes 0 to 7 and this call checks bytes 5 to
        // 12; rechecking 5 to 7 does no harm. For wide names both counts are even, so units stay
        // aligned.
        eight(bytes - 8);
        i = bytes;
    }
    if (wide) {
        for (; i < bytes; i += 2) {
            char16_t c;
            std::memcpy(&c, p + i, 2);
            bad |= c == 0 || c == u'/';
            high |= c & 0xFF00;
        }
        // Rejects a wide name with no unit of 0x100 or more, since it could have been narrow.
        bad |= high == 0;
    } else {
        for (; i < bytes; ++i) bad |= p[i] == 0 || p[i] == '/';
    }
    p += bytes;
    return !bad;
}

} // namespace

// Writes seven bits per byte, low bits first, with 0x80 marking that more bytes follow. For
// example, 300 becomes 0xAC 0x02. A 64-bit value takes at most 10 bytes.
uint8_t* PutVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

void RecordFields::CopyName(char16_t* out) const {
    if (wideName) {
        std::memcpy(out, name, size_t(nameUnits) * 2);
    } else {
        WidenName(out, name, nameUnits);
    }
    // Writes nameUnits + 1 units, so out must have room for the terminator.
    out[nameUnits] = 0;
}

bool CheckBlockHeader(const uint8_t* block, const uint8_t* limit, BlockBases& bases, const uint8_t*& first) {
    const uint8_t* p = block;
    uint64_t count, inode, seconds, created;
    // Rejects a count that the remaining bytes could not hold at kMinRecordBytes per record.
    if (!CheckVarint(p, limit, count) || !CheckVarint(p, limit, inode) || !CheckVarint(p, limit, seconds) ||
        !CheckVarint(p, limit, created) || count > 0xFFFFFFFFu ||
        count > static_cast<uint64_t>(limit - p) / kMinRecordBytes)
        return false;
    bases.count = static_cast<uint32_t>(count);
    bases.inode = inode;
    bases.seconds = seconds;
    // Undoes Finish's zigzag offset of the creation base from the whole-second base.
    bases.created = seconds * kTicksPerSecond + Unzigzag(created);
    first = p;
    return true;
}

bool CheckRecord(const uint8_t* record, const uint8_t* limit, const BlockContext& block, RecordFields& f) {
    const uint8_t* p = record;
    if (p >= limit) return false;
    const uint8_t flags = *p++;
    uint64_t shape, inode, size, seconds, created = 0;
    if (!CheckVarint(p, limit, shape)) return false;
    if (flags & kRecordNamed) {
        // The table's names were checked before; the record's only need to start one.
        const NameTable& t = block.names;
        // Here the shape is a byte offset into the table. It is accepted only if a name starts
        // there, as the starts bitmap (one bit per byte) records.
        if (shape >= t.size || !t.starts || !((t.starts[shape >> 6] >> (shape & 63)) & 1)) return false;
        f.name = t.names + shape;
        shape = 0;
    } else {
        f.name = p;
        if (!CheckName(p, limit, shape)) return false;
    }
    if (!CheckVarint(p, limit, inode) || !CheckVarint(p, limit, size) || !CheckVarint(p, limit, seconds))
        return false;
    // Whole seconds are stored relative to the block's base, and an optional 3-byte little-endian
    // fraction adds sub-second ticks.
    uint64_t written = (block.bases.seconds + seconds) * kTicksPerSecond;
    if (flags & kRecordFraction) {
        if (limit - p < 3) return false;
        const uint64_t fraction = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
        if (fraction >= kTicksPerSecond) return false;
        written += fraction;
        p += 3;
    }
    if (flags & kRecordCreated) {
        if (!CheckVarint(p, limit, created)) return false;
    } else if (flags & kRecordCreatedFromBase) {
        return false;
    }
    f.end = p;
    f.folderInode = block.folderInode;
    f.inode = block.bases.inode + inode;
    f.size = size;
    f.lastWriteTime = written;
    // When absent, the creation time is 0. Otherwise it is either an unsigned offset from the
    // block's creation base or a zigzag signed offset from the write time.
    f.creationTime = !(flags & kRecordCreated)          ? 0
                     : (flags & kRecordCreatedFromBase) ? block.bases.created + created
                                                        : written + Unzigzag(created);
    f.attributes = AttributesOfFlags(flags);
    f.nameUnits = static_cast<uint32_t>(shape >> 1);
    f.wideName = shape & 1;
    return true;
}

bool CheckNameTable(const uint8_t* table, uint64_t size, uint64_t count, std::vector<uint64_t>& starts,
                    NameTable& out) {
    // One bit per byte offset of the table; size / 64 + 1 words always covers offset size - 1.
    starts.assign(size / 64 + 1, 0);
    const uint8_t* const limit = table + size;
    const uint8_t* p = table;
    for (uint64_t i = 0; i < count; ++i) {
        const auto at = static_cast<uint64_t>(p - table);
        uint64_t shape;
        if (!CheckVarint(p, limit, shape) || !CheckName(p, limit, shape)) return false;
        starts[at >> 6] |= uint64_t(1) << (at & 63);
    }
    // The table must be used up exactly by count names.
    if (p != limit) return false;
    out = NameTable{table, size, starts.data()};
    return true;
}

void BlockWriter::Begin() {
    m_entries.clear();
    m_names.clear();
    m_data.clear();
    m_offsets.clear();
}

uint32_t BlockWriter::Add(const EntryInfo& info, const char16_t* name, size_t units) {
    // Names longer than kMaxNameUnits are cut to that length.
    if (units > kMaxNameUnits) units = kMaxNameUnits;
    bool narrow = true;
    // A name is stored narrow only if every unit is below 0x100, which is the form CheckName
    // requires.
    for (size_t i = 0; i < units; ++i) narrow &= name[i] < 0x100;
    const size_t at = m_names.size();
    if (narrow) {
        m_names.resize(at + units);
        for (size_t i = 0; i < units; ++i) m_names[at + i] = static_cast<uint8_t>(name[i]);
    } else {
        m_names.resize(at + 2 * units);
        std::memcpy(m_names.data() + at, name, 2 * units);
    }
    m_entries.push_back(
        {info, static_cast<uint32_t>(at), static_cast<uint32_t>(units << 1 | (narrow ? 0 : 1))});
    return static_cast<uint32_t>(m_entries.size() - 1);
}

uint32_t BlockWriter::AddNarrow(const EntryInfo& info, const char* name, size_t units) {
    if (units > kMaxNameUnits) units = kMaxNameUnits;
    const size_t at = m_names.size();
    m_names.insert(m_names.end(), name, name + units);
    m_entries.push_back({info, static_cast<uint32_t>(at), static_cast<uint32_t>(units << 1)});
    return static_cast<uint32_t>(m_entries.size() - 1);
}

void BlockWriter::Finish() {
    BlockBases b;
    b.count = count();
    bool anyCreated = false;
    if (!m_entries.empty()) {
        // The bases start at the maximum and take the minimum over all entries, so each record's
        // inode and seconds offsets are non-negative.
        b.inode = b.seconds = b.created = ~uint64_t(0);
        for (const Entry& e : m_entries) {
            b.inode = std::min(b.inode, e.info.inode);
            b.seconds = std::min(b.seconds, e.info.lastWriteTime / kTicksPerSecond);
            if (e.info.creationTime) {
                b.created = std::min(b.created, e.info.creationTime);
                anyCreated = true;
            }
        }
    }
    // With no creation times present, the header's creation offset becomes zero.
    if (!anyCreated) b.created = b.seconds * kTicksPerSecond;

    // Flags, five varints, the fraction and the name's shape at most, for each record.
    constexpr size_t kMaxHead = 1 + 5 * 10 + 3 + 10;
    m_data.resize(4 * 10 + m_entries.size() * kMaxHead + m_names.size());
    m_offsets.resize(m_entries.size());
    uint8_t* const start = m_data.data();
    uint8_t* p = start;
    p = PutVarint(p, b.count);
    p = PutVarint(p, b.inode);
    p = PutVarint(p, b.seconds);
    // The creation base may lie below the whole-second base, so the signed difference is
    // zigzag-encoded.
    p = PutVarint(p, Zigzag(b.created - b.seconds * kTicksPerSecond));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        m_offsets[i] = static_cast<size_t>(p - start);
        uint8_t* flags = p++;
        *flags = FlagsOf(e.info.attributes());
        p = PutVarint(p, e.shape);
        const size_t bytes = (e.shape & 1) ? (e.shape >> 1) * 2 : e.shape >> 1;
        if (bytes) std::memcpy(p, m_names.data() + e.nameAt, bytes);
        p += bytes;
        p = PutVarint(p, e.info.inode - b.inode);
        p = PutVarint(p, e.info.size());
        const uint64_t written = e.info.lastWriteTime;
        p = PutVarint(p, written / kTicksPerSecond - b.seconds);
        // The fraction is written only when nonzero, as 3 little-endian bytes, and its flag tells
        // the reader it is there.
        if (const uint64_t fraction = written % kTicksPerSecond) {
            *flags |= kRecordFraction;
            *p++ = static_cast<uint8_t>(fraction);
            *p++ = static_cast<uint8_t>(fraction >> 8);
            *p++ = static_cast<uint8_t>(fraction >> 16);
        }
        if (const uint64_t created = e.info.creationTime) {
            *flags |= kRecordCreated;
            const uint64_t fromWritten = Zigzag(created - written);
            const uint64_t fromBase = created - b.created;
            // Takes the shorter encoding, with ties going to the write-relative one. For example,
            // the entry holding the block's earliest creation time has fromBase 0, which takes one
            // byte.
            if (VarintSize(fromBase) < VarintSize(fromWritten)) {
                *flags |= kRecordCreatedFromBase;
                p = PutVarint(p, fromBase);
            } else {
                p = PutVarint(p, fromWritten);
            }
        }
    }
    m_data.resize(static_cast<size_t>(p - start));
}

} // namespace qhv
