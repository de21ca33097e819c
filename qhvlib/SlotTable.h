#pragma once

#include <cstddef>
#include <cstdint>

// The library's open-addressing tables of positions (the live tree's folders by inode, the
// inotify watches both ways): linear probing, kept at most three quarters full, where a found
// key takes 2.5 probes on average at worst and a missing one 8.5. A table is made two thirds
// full, of any size (not a power of two), so the folders of a disk take no more than they need
// and a few new ones do not grow it.
namespace qhv {

inline bool SlotsFull(size_t used, size_t slots) {
    return used * 4 > slots * 3;
}

inline size_t SlotsFor(size_t used) {
    return used + used / 2 + 64;
}

// Inodes and watch descriptors are often numbered in a row: mixed, they spread over the
// table, its size scaling the mixed bits.
inline size_t SlotHome(uint64_t key, size_t slots) {
    return static_cast<size_t>((((key * 0x9E3779B97F4A7C15ull) >> 32) * slots) >> 32);
}

inline size_t NextSlot(size_t i, size_t slots) {
    return i + 1 == slots ? 0 : i + 1;
}

// Steps from a slot forward to another, round the end.
inline size_t SlotDistance(size_t from, size_t to, size_t slots) {
    return to >= from ? to - from : to + slots - from;
}

} // namespace qhv
