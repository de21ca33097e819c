#include "qhvlib/IndexImage.h"

#include "qhvlib/Hash.h"
#include "qhvlib/Scanner.h"

#include <cstring>

namespace qhv {

uint64_t MountHash(std::string_view mountPath) {
    return Hash64::Of(mountPath.data(), mountPath.size(), 0x51);
}

namespace {

// Pools equal names: one copy per distinct name (the same few names recur in every tree).
class NamePool {
public:
    explicit NamePool(size_t expected) {
        size_t capacity = 1024;
        while (capacity < expected + expected / 2) capacity <<= 1;
        m_slots.assign(capacity, Slot{0, 0});
        m_units.push_back(0); // offset 0: the empty name
    }

    uint32_t Add(const char16_t* name, size_t length, uint32_t hash) {
        if (length == 0) return 0;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.offsetPlusOne == 0) {
                if (m_units.size() + length + 1 > 0xFFFFFFFFull) return 0;
                const auto offset = static_cast<uint32_t>(m_units.size());
                m_units.insert(m_units.end(), name, name + length);
                m_units.push_back(0);
                s = Slot{offset + 1, hash};
                if (++m_used * 4 > m_slots.size() * 3) Grow();
                return offset;
            }
            if (s.hash == hash && m_units[s.offsetPlusOne - 1 + length] == 0 &&
                std::memcmp(&m_units[s.offsetPlusOne - 1], name, length * 2) == 0)
                return s.offsetPlusOne - 1;
        }
    }

    const std::vector<char16_t>& units() const { return m_units; }

private:
    struct Slot {
        uint32_t offsetPlusOne;
        uint32_t hash;
    };

    void Grow() {
        std::vector<Slot> old(m_slots.size() * 2, Slot{0, 0});
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (!s.offsetPlusOne) continue;
            size_t i = s.hash & mask;
            while (m_slots[i].offsetPlusOne) i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<char16_t> m_units;
    size_t m_used = 0;
};

constexpr size_t Align8(size_t n) {
    return (n + 7) & ~size_t(7);
}

} // namespace

std::vector<uint64_t> BuildImage(const ScanResult& scan, const VolumeIdentity& identity, uint64_t createdAt) {
    const size_t dirCount = scan.dirCount();
    const uint64_t entryCount = scan.entryCount();
    if (dirCount == 0 || dirCount >= kNoParent || entryCount >= 0xFFFFFFFFull) return {};

    NamePool pool(entryCount < (uint64_t(1) << 24) ? entryCount : (uint64_t(1) << 24));
    std::vector<uint32_t> dirNames(dirCount);
    for (size_t i = 0; i < dirCount; ++i) {
        const ScanDir& d = scan.dir(i);
        dirNames[i] = pool.Add(d.name, d.nameLength, d.hash);
    }
    std::vector<uint32_t> entryNames;
    entryNames.reserve(entryCount);
    for (size_t i = 0; i < dirCount; ++i)
        for (const ScanEntry& e : scan.dir(i).entries)
            entryNames.push_back(pool.Add(e.name, e.nameLength, e.hash));

    const std::vector<char16_t>& units = pool.units();
    const size_t dirOffset = sizeof(FileHeader);
    const size_t entryOffset = dirOffset + dirCount * sizeof(DirRecord);
    const size_t nameOffset = entryOffset + entryCount * sizeof(EntryRecord);
    const size_t fileSize = Align8(nameOffset + units.size() * 2);
    // Self-relative name offsets are 32-bit units; a larger image does not fit.
    if ((fileSize - entryOffset) / 2 > 0x7FFFFFFFull || (nameOffset - dirOffset) / 8 > 0xFFFFFFFFull)
        return {};

    std::vector<uint64_t> image(fileSize / 8, 0);
    auto* base = reinterpret_cast<char*>(image.data());
    auto* dirs = reinterpret_cast<DirRecord*>(base + dirOffset);
    auto* entries = reinterpret_cast<EntryRecord*>(base + entryOffset);
    std::memcpy(base + nameOffset, units.data(), units.size() * 2);

    uint32_t first = 0;
    size_t e = 0;
    for (size_t i = 0; i < dirCount; ++i) {
        const ScanDir& d = scan.dir(i);
        dirs[i] = DirRecord{d.inode,     d.lastWriteTime, i == 0 ? kNoParent : d.parent,
                            dirNames[i], first,           static_cast<uint32_t>(d.entries.size())};
        first += static_cast<uint32_t>(d.entries.size());
        for (const ScanEntry& s : d.entries) {
            EntryRecord& r = entries[e];
            const size_t at = entryOffset + e * sizeof(EntryRecord);
            r.inode = s.inode;
            r.sizeAndAttributes = EntryRecord::Pack(s.size, s.attributes);
            r.lastWriteTime = s.lastWriteTime;
            r.creationTime = s.creationTime;
            r.nameDelta = static_cast<int32_t>((nameOffset + size_t(entryNames[e]) * 2 - at) / 2);
            r.dirDelta = static_cast<uint32_t>((at - (dirOffset + i * sizeof(DirRecord))) / 8);
            ++e;
        }
    }

    FileHeader& h = *reinterpret_cast<FileHeader*>(base);
    std::memcpy(h.magic, kIndexMagic, sizeof h.magic);
    h.version = kIndexVersion;
    h.headerSize = sizeof(FileHeader);
    h.device = identity.device;
    h.rootInode = identity.rootInode;
    h.mountHash = identity.mountHash;
    h.dirCount = dirCount;
    h.entryCount = entryCount;
    h.nameUnits = units.size();
    h.dirOffset = dirOffset;
    h.entryOffset = entryOffset;
    h.nameOffset = nameOffset;
    h.fileSize = fileSize;
    h.createdAt = createdAt;
    h.bodyHash = Hash64::Of(base + sizeof(FileHeader), fileSize - sizeof(FileHeader));
    h.headerHash = Hash64::Of(&h, offsetof(FileHeader, headerHash));
    return image;
}

bool IndexImage::Open(const void* data, size_t size, const VolumeIdentity* expected) {
    *this = IndexImage();
    if (!data || size < sizeof(FileHeader) || reinterpret_cast<uintptr_t>(data) % 8) return false;
    const auto* base = static_cast<const char*>(data);
    const auto& h = *reinterpret_cast<const FileHeader*>(base);
    if (std::memcmp(h.magic, kIndexMagic, sizeof h.magic) != 0 || h.version != kIndexVersion ||
        h.headerSize != sizeof(FileHeader) || h.fileSize != size ||
        h.headerHash != Hash64::Of(&h, offsetof(FileHeader, headerHash)))
        return false;
    if (expected && (h.device != expected->device || h.rootInode != expected->rootInode ||
                     h.mountHash != expected->mountHash))
        return false;
    // Section bounds, with every product kept far from overflow.
    if (h.dirCount == 0 || h.dirCount >= kNoParent || h.entryCount >= 0xFFFFFFFFull || h.nameUnits == 0 ||
        h.nameUnits >= 0xFFFFFFFFull)
        return false;
    if (h.dirOffset != sizeof(FileHeader) || h.entryOffset != h.dirOffset + h.dirCount * sizeof(DirRecord) ||
        h.nameOffset != h.entryOffset + h.entryCount * sizeof(EntryRecord) ||
        h.fileSize != Align8(h.nameOffset + h.nameUnits * 2))
        return false;
    if (h.bodyHash != Hash64::Of(base + sizeof(FileHeader), size - sizeof(FileHeader))) return false;

    const auto* dirs = reinterpret_cast<const DirRecord*>(base + h.dirOffset);
    const auto* entries = reinterpret_cast<const EntryRecord*>(base + h.entryOffset);
    const auto* names = reinterpret_cast<const char16_t*>(base + h.nameOffset);
    if (names[0] != 0 || names[h.nameUnits - 1] != 0) return false;

    // Every record must point where a well-formed image points: the folders in order, each
    // entry at its own folder and at a name inside the pool.
    uint64_t next = 0;
    for (size_t i = 0; i < h.dirCount; ++i) {
        const DirRecord& d = dirs[i];
        if (i == 0 ? d.parent != kNoParent : d.parent >= i) return false;
        if (d.nameOffset >= h.nameUnits || d.firstEntry != next || d.entryCount > h.entryCount - next)
            return false;
        next += d.entryCount;
        const int64_t dirAt = static_cast<int64_t>(h.dirOffset + i * sizeof(DirRecord));
        for (uint64_t e = d.firstEntry; e < next; ++e) {
            const EntryRecord& r = entries[e];
            const int64_t at = static_cast<int64_t>(h.entryOffset + e * sizeof(EntryRecord));
            if (r.dirDelta != static_cast<uint64_t>(at - dirAt) / 8) return false;
            const int64_t nameAt = (at - static_cast<int64_t>(h.nameOffset)) / 2 + r.nameDelta;
            if (nameAt < 0 || static_cast<uint64_t>(nameAt) >= h.nameUnits) return false;
        }
    }
    if (next != h.entryCount) return false;

    m_header = &h;
    m_dirs = dirs;
    m_entries = entries;
    m_names = names;
    m_dirCount = h.dirCount;
    m_entryCount = h.entryCount;
    return true;
}

void IndexImage::BuildFolders(std::u16string_view rootPath) {
    m_folderChars.clear();
    m_folderOffsets.assign(m_dirCount, 0);
    m_folderChars.reserve(m_dirCount * 48);
    std::vector<size_t> lengths(m_dirCount, 0);
    for (size_t i = 0; i < m_dirCount; ++i) {
        const size_t start = m_folderChars.size();
        m_folderOffsets[i] = start;
        if (i == 0) {
            m_folderChars.append(rootPath);
        } else {
            const uint32_t parent = m_dirs[i].parent;
            // Appending may move the buffer, so copy the parent's text by position.
            const size_t parentStart = m_folderOffsets[parent];
            const size_t parentLength = lengths[parent];
            m_folderChars.append(m_folderChars, parentStart, parentLength);
            if (parentLength == 0 || m_folderChars.back() != u'/') m_folderChars.push_back(u'/');
            m_folderChars.append(m_names + m_dirs[i].nameOffset);
        }
        lengths[i] = m_folderChars.size() - start;
        m_folderChars.push_back(0);
    }
}

bool IndexImage::Enumerate(QhvLibCallback callback, void* context) const {
    uint32_t sinceQuery = 0;
    for (size_t i = 0; i < m_dirCount; ++i) {
        const DirRecord& d = m_dirs[i];
        QHVFoundRecord found{nullptr, folder(i)};
        for (uint64_t e = d.firstEntry, end = d.firstEntry + d.entryCount; e < end; ++e) {
            if (++sinceQuery == 4096) {
                sinceQuery = 0;
                if (callback(QHV_CANCEL_QUERY, nullptr, context) == 1) return false;
            }
            found.record = &m_entries[e];
            callback(QHV_FOUND, &found, context);
        }
    }
    return true;
}

} // namespace qhv
