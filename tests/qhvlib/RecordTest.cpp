#include "qhvlib/Record.h"
#include "qhvlib/LiveTree.h"
#include "qhvlib/qhvlib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
