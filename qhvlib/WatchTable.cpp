/*
 * Keeps each watched folder's inode paired with its inotify watch descriptor, findable by either
 * key. The pairs live in two parallel arrays, so a position indexes both. Two open-addressed slot
 * tables, m_byWd and m_byInode, map a key to that position. Put and EraseAt keep both tables
 * pointing at the right positions, and EraseAt fills a gap by moving the last pair into it. Slot
 * arithmetic comes from SlotTable.h.
 */
#include "qhvlib/WatchTable.h"

#include "qhvlib/SlotTable.h"

namespace qhv {

// Returns the slot holding wd, or the first empty slot on its probe path. The loop stops only
// there, so the table must never be full.
uint32_t WatchTable::WdSlot(int wd) const {
    const size_t slots = m_byWd.size();
    size_t i = SlotHome(static_cast<uint32_t>(wd), slots);
    while (m_byWd[i] != kNone && m_wds[m_byWd[i]] != wd) i = NextSlot(i, slots);
    return static_cast<uint32_t>(i);
}

uint32_t WatchTable::InodeSlot(uint64_t inode) const {
    const size_t slots = m_byInode.size();
    size_t i = SlotHome(inode, slots);
    while (m_byInode[i] != kNone && m_inodes[m_byInode[i]] != inode) i = NextSlot(i, slots);
    return static_cast<uint32_t>(i);
}

uint32_t WatchTable::FindWd(int wd) const {
    // An empty table has no slots to probe, so it answers kNone without hashing.
    return m_byWd.empty() ? kNone : m_byWd[WdSlot(wd)];
}

uint32_t WatchTable::FindInode(uint64_t inode) const {
    return m_byInode.empty() ? kNone : m_byInode[InodeSlot(inode)];
}

void WatchTable::Put(int wd, uint64_t inode) {
    // Re-putting an unchanged pair does nothing. A wd now naming another inode loses its old pair
    // first.
    if (const uint32_t at = FindWd(wd); at != kNone) {
        if (m_inodes[at] == inode) return;
        EraseAt(at);
    }
    // The inode lookup runs after the first erase, because that erase may have moved the last
    // pair. Example: with (5,200) and (7,100), Put(5,100) removes both and appends (5,100).
    if (const uint32_t at = FindInode(inode); at != kNone) EraseAt(at);
    // Grows before the push, so the slots computed below index a table with room. Rebuild uses the
    // old count, which is still size() here.
    if (SlotsFull(size() + 1, m_byWd.size())) Rebuild(SlotsFor(size() + 1));
    const auto at = static_cast<uint32_t>(size());
    m_inodes.push_back(inode);
    m_wds.push_back(wd);
    m_byWd[WdSlot(wd)] = at;
    m_byInode[InodeSlot(inode)] = at;
}

void WatchTable::EraseAt(uint32_t at) {
    // Both slots are unlinked while m_wds[at] and m_inodes[at] still name the erased pair.
    Unlink(m_byWd, WdSlot(m_wds[at]), true);
    Unlink(m_byInode, InodeSlot(m_inodes[at]), false);
    const auto last = static_cast<uint32_t>(size() - 1);
    if (at != last) {
        // Runs after the unlinks, since backward shifts may have moved the last pair's slots.
        // Those slots are looked up afresh and redirected to at.
        m_byWd[WdSlot(m_wds[last])] = at;
        m_byInode[InodeSlot(m_inodes[last])] = at;
        m_inodes[at] = m_inodes[last];
        m_wds[at] = m_wds[last];
    }
    m_inodes.pop_back();
    m_wds.pop_back();
}

// Backward-shift deletion: every later entry of the run that may move up does, so that no
// lookup meets a hole before its entry.
void WatchTable::Unlink(std::vector<uint32_t>& table, uint32_t slot, bool byWd) {
    const size_t slots = table.size();
    size_t hole = slot;
    for (size_t j = NextSlot(hole, slots); table[j] != kNone; j = NextSlot(j, slots)) {
        const uint32_t at = table[j];
        const size_t home =
            byWd ? SlotHome(static_cast<uint32_t>(m_wds[at]), slots) : SlotHome(m_inodes[at], slots);
        // An entry whose home lies nearer to its slot than the hole does cannot move up without
        // passing its home, so it stays. Otherwise it fills the hole, and its old slot becomes the
        // new hole.
        if (SlotDistance(home, j, slots) < SlotDistance(hole, j, slots)) continue; // stays
        table[hole] = at;
        hole = j;
    }
    table[hole] = kNone;
}

void WatchTable::Rebuild(size_t slots) {
    m_byWd.assign(slots, kNone);
    m_byInode.assign(slots, kNone);
    for (uint32_t at = 0; at < size(); ++at) {
        m_byWd[WdSlot(m_wds[at])] = at;
        m_byInode[InodeSlot(m_inodes[at])] = at;
    }
}

size_t WatchTable::memoryBytes() const {
    // Counts capacities rather than sizes, so reserved but unused space is included: 12 bytes per
    // pair plus 4 per slot in each table.
    return m_inodes.capacity() * sizeof(uint64_t) + m_wds.capacity() * sizeof(int32_t) +
           (m_byWd.capacity() + m_byInode.capacity()) * sizeof(uint32_t);
}

} // namespace qhv
