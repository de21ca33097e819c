// Sizes and file references past a row's 32 bits: kept whole by the store's side tables
// through loads, later rows, changes and compaction, and seen whole by the sort and by the
// lookup of rows by inode.
#include "tests/view/model/ModelTestSupport.h"
#include "view/model/RowStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t k32 = uint64_t(1) << 32;
// Either side of what a row holds itself: narrow values up to the largest, the first wide
// one, one that truncates to a narrow value in use (5), the largest.
const uint64_t kLimits[] = {0, k32 - 2, k32 - 1, k32, k32 + 5, UINT64_MAX};

bool IsWide(uint64_t v) {
    return v > UINT32_MAX;
}

struct Values {
    uint64_t size = 0, reference = 0, time = 0;
    bool operator==(const Values&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Values& v) {
    return out << "{size " << v.size << ", reference " << v.reference << ", time " << v.time << "}";
}

Values ValuesOf(const RowStore& store, uint32_t r) {
    return {store.SizeOf(r), store.FileReferenceOf(r), store.rows[r].lastWriteTime};
}

// Every live row by path.
std::map<std::string, Values> LiveRows(const ResultModel& model) {
    std::lock_guard lock(model.rowMutex());
    const RowStore& store = model.store();
    std::map<std::string, Values> rows;
    for (uint32_t r = 0; r < store.rowCount(); ++r)
        if (!store.rows[r].deleted) rows[WideToUtf8(store.GetFullPath(r))] = ValuesOf(store, r);
    return rows;
}

size_t WideCount(const std::map<std::string, Values>& rows, uint64_t Values::*field) {
    size_t n = 0;
    for (const auto& [path, v] : rows) n += IsWide(v.*field);
    return n;
}

// The listed paths are in order of the sizes expected for them, ties in any order.
void ExpectListedBySize(const ResultModel& model, const std::map<std::string, Values>& expected,
                        bool ascending) {
    std::lock_guard lock(model.rowMutex());
    ASSERT_EQ(model.visible().size(), expected.size());
    uint64_t last = ascending ? 0 : UINT64_MAX;
    for (uint32_t r : model.visible()) {
        const std::string path = WideToUtf8(model.GetFullPath(r));
        ASSERT_TRUE(expected.count(path)) << path;
        const uint64_t size = expected.at(path).size;
        EXPECT_TRUE(ascending ? size >= last : size <= last) << path << " " << size << " after " << last;
        last = size;
    }
}

TEST(WideValues, StoreKeepsWholeValuesThroughSetsAppendsAndCompaction) {
    // Live rows with every limit as size, reference and time, a tombstone before and after
    // each (some of them with wide values of their own), every other field at its limits.
    RowStore store;
    struct Kept {
        uint32_t row;
        Values values;
    };
    std::vector<Kept> kept;
    std::vector<uint32_t> dead;
    auto append = [&](const std::u16string& name, Values v, bool directory, uint8_t volume) {
        RowRecord row;
        row.isDirectory = directory ? 1 : 0;
        row.category = directory ? 6 : 7;
        row.volumeIndex = volume;
        row.lastWriteTime = v.time;
        const uint32_t r = store.AppendLoaded(row, name, 0);
        store.SetSize(r, v.size);
        store.SetFileReference(r, v.reference);
        return r;
    };
    const size_t n = std::size(kLimits);
    for (size_t i = 0; i < n; ++i) {
        dead.push_back(
            append(u"gone" + platform::FormatIntW(int64_t(i)), {k32 + i, k32 + 100 + i, 1}, false, 0));
        const Values v{kLimits[i], kLimits[n - 1 - i], kLimits[(i + 2) % n]};
        kept.push_back(
            {append(u"f" + platform::FormatIntW(int64_t(i)), v, i % 2 == 0, i % 2 ? kNoVolume : 0), v});
    }
    dead.push_back(append(u"last", {UINT64_MAX, UINT64_MAX, 0}, false, 0));
    store.FinishLoad();
    for (const Kept& k : kept) EXPECT_EQ(ValuesOf(store, k.row), k.values) << k.row;

    // A later row, then values moved into and out of the side tables and between wide ones.
    RowRecord later;
    later.lastWriteTime = UINT64_MAX - 1;
    const uint32_t added = store.AppendLater(later, u"later");
    store.SetSize(added, UINT64_MAX - 1);
    store.SetFileReference(added, k32 + 7);
    kept.push_back({added, {UINT64_MAX - 1, k32 + 7, UINT64_MAX - 1}});
    const struct {
        size_t at;
        uint64_t size, reference;
    } moves[] = {
        {0, k32 + 1, k32 + 2}, // size into its table, another wide reference
        {3, 12, 13},           // both out
        {5, k32 - 1, k32},     // another wide size, the reference in
        {1, k32 - 2, 0},       // the same narrow size, the reference out
        {6, 4, UINT64_MAX},    // the later row: size out, another wide reference
    };
    for (const auto& m : moves) {
        store.SetSize(kept[m.at].row, m.size);
        store.SetFileReference(kept[m.at].row, m.reference);
        kept[m.at].values.size = m.size;
        kept[m.at].values.reference = m.reference;
    }
    // Renamed: the name moves, the wide values stay.
    store.Rename(kept[2].row, u"renamed");
    store.Rename(kept[4].row, u"\u00E9t\u00E9");
    size_t wideSizes = 0, wideReferences = 0;
    for (const Kept& k : kept) {
        EXPECT_EQ(ValuesOf(store, k.row), k.values) << k.row;
        wideSizes += IsWide(k.values.size);
        wideReferences += IsWide(k.values.reference);
    }
    // The tombstones' own wide values are still held; none is left behind by a move.
    EXPECT_EQ(store.wideSizes.size(), wideSizes + dead.size());
    EXPECT_EQ(store.wideReferences.size(), wideReferences + dead.size());

    for (uint32_t r : dead) {
        store.rows[r].deleted = 1;
        ++store.tombstones;
    }
    PodArray<uint32_t> remap;
    const RowStore compacted = store.Compact(remap);
    ASSERT_EQ(compacted.rowCount(), kept.size());
    for (const Kept& k : kept) {
        const uint32_t r = remap[k.row];
        ASSERT_NE(r, UINT32_MAX);
        EXPECT_EQ(ValuesOf(compacted, r), k.values) << k.row;
        EXPECT_EQ(compacted.NameText(r), store.NameText(k.row));
        EXPECT_EQ(compacted.rows[r].volumeIndex, store.rows[k.row].volumeIndex);
        EXPECT_EQ(compacted.rows[r].isDirectory, store.rows[k.row].isDirectory);
        EXPECT_EQ(compacted.rows[r].category, store.rows[k.row].category);
    }
    EXPECT_EQ(compacted.wideSizes.size(), wideSizes);
    EXPECT_EQ(compacted.wideReferences.size(), wideReferences);
}

TEST(WideValues, ModelKeepsWholeValuesThroughChangesAndCompaction) {
    // The limits' rows among files that are deleted later, enough for a compaction, before,
    // between and after them; inode 5 beside k32 + 5.
    const size_t n = std::size(kLimits);
    std::vector<QhvFileInfo> records;
    std::vector<FileChangeInfo> deletes;
    auto filler = [&](int count) {
        for (int k = 0; k < count; ++k) {
            const uint64_t inode = 1000 + deletes.size();
            const std::u16string path = u"/fill/f" + platform::FormatIntW(int64_t(inode));
            records.push_back(Record(path, inode, false, inode));
            deletes.push_back(Change(1, path, inode));
        }
    };
    filler(150);
    for (size_t i = 0; i < n; ++i) {
        records.push_back(Record(u"/w/r" + platform::FormatIntW(int64_t(i)), kLimits[n - 1 - i], false,
                                 kLimits[i], kLimits[(i + 3) % n]));
        filler(30);
    }
    records.push_back(Record(u"/w/low", 5, false, 5, 5));
    filler(150);
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = records;
    ResultModel model(engine, -1, FastOptions());
    LoadNow(model);
    std::map<std::string, Values> expected;
    for (const QhvFileInfo& r : records)
        expected[WideToUtf8(r.path)] = {r.size, r.fileReference, r.lastWriteTime};
    EXPECT_EQ(LiveRows(model), expected);
    model.OnHeaderClicked(kSortSize);
    model.SortResults();
    model.ApplyFilter();
    ExpectListedBySize(model, expected, true);

    // Found by their whole inodes: one size leaves the side table, two enter it (one of them
    // of inode k32 + 5, which ends like inode 5, the other's); a new file with wide values.
    FileChangeInfo out = Change(4, u"/w/r4", k32 - 2, 0, false, 7);
    out.lastWriteTime = UINT64_MAX;
    FileChangeInfo in = Change(4, u"/w/r1", k32 + 5, 0, false, 2 * k32);
    in.lastWriteTime = k32;
    FileChangeInfo inToo = Change(4, u"/w/low", 5, 0, false, k32 + 9);
    inToo.lastWriteTime = k32 + 9;
    FileChangeInfo created = Change(2, u"/w/new", UINT64_MAX - 1, 0, false, UINT64_MAX - 1);
    created.lastWriteTime = 3;
    FileChangeInfo renamed = Change(3, u"/w/r2b", k32, 0, false, 9); // wide reference
    renamed.oldPath = u"/w/r2";
    renamed.lastWriteTime = 1;
    model.ApplyFileChanges({out, in, inToo, created, renamed});
    expected["/w/r4"].size = 7;
    expected["/w/r4"].time = UINT64_MAX;
    expected["/w/r1"].size = 2 * k32;
    expected["/w/r1"].time = k32;
    expected["/w/low"].size = k32 + 9;
    expected["/w/low"].time = k32 + 9;
    expected["/w/new"] = {UINT64_MAX - 1, UINT64_MAX - 1, 3};
    expected.erase("/w/r2");
    expected["/w/r2b"] = {9, k32, 1};
    EXPECT_EQ(LiveRows(model), expected);
    ExpectListedBySize(model, expected, true);

    // The new file is found by its inode among the rows added since the index was made; the
    // fillers go: the store is compacted, the limits' rows move down.
    deletes.insert(deletes.begin(), Change(4, u"/w/new", UINT64_MAX - 1, 0, false, 11));
    model.ApplyFileChanges(deletes);
    expected["/w/new"].size = 11;
    expected["/w/new"].time = 0;
    for (const FileChangeInfo& d : deletes)
        if (d.reason == 1) expected.erase(WideToUtf8(d.path));
    {
        std::lock_guard lock(model.rowMutex());
        EXPECT_EQ(model.store().tombstones, 0u);
        EXPECT_EQ(model.store().rowCount(), expected.size());
        EXPECT_EQ(model.store().wideSizes.size(), WideCount(expected, &Values::size));
        EXPECT_EQ(model.store().wideReferences.size(), WideCount(expected, &Values::reference));
    }
    EXPECT_EQ(LiveRows(model), expected);
    ExpectListedBySize(model, expected, true);

    // Found again after the compaction, by the largest inode and by one that ends like 5.
    model.ApplyFileChanges(
        {Change(4, u"/w/r0", UINT64_MAX, 0, false, k32 * 3), Change(4, u"/w/r1", k32 + 5, 0, false, 1)});
    expected["/w/r0"].size = k32 * 3;
    expected["/w/r0"].time = 0;
    expected["/w/r1"].size = 1;
    expected["/w/r1"].time = 0;
    EXPECT_EQ(LiveRows(model), expected);
    model.OnHeaderClicked(kSortSize); // the other direction
    model.SortResults();
    model.ApplyFilter();
    ExpectListedBySize(model, expected, false);
}

TEST(WideValues, LargeSortsOrderWholeSizesAndTimes) {
    // Past the size where the sort spreads keys into buckets by the range of the column.
    constexpr int kRows = 70000;
    std::vector<QhvFileInfo> records;
    for (int i = 0; i < kRows; ++i)
        records.push_back(Record(u"/s/f" + platform::FormatIntW(i), 10 + uint64_t(i), false,
                                 uint64_t(i) * 7919 % 100003, uint64_t(i) * 104729 % 1000003));
    // The larger sizes in earlier rows: keys that lost their high bits would tie and keep
    // the rows' order.
    for (size_t i = 0; i < std::size(kLimits); ++i) {
        records[(std::size(kLimits) - 1 - i) * 9973].size = kLimits[i];
        records[size_t(i) * 9973 + 1].lastWriteTime = UINT64_MAX - i; // apart in the lowest bits only
    }
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = records;
    ResultModel model(engine, -1, FastOptions(4));
    LoadNow(model);
    std::map<std::string, Values> expected;
    for (const QhvFileInfo& r : records)
        expected[WideToUtf8(r.path)] = {r.size, r.fileReference, r.lastWriteTime};

    model.OnHeaderClicked(kSortSize);
    model.SortResults();
    model.ApplyFilter();
    ExpectListedBySize(model, expected, true);

    model.OnHeaderClicked(kSortModified);
    model.SortResults();
    model.ApplyFilter();
    std::lock_guard lock(model.rowMutex());
    uint64_t last = 0;
    for (uint32_t r : model.visible()) {
        const uint64_t time = expected.at(WideToUtf8(model.GetFullPath(r))).time;
        EXPECT_GE(time, last);
        last = time;
    }
    EXPECT_EQ(last, UINT64_MAX);
}

} // namespace
