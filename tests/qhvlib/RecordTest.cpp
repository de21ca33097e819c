#include "qhvlib/Record.h"
#include "qhvlib/Index.h"
#include "qhvlib/LiveTree.h"
#include "qhvlib/Volumes.h"
#include "qhvlib/qhvlib.h"
#include "tests/support/TempDir.h"

#include "platform/PathCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr uint64_t kMax = ~uint64_t(0);

} // namespace

// Every field of a record comes back through the accessors and the checked reader,
// whatever the distance of its numbers from the block's and whatever its name needs.
TEST(Records, RoundTrip) {
    using qhv::EntryInfo;
    struct Case {
        const char* what;
        uint64_t folder;
        EntryInfo info;
        std::u16string name;
    };
    const std::u16string longest(255, u'n');
    const Case cases[] = {
        {"plain file",
         1000,
         {1001, EntryInfo::Pack(5, qhv::kAttrNormal), 133'000'000'000'000'000, 132'000'000'000'000'000},
         u"a.txt"},
        {"folder before its folder",
         1000,
         {7, EntryInfo::Pack(0, qhv::kAttrDirectory | qhv::kAttrHidden), 1, 0},
         u".config"},
        {"far inode, huge size",
         3,
         {kMax, EntryInfo::Pack(EntryInfo::kSizeMask, qhv::kAttrReadOnly), kMax, 1},
         longest},
        {"time zero", kMax, {0, EntryInfo::Pack(1, qhv::kAttrSymlink | qhv::kAttrReadOnly), 0, kMax}, u"l"},
        {"latin-1 name", 5, {6, EntryInfo::Pack(70000, qhv::kAttrNormal), 5, 4}, u"caf\u00e9 \u00ff"},
        {"wide name", 5, {6, EntryInfo::Pack(1, qhv::kAttrNormal), 5, 0}, u"\u6587\u4ef6 \u0101"},
        {"undecodable bytes", 5, {4, EntryInfo::Pack(2, qhv::kAttrNormal), 5, 6}, u"bad\xdcff\xdcfe"},
    };
    qhv::RecordBuffer buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const void* r = buffer.Make(c.folder, c.info, c.name);
        EXPECT_EQ(QHVFileReferences(r), c.info.inode);
        EXPECT_EQ(QHVParentDircetoryReferences(r), c.folder);
        EXPECT_EQ(QHVFileSize(r), c.info.size());
        EXPECT_EQ(QHVFileAttributes(r), c.info.attributes());
        EXPECT_EQ(QHVIsDir(r), c.info.isFolder() ? 1 : 0);
        EXPECT_EQ(*QHVLastWriteTime(r), c.info.lastWriteTime);
        EXPECT_EQ(*QHVCreationTime(r), c.info.creationTime);
        EXPECT_EQ(std::u16string(QHVFileName(r)), c.name);

        // The same record read as a stored one: whole, and only within its bounds.
        const auto* bytes = static_cast<const uint8_t*>(r);
        qhv::RecordFields f;
        qhv::ReadRecord(bytes, f);
        const uint8_t* end = qhv::RecordEnd(bytes);
        EXPECT_EQ(f.end, end);
        EXPECT_EQ(f.info(), c.info);
        const qhv::BlockHeader block{c.folder, c.info.lastWriteTime};
        const uint64_t back = sizeof block;
        EXPECT_TRUE(qhv::CheckRecord(bytes, end, back, block, f));
        EXPECT_FALSE(qhv::CheckRecord(bytes, end - 1, back, block, f));
        EXPECT_FALSE(qhv::CheckRecord(bytes, end, back + 1, block, f));
    }
}

// Names are widened in groups of units; every length comes back whole, one byte or two
// per unit, with nothing written past its terminator.
TEST(Records, NamesOfEveryLength) {
    qhv::RecordBuffer buffer;
    for (size_t length = 1; length <= 70; ++length) {
        for (const char16_t high : {u'\u00e9', u'\u4e2d'}) {
            std::u16string name;
            for (size_t i = 0; i < length; ++i) name.push_back(i % 5 == 4 ? high : char16_t(u'a' + i % 26));
            const void* r = buffer.Make(1, {2, 0, 3, 0}, name);
            EXPECT_EQ(std::u16string(QHVFileName(r)), name) << length;
            qhv::RecordFields f;
            qhv::ReadRecord(static_cast<const uint8_t*>(r), f);
            std::u16string copy(length + 8, u'#');
            f.CopyName(copy.data());
            EXPECT_EQ(copy.substr(0, length), name) << length;
            EXPECT_EQ(copy[length], 0) << length;
            EXPECT_EQ(copy.substr(length + 1), std::u16string(7, u'#')) << length;
        }
    }
}

// A large folder still read from the image finds every name (and no other) through its
// sorted hashes, the same before and after its entries change.
TEST(LiveTreeFind, LargeFoldersOfTheImage) {
    testing_support::TempDir t("qhvfind");
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("file-" + std::to_string(i) + (i % 7 ? ".txt" : "\xc3\xa9"));
    for (const std::string& n : names) t.WriteFile("big/" + n, std::string(names.size() % 5, 'x'));
    setenv("QHVLIB_VOLUMES", t.path().c_str(), 1);
    const std::vector<qhv::Volume> volumes = qhv::DiscoverVolumes();
    unsetenv("QHVLIB_VOLUMES");
    ASSERT_EQ(volumes.size(), 1u);
    auto index = qhv::Index::ScanOnly(volumes[0], {});
    ASSERT_NE(index, nullptr);
    qhv::LiveTree tree(index->image(), index->image().rootPath());
    struct stat st {};
    ASSERT_EQ(stat((t / "big").c_str(), &st), 0);
    const uint32_t big = tree.FolderOf(st.st_ino);
    ASSERT_NE(big, qhv::LiveTree::kNone);

    auto findAll = [&] {
        for (const std::string& n : names) {
            qhv::EntryInfo info;
            ASSERT_TRUE(tree.Find(big, platform::PathToWide(n), info)) << n;
            ASSERT_EQ(stat((t / ("big/" + n)).c_str(), &st), 0);
            EXPECT_EQ(info.inode, st.st_ino) << n;
        }
        qhv::EntryInfo info;
        EXPECT_FALSE(tree.Find(big, u"file-300.txt", info));
        EXPECT_FALSE(tree.Find(big, u"", info));
    };
    findAll();
    // Another folder searched in between, and the lookups dropped: still found.
    qhv::EntryInfo info;
    EXPECT_TRUE(tree.Find(0, u"big", info));
    tree.DropLookups();
    findAll();
    // Changed: the folder's own table answers from then on.
    qhv::Removal removed;
    tree.Remove(big, u"file-1.txt", removed);
    EXPECT_FALSE(tree.Find(big, u"file-1.txt", info));
    EXPECT_TRUE(tree.Find(big, u"file-2.txt", info));
}
