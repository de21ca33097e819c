#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qhv {

// The inotify watches of a volume: each folder's inode with its watch descriptor, found
// either way. A desktop's disk has tens of thousands of folders watched all day: the pairs
// are kept back to back (12 bytes each) with two tables of positions (qhvlib/SlotTable.h),
// 1.8 MB for 73,613 folders instead of about 6 MB in two node-based maps.
class WatchTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    size_t size() const { return m_inodes.size(); }
    uint64_t inodeAt(size_t at) const { return m_inodes[at]; }
    int wdAt(size_t at) const { return m_wds[at]; }

    // The position of the pair, kNone when there is none.
    uint32_t FindWd(int wd) const;
    uint32_t FindInode(uint64_t inode) const;

    // Pairs wd with inode; a pair that held either before goes.
    void Put(int wd, uint64_t inode);
    // The pair at the position goes; the last pair takes its position.
    void EraseAt(uint32_t at);

    size_t memoryBytes() const;

private:
    uint32_t WdSlot(int wd) const;
    uint32_t InodeSlot(uint64_t inode) const;
    void Rebuild(size_t slots);
    void Unlink(std::vector<uint32_t>& table, uint32_t slot, bool byWd);

    std::vector<uint64_t> m_inodes;
    std::vector<int32_t> m_wds;
    std::vector<uint32_t> m_byWd;    // positions, open addressing
    std::vector<uint32_t> m_byInode; // positions, open addressing
};

} // namespace qhv
