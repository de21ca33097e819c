#include "qhvlib/IndexImage.h"

#include "qhvlib/Hash.h"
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

} // namespace

bool ImageLayout::Make(const ScanResult& scan, const VolumeIdentity& identity, uint64_t createdAt) {
    m_scan = &scan;
    const size_t dirCount = scan.dirCount();
    if (dirCount == 0 || dirCount >= kNoParent) return false;
    m_dirs.assign(dirCount, DirRecord{});
    m_empty.clear();
    uint64_t offset = 0, entries = 0;
    for (size_t i = 0; i < dirCount; ++i) {
        const ScanDir& d = scan.dir(i);
        DirRecord& r = m_dirs[i];
        r.lastWriteTime = d.lastWriteTime;
        r.blockOffset = offset;
        r.parent = i == 0 ? kNoParent : d.parent;
        r.nameRecord = i == 0 ? 0 : m_dirs[d.parent].blockOffset + d.nameRecord;
        r.entryCount = d.block ? d.entryCount : 0;
        if (!d.block) m_empty.push_back(BlockHeader{d.inode, 0});
        offset += d.block ? d.blockSize : sizeof(BlockHeader);
        entries += r.entryCount;
    }

    FileHeader& h = m_header;
    h = FileHeader{};
    std::memcpy(h.magic, kIndexMagic, sizeof h.magic);
    h.version = kIndexVersion;
    h.headerSize = sizeof(FileHeader);
    h.device = identity.device;
    h.rootInode = identity.rootInode;
    h.mountHash = identity.mountHash;
    h.dirCount = dirCount;
    h.entryCount = entries;
    h.blockBytes = offset;
    h.dirOffset = sizeof(FileHeader);
    h.blockOffset = h.dirOffset + dirCount * sizeof(DirRecord);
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
    size_t empty = 0;
    for (size_t i = 0; i < m_dirs.size(); ++i) {
        const ScanDir& d = m_scan->dir(i);
        if (d.block)
            fn(d.block, d.blockSize);
        else
            fn(&m_empty[empty++], sizeof(BlockHeader));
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
    if (h.dirCount == 0 || h.dirCount >= kNoParent || h.dirOffset != sizeof(FileHeader) ||
        h.blockOffset != h.dirOffset + h.dirCount * sizeof(DirRecord) || h.blockOffset > size ||
        h.blockBytes > size - h.blockOffset || h.fileSize != Align8(h.blockOffset + h.blockBytes))
        return false;
    m_header = &h;
    m_dirs = reinterpret_cast<const DirRecord*>(base + h.dirOffset);
    m_blocks = base + h.blockOffset;
    m_dirCount = h.dirCount;
    m_entryCount = h.entryCount;
    if (check == Check::Everything && !CheckBody()) {
        *this = IndexImage();
        return false;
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
    if (parts <= 1) return hashOk() && CheckBlocks(0, m_dirCount);

    // Ranges of folders holding about the same bytes each.
    std::vector<size_t> bounds{0};
    for (size_t i = 0; i < m_dirCount; ++i)
        if (m_dirs[i].blockOffset >= total / parts * bounds.size()) bounds.push_back(i);
    bounds.push_back(m_dirCount);
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    auto run = [&](size_t part) {
        if (!ok) return;
        if (!(part == 0 ? hashOk() : CheckBlocks(bounds[part - 1], bounds[part]))) ok = false;
    };
    size_t part = 0;
    for (; part + 1 < bounds.size(); ++part) {
        try {
            threads.emplace_back(run, part);
        } catch (const std::system_error&) {
            break;
        }
    }
    for (; part < bounds.size(); ++part) run(part);
    for (auto& t : threads) t.join();
    return ok;
}

// The folder table alone: blocks in folder order and not overlapping, parents before
// their children, each folder named by a record inside its parent's block.
bool IndexImage::CheckFolders() const {
    const uint64_t total = m_header->blockBytes;
    uint64_t entries = 0;
    for (size_t i = 0; i < m_dirCount; ++i) {
        const DirRecord& d = m_dirs[i];
        const uint64_t end = i + 1 < m_dirCount ? m_dirs[i + 1].blockOffset : total;
        if (end > total || d.blockOffset > end || end - d.blockOffset < sizeof(BlockHeader)) return false;
        if (i == 0 ? d.blockOffset != 0 || d.parent != kNoParent || d.nameRecord != 0 : d.parent >= i)
            return false;
        if (i != 0 && (d.nameRecord < m_dirs[d.parent].blockOffset + sizeof(BlockHeader) ||
                       d.nameRecord >= m_dirs[d.parent + 1].blockOffset))
            return false;
        entries += d.entryCount;
    }
    return entries == m_header->entryCount && folderInode(0) == m_header->rootInode;
}

// Every record of the folders [first, last) reads whole within its block and refers back
// to it, the records fill the block exactly, and each folder's own record is a folder of
// its inode: an image that passes reads nothing outside itself.
bool IndexImage::CheckBlocks(size_t first, size_t last) const {
    const uint64_t total = m_header->blockBytes;
    RecordFields f;
    for (size_t i = first; i < last; ++i) {
        const DirRecord& d = m_dirs[i];
        const uint8_t* const start = m_blocks + d.blockOffset;
        const uint8_t* const end = m_blocks + (i + 1 < m_dirCount ? m_dirs[i + 1].blockOffset : total);
        BlockHeader block;
        std::memcpy(&block, start, sizeof block);
        const uint8_t* p = start + sizeof block;
        for (uint32_t e = 0; e < d.entryCount; ++e) {
            if (!CheckRecord(p, end, static_cast<uint64_t>(p - start), block, f)) return false;
            p = f.end;
        }
        if (p != end) return false;
        if (i == 0) continue;
        const DirRecord& parent = m_dirs[d.parent];
        BlockHeader parentBlock;
        std::memcpy(&parentBlock, m_blocks + parent.blockOffset, sizeof parentBlock);
        if (!CheckRecord(m_blocks + d.nameRecord, m_blocks + m_dirs[d.parent + 1].blockOffset,
                         d.nameRecord - parent.blockOffset, parentBlock, f) ||
            !(f.attributes & kAttrDirectory) || f.inode != block.folderInode)
            return false;
    }
    return true;
}

uint64_t IndexImage::folderInode(size_t i) const {
    BlockHeader b;
    std::memcpy(&b, block(i), sizeof b);
    return b.folderInode;
}

std::u16string IndexImage::FolderName(size_t i) const {
    if (i == 0) return {};
    RecordFields f;
    ReadRecord(m_blocks + m_dirs[i].nameRecord, f);
    std::u16string name(f.nameUnits + 1, u'\0');
    f.CopyName(name.data());
    name.pop_back();
    return name;
}

char16_t* FolderPaths::Take(size_t n) {
    if (m_left < n) {
        const size_t size = n > kChunk ? n : kChunk;
        m_chunks.emplace_back(new char16_t[size]);
        m_next = m_chunks.back().get();
        m_left = size;
    }
    char16_t* out = m_next;
    m_next += n;
    m_left -= n;
    return out;
}

FolderPaths IndexImage::Paths() const {
    FolderPaths out;
    if (m_dirCount == 0) return out;
    // Only the root's path may end with '/'; an empty one still puts '/' before its
    // children's names.
    const bool rootSlash = !m_rootPath.empty() && m_rootPath.back() == u'/';
    std::vector<uint32_t> lengths(m_dirCount);
    out.m_folders.resize(m_dirCount);
    char16_t* root = out.Take(m_rootPath.size() + 1);
    std::memcpy(root, m_rootPath.data(), m_rootPath.size() * 2);
    root[m_rootPath.size()] = 0;
    out.m_folders[0] = root;
    lengths[0] = static_cast<uint32_t>(m_rootPath.size());
    RecordFields f;
    for (size_t i = 1; i < m_dirCount; ++i) {
        const uint32_t parent = m_dirs[i].parent;
        ReadRecord(m_blocks + m_dirs[i].nameRecord, f);
        const bool slash = !(parent == 0 && rootSlash);
        const size_t length = lengths[parent] + (slash ? 1 : 0) + f.nameUnits;
        char16_t* at = out.Take(length + 1);
        out.m_folders[i] = at;
        lengths[i] = static_cast<uint32_t>(length);
        std::memcpy(at, out.m_folders[parent], lengths[parent] * 2);
        at += lengths[parent];
        if (slash) *at++ = u'/';
        f.CopyName(at);
    }
    return out;
}

bool IndexImage::Enumerate(QhvLibCallback callback, void* context) const {
    const FolderPaths paths = Paths();
    RecordFeed feed(callback, context);
    for (size_t i = 0; i < m_dirCount; ++i) {
        const char16_t* folder = paths.folder(i);
        BlockHeader header;
        std::memcpy(&header, block(i), sizeof header);
        const uint8_t* record = block(i) + sizeof header;
        for (uint32_t e = m_dirs[i].entryCount; e > 0; --e) {
            if (!feed.Send(record, folder, &header)) return false;
            record = feed.end();
        }
    }
    return true;
}

} // namespace qhv
