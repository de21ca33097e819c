#include "qhvlib/WatchTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace qhv {
namespace {

// The table against two ordered maps, through growths, replacing pairs and erasures from
// every place (the last pair then moves), with keys in runs and far apart.
TEST(WatchTable, FindsEveryPairBothWaysThroughPutsAndErasures) {
    WatchTable table;
    std::map<int, uint64_t> inodeOf;
    std::map<uint64_t, int> wdOf;
    std::mt19937_64 random(7);
    const auto check = [&] {
        ASSERT_EQ(table.size(), inodeOf.size());
        for (const auto& [wd, inode] : inodeOf) {
            const uint32_t at = table.FindWd(wd);
            ASSERT_NE(at, WatchTable::kNone) << wd;
            EXPECT_EQ(table.inodeAt(at), inode);
            ASSERT_EQ(table.FindInode(inode), at);
        }
        for (int i = 0; i < 50; ++i) {
            const int wd = static_cast<int>(random() % 60000) + 1;
            if (!inodeOf.count(wd)) {
                EXPECT_EQ(table.FindWd(wd), WatchTable::kNone);
            }
            const uint64_t inode = random();
            if (!wdOf.count(inode)) {
                EXPECT_EQ(table.FindInode(inode), WatchTable::kNone);
            }
        }
    };
    const auto put = [&](int wd, uint64_t inode) {
        if (auto it = inodeOf.find(wd); it != inodeOf.end()) {
            wdOf.erase(it->second);
            inodeOf.erase(it);
        }
        if (auto it = wdOf.find(inode); it != wdOf.end()) {
            inodeOf.erase(it->second);
            wdOf.erase(it);
        }
        inodeOf[wd] = inode;
        wdOf[inode] = wd;
        table.Put(wd, inode);
    };
    const auto erase = [&](int wd) {
        const auto it = inodeOf.find(wd);
        if (it == inodeOf.end()) return;
        table.EraseAt(table.FindWd(wd));
        wdOf.erase(it->second);
        inodeOf.erase(it);
    };

    // A disk's first watches: descriptors and inodes in runs, through several growths.
    for (int wd = 1; wd <= 20000; ++wd) put(wd, 5000000 + uint64_t(wd) * 3);
    check();
    for (int round = 0; round < 40000; ++round) {
        const int wd = static_cast<int>(random() % 30000) + 1;
        switch (random() % 4) {
        case 0: // a folder found again under a new descriptor, or a descriptor reused
            put(wd, 5000000 + (random() % 30000) * 3);
            break;
        case 1:
            put(wd, random() | (uint64_t(1) << 63)); // inodes far apart
            break;
        default:
            erase(wd);
            break;
        }
        if (round % 5000 == 0) check();
    }
    check();
    while (!inodeOf.empty()) erase(inodeOf.begin()->first);
    check();
    table.Put(3, 9); // the emptied table takes pairs again
    EXPECT_EQ(table.inodeAt(table.FindWd(3)), 9u);
}

} // namespace
} // namespace qhv
