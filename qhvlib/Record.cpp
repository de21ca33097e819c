#include "qhvlib/Record.h"

namespace qhv {
namespace {

uint8_t* PutVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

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

uint8_t FlagsOf(uint32_t attributes) {
    uint8_t flags = 0;
    if (attributes & kAttrReadOnly) flags |= kRecordReadOnly;
    if (attributes & kAttrHidden) flags |= kRecordHidden;
    if (attributes & kAttrDirectory) flags |= kRecordDirectory;
    if (attributes & kAttrSymlink) flags |= kRecordSymlink;
    return flags;
}

} // namespace

void RecordFields::CopyName(char16_t* out) const {
    if (wideName) {
        std::memcpy(out, name, size_t(nameUnits) * 2);
    } else {
        WidenName(out, name, nameUnits);
    }
    out[nameUnits] = 0;
}

bool CheckRecord(const uint8_t* record, const uint8_t* limit, uint64_t back, const BlockHeader& block,
                 RecordFields& f) {
    const uint8_t* p = record;
    if (p >= limit) return false;
    const uint8_t flags = *p++;
    uint64_t stored, inode, size, written, created = 0, units;
    if ((flags & ~kRecordKnownFlags) || !CheckVarint(p, limit, stored) || stored != back ||
        !CheckVarint(p, limit, inode) || !CheckVarint(p, limit, size) || !CheckVarint(p, limit, written) ||
        ((flags & kRecordCreated) && !CheckVarint(p, limit, created)) || !CheckVarint(p, limit, units) ||
        units == 0 || units > kMaxNameUnits)
        return false;
    const bool wide = flags & kRecordWideName;
    const size_t bytes = wide ? size_t(units) * 2 : size_t(units);
    if (static_cast<size_t>(limit - p) < bytes) return false;
    bool bad = false;
    if (wide) {
        for (size_t i = 0; i < units; ++i) {
            char16_t c;
            std::memcpy(&c, p + 2 * i, 2);
            bad |= c == 0 || c == u'/';
        }
    } else {
        for (size_t i = 0; i < units; ++i) bad |= p[i] == 0 || p[i] == '/';
    }
    if (bad) return false;
    f.folderInode = block.folderInode;
    f.inode = block.folderInode + Unzigzag(inode);
    f.size = size;
    f.lastWriteTime = block.timeBase + Unzigzag(written);
    f.creationTime = (flags & kRecordCreated) ? f.lastWriteTime + Unzigzag(created) : 0;
    f.nameUnits = static_cast<uint32_t>(units);
    f.wideName = wide;
    f.attributes = AttributesOfFlags(flags);
    f.name = p;
    f.end = p + bytes;
    return true;
}

void BlockWriter::Reserve(size_t more) {
    if (m_capacity - m_size >= more) return;
    size_t capacity = m_capacity ? m_capacity * 2 : 4096;
    while (capacity - m_size < more) capacity *= 2;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    if (m_size) std::memcpy(bytes.get(), m_data.get(), m_size);
    m_data = std::move(bytes);
    m_capacity = capacity;
}

void BlockWriter::Begin(uint64_t folderInode, uint64_t timeBase) {
    m_size = 0;
    Reserve(sizeof(BlockHeader));
    const BlockHeader header{folderInode, timeBase};
    std::memcpy(m_data.get(), &header, sizeof header);
    m_size = sizeof header;
    m_folderInode = folderInode;
    m_timeBase = timeBase;
    m_count = 0;
}

uint8_t* BlockWriter::Head(const EntryInfo& info, uint8_t nameFlag, size_t units, size_t nameBytes) {
    Reserve(kMaxHead + nameBytes);
    const size_t at = m_size;
    uint8_t* p = m_data.get() + at;
    uint8_t flags = FlagsOf(info.attributes()) | nameFlag;
    if (info.creationTime) flags |= kRecordCreated;
    *p++ = flags;
    p = PutVarint(p, at);
    p = PutVarint(p, Zigzag(info.inode - m_folderInode));
    p = PutVarint(p, info.size());
    p = PutVarint(p, Zigzag(info.lastWriteTime - m_timeBase));
    if (info.creationTime) p = PutVarint(p, Zigzag(info.creationTime - info.lastWriteTime));
    p = PutVarint(p, units);
    m_size = static_cast<size_t>(p - m_data.get()) + nameBytes;
    ++m_count;
    m_last = at;
    return p;
}

size_t BlockWriter::Add(const EntryInfo& info, const char16_t* name, size_t units) {
    if (units > kMaxNameUnits) units = kMaxNameUnits;
    bool narrow = true;
    for (size_t i = 0; i < units; ++i) narrow &= name[i] < 0x100;
    if (narrow) {
        uint8_t* p = Head(info, 0, units, units);
        for (size_t i = 0; i < units; ++i) p[i] = static_cast<uint8_t>(name[i]);
    } else {
        std::memcpy(Head(info, kRecordWideName, units, units * 2), name, units * 2);
    }
    return m_last;
}

size_t BlockWriter::AddNarrow(const EntryInfo& info, const char* name, size_t units) {
    if (units > kMaxNameUnits) units = kMaxNameUnits;
    std::memcpy(Head(info, 0, units, units), name, units);
    return m_last;
}

} // namespace qhv
