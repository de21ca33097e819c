#include "view/model/RowStore.h"
#include "platform/CaseFold.h"
#include "tests/view/model/ModelTestSupport.h"
#include "tests/view/model/Reference.h"
#include "tests/view/model/RowGenerator.h"
#include "view/model/DirectoryPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

TEST(RowStore, FolderOfPath) {
    struct Case {
        std::u16string path, name, folder;
    } cases[] = {
        {u"/a/b.txt", u"b.txt", u"/a/"},
        {u"/a/xb.txt", u"c.txt", u"/a/"}, // does not end with its name: up
                                          // to the last '/'
        {u"b.txt", u"b.txt", u""},
        {u"noslash", u"other", u""},
        {u"/b.txt", u"b.txt", u"/"},
        {u"/a/b/", u"", u"/a/b/"},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderOfPath(c.path, c.name), c.folder) << WideToUtf8(c.path);
}

TEST(RowStore, LoadSharesFoldersAndBuildsPaths) {
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = {Record(u"/a/b.txt", 10), Record(u"/a/c.txt", 11), Record(u"/x", 12),
                          Record(u"/a", 13, true)};
    QhvFileInfo bare;
    bare.name = u"loose";
    bare.path = u"loose";
    bare.fileReference = 14;
    bare.volumeIndex = 0;
    engine->records[0].push_back(bare);
    ResultModel model(engine, -1, FastOptions());
    LoadNow(model);

    std::lock_guard lock(model.rowMutex());
    const RowStore& store = model.store();
    ASSERT_EQ(store.rowCount(), 5u);
    EXPECT_EQ(store.rows[0].directoryIndex, store.rows[1].directoryIndex);
    EXPECT_EQ(model.RowDirectory(0), u"/a");
    EXPECT_EQ(model.GetFullPath(1), u"/a/c.txt");
    EXPECT_EQ(model.RowDirectory(2), u"/"); // a root-level file shows the root
    EXPECT_EQ(model.GetFullPath(2), u"/x");
    EXPECT_EQ(model.RowDirectory(4), u"");
    EXPECT_EQ(model.GetFullPath(4), u"loose");
    EXPECT_EQ(store.rows[3].category, 6); // folder
    EXPECT_EQ(store.rows[0].category, 1); // .txt: documents
    EXPECT_EQ(store.rows[0].volumeIndex, 0);
    EXPECT_EQ(store.FileReferenceOf(0), 10u);
    EXPECT_EQ(model.currentVolume(), -1);
}

// A record tagged as the one before it is in that one's folder; a new tag, or none, is
// looked at again, also when the folder text is the same or the tag comes back later.
TEST(RowStore, LoadTakesTheFolderOfATagRun) {
    auto engine = std::make_shared<FakeEngine>();
    static const int kA = 1, kB = 2;
    struct Case {
        const char16_t* path;
        const void* tag;
        const char16_t* folder;
    } const cases[] = {
        {u"/a/1", &kA, u"/a"}, {u"/a/2", &kA, u"/a"},     {u"/b/3", &kB, u"/b"}, {u"/b/4", &kB, u"/b"},
        {u"/a/5", &kA, u"/a"}, {u"/c/6", nullptr, u"/c"}, {u"/c/7", &kA, u"/c"}, {u"/d/8", &kB, u"/d"},
    };
    for (const Case& c : cases) {
        engine->records[0].push_back(Record(c.path, 1));
        engine->records[0].back().folderTag = c.tag;
    }
    ResultModel model(engine, -1, FastOptions());
    LoadNow(model);
    ASSERT_EQ(model.store().rowCount(), std::size(cases));
    for (uint32_t r = 0; r < std::size(cases); ++r) EXPECT_EQ(model.RowDirectory(r), cases[r].folder) << r;
}

TEST(RowStore, LoadKeepsAtMostTheCapAndCutsLongNames) {
    EXPECT_EQ(ResultModel::Options().rowCap, 8000000u);
    auto engine = std::make_shared<FakeEngine>();
    for (int i = 0; i < 6; ++i)
        engine->records[0].push_back(Record(u"/f" + std::u16string(1, u'0' + i), 20 + i));
    engine->records[0][2].name = std::u16string(70000, u'n');
    engine->records[0][2].path = u"/" + engine->records[0][2].name;
    ResultModel::Options options = FastOptions();
    options.rowCap = 5;
    ResultModel model(engine, -1, options);
    LoadNow(model);
    std::lock_guard lock(model.rowMutex());
    ASSERT_EQ(model.store().rowCount(), 5u);
    EXPECT_EQ(model.store().FileReferenceOf(4), 24u); // the sixth was dropped
    EXPECT_EQ(model.store().rows[2].nameLength, 4095u);
    EXPECT_EQ(model.RowName(2).size(), 4095u);
}

// A row packs its small fields into one word: each keeps its extreme values beside every
// other's, set through the store (names, flags, sizes, references) and directly as the
// model does (category, folder, tombstone, volume, time), and again through the load that
// compaction makes. A field that spills into another, or is too narrow, reads back wrong.
TEST(RowStore, RowKeepsEveryFieldAtItsLimits) {
    constexpr uint64_t k32 = uint64_t(1) << 32;
    constexpr uint8_t kAllFlags = RowFlags::kNonAscii | RowFlags::kNameMoved | RowFlags::kListed |
                                  RowFlags::kHasStar | RowFlags::kFoldsIntoAscii | RowFlags::kWideSize |
                                  RowFlags::kWideReference;
    static_assert(kAllFlags == 0x7F);
    const uint64_t times[] = {0, k32 - 1, k32, UINT64_MAX};
    const uint8_t volumes[] = {0, 254, kNoVolume};
    // With every flag: a Kelvin sign (folds into ASCII), a star, renamed later, a wide size
    // and reference. Without: ASCII, loaded, narrow values.
    const size_t lengths[] = {2, RowStore::kMaxNameLength, RowStore::kMaxNameLength + 1, 70000};
    auto nameOf = [](bool flagged, size_t length) {
        std::u16string name(length, u'n');
        if (flagged) name.replace(0, std::min<size_t>(length, 2), u"\u212A*", std::min<size_t>(length, 2));
        return name;
    };
    struct Row {
        uint32_t row = 0;
        std::u16string name; // as kept
        uint8_t flags, category;
        bool directory, deleted;
        uint8_t volume;
        uint64_t time, size, reference;
        uint32_t folder;
    };
    RowStore store;
    std::vector<Row> rows;
    size_t k = 0;
    for (const bool flagged : {true, false})
        for (uint8_t category = 0; category < 8; ++category)
            for (const bool directory : {false, true})
                for (const bool deleted : {false, true}) {
                    const size_t length = lengths[k % std::size(lengths)];
                    Row e{.name = nameOf(flagged, std::min(length, RowStore::kMaxNameLength)),
                          .flags = flagged ? kAllFlags : uint8_t(0),
                          .category = category,
                          .directory = directory,
                          .deleted = deleted,
                          .volume = volumes[k % std::size(volumes)],
                          .time = times[k % std::size(times)],
                          .size = flagged ? UINT64_MAX - k : k32 - 1 - k,
                          .reference = flagged ? k32 + k : k,
                          .folder = flagged ? UINT32_MAX - uint32_t(k) : uint32_t(k)};
                    RowRecord row;
                    row.category = category;
                    row.isDirectory = directory ? 1 : 0;
                    row.volumeIndex = e.volume;
                    row.lastWriteTime = e.time;
                    e.row = store.AppendLoaded(row, flagged ? u"x" : nameOf(false, length), e.folder);
                    store.SetSize(e.row, e.size);
                    store.SetFileReference(e.row, e.reference);
                    if (flagged) store.Rename(e.row, nameOf(true, length));
                    store.rows[e.row].deleted = deleted ? 1 : 0;
                    rows.push_back(e);
                    ++k;
                }
    store.FinishLoad();

    auto expectKept = [](const RowStore& s, uint32_t r, const Row& e, uint8_t flags) {
        const RowRecord& row = s.rows[r];
        EXPECT_EQ(row.nameLength, e.name.size());
        EXPECT_EQ(s.NameText(r), e.name);
        EXPECT_EQ(row.flags, flags);
        EXPECT_EQ(row.category, e.category);
        EXPECT_EQ(row.isDirectory, e.directory ? 1u : 0u);
        EXPECT_EQ(row.deleted, e.deleted ? 1u : 0u);
        EXPECT_EQ(row.volumeIndex, e.volume);
        EXPECT_EQ(uint64_t(row.lastWriteTime), e.time);
        EXPECT_EQ(s.SizeOf(r), e.size);
        EXPECT_EQ(s.FileReferenceOf(r), e.reference);
    };
    for (const Row& e : rows) {
        SCOPED_TRACE(e.row);
        expectKept(store, e.row, e, e.flags);
        EXPECT_EQ(store.rows[e.row].directoryIndex, e.folder);
    }

    // Loaded again, its name where a load puts it: no longer moved.
    PodArray<uint32_t> remap;
    const RowStore compacted = store.Compact(remap);
    for (const Row& e : rows) {
        SCOPED_TRACE(e.row);
        if (e.deleted) {
            EXPECT_EQ(remap[e.row], UINT32_MAX);
            continue;
        }
        ASSERT_NE(remap[e.row], UINT32_MAX);
        expectKept(compacted, remap[e.row], e, e.flags & ~RowFlags::kNameMoved);
    }
}

// The model keeps a volume position in a row only below kNoVolume; any other is none.
TEST(RowStore, LoadStoresAVolumeARowCannotHoldAsNone) {
    const struct {
        int volume;
        uint8_t kept;
    } cases[] = {{0, 0}, {254, 254}, {255, kNoVolume}, {256, kNoVolume}, {1000, kNoVolume}, {-1, kNoVolume}};
    auto engine = std::make_shared<FakeEngine>();
    for (const auto& c : cases)
        engine->records[0].push_back(
            Record(u"/v" + platform::FormatIntW(c.volume), 1, false, 0, 0, c.volume));
    ResultModel model(engine, -1, FastOptions());
    LoadNow(model);
    std::lock_guard lock(model.rowMutex());
    ASSERT_EQ(model.store().rowCount(), std::size(cases));
    for (uint32_t r = 0; r < std::size(cases); ++r)
        EXPECT_EQ(model.store().rows[r].volumeIndex, cases[r].kept) << cases[r].volume;
}

// Room reserved for what the index says a load brings is faulted in ahead of the rows on
// threads of its own. The rows are what a plain load gives, whether the index said too
// little, just enough or too much, and whether the names outgrow their room first; at the
// end each array holds no room beyond its rows.
TEST(RowStore, LoadFaultedInAheadHoldsWhatAPlainLoadHolds) {
    constexpr size_t kRows = 80000;
    auto engineFor = [](uint64_t entryCount, bool longNames) {
        auto engine = std::make_shared<FakeEngine>();
        engine->entryCount = entryCount;
        engine->source = [longNames](int, const std::function<bool(const QhvFileInfo&)>& emit) {
            rowgen::Options options;
            options.rows = kRows;
            QhvFileInfo copy;
            rowgen::Generate(options, [&](const QhvFileInfo& record) {
                if (!longNames) return emit(record);
                copy = record;
                copy.name += std::u16string(40, u'x');
                copy.path += std::u16string(40, u'x');
                return emit(copy);
            });
        };
        return engine;
    };
    // The first row that differs, or -1; and no room left beyond the rows.
    auto firstDifference = [](const ResultModel& a, const ResultModel& b) -> int64_t {
        std::scoped_lock lock(a.rowMutex(), b.rowMutex());
        const RowStore &x = a.store(), &y = b.store();
        const auto room = [](const auto& array) {
            return array.mappedBytes() - ((array.size() * sizeof(array[0]) + 64 + 4095) & ~size_t(4095));
        };
        EXPECT_EQ(room(y.rows), 0u);
        EXPECT_EQ(room(y.nameBytes), 0u);
        EXPECT_EQ(room(y.wideNames), 0u);
        if (x.rowCount() != y.rowCount()) return 0;
        for (uint32_t r = 0; r < x.rowCount(); ++r) {
            const RowRecord &p = x.rows[r], &q = y.rows[r];
            if (!(x.Name(r) == y.Name(r)) || x.SizeOf(r) != y.SizeOf(r) ||
                p.lastWriteTime != q.lastWriteTime || x.FileReferenceOf(r) != y.FileReferenceOf(r) ||
                p.flags != q.flags || p.category != q.category || p.isDirectory != q.isDirectory ||
                x.directories.Text(p.directoryIndex) != y.directories.Text(q.directoryIndex))
                return r;
        }
        // The first sort, in room taken ahead or not, lists the same names in the same places
        // (rows that compare equal may trade places: their folded names are the same).
        if (a.visible().size() != b.visible().size()) return 0;
        for (size_t i = 0; i < a.visible().size(); ++i) {
            std::u16string p = x.NameText(a.visible()[i]), q = y.NameText(b.visible()[i]);
            for (char16_t& c : p) c = platform::FoldUpper(c);
            for (char16_t& c : q) c = platform::FoldUpper(c);
            if (p != q) return static_cast<int64_t>(i);
        }
        return -1;
    };
    for (const bool longNames : {false, true}) {
        // Nothing to go by: no room is taken ahead.
        ResultModel plain(engineFor(0, longNames), -1, FastOptions());
        LoadNow(plain);
        ASSERT_EQ(plain.store().rowCount(), kRows);
        for (const uint64_t said : {uint64_t(kRows / 2), uint64_t(kRows), uint64_t(kRows * 4)}) {
            ResultModel model(engineFor(said, longNames), -1, FastOptions());
            LoadNow(model);
            EXPECT_EQ(firstDifference(plain, model), -1) << said << (longNames ? " long names" : "");
        }
        // A reload goes by the rows it replaces.
        ResultModel again(engineFor(0, longNames), -1, FastOptions());
        LoadNow(again);
        LoadNow(again);
        EXPECT_EQ(firstDifference(plain, again), -1) << (longNames ? "long names" : "");
    }
}

// Once the cap is reached every later record is left out: the rows are the first ones, and
// the search goes on over every volume so that what is left out is counted.
TEST(RowStore, LoadKeepsTheFirstRowsAndCountsTheRest) {
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/m"});
    int sent = 0;
    engine->source = [&sent](int volume, const std::function<bool(const QhvFileInfo&)>& emit) {
        for (int i = 0; i < 100; ++i) {
            ++sent;
            if (!emit(Record(volume ? u"/m/f" : u"/f", 1000 * volume + i, false, 0, 0, volume))) return;
        }
    };
    ResultModel::Options options = FastOptions();
    options.rowCap = 30;
    ResultModel model(engine, -1, options);
    LoadNow(model);
    ASSERT_EQ(model.store().rowCount(), 30u);
    EXPECT_EQ(model.store().FileReferenceOf(29), 29u);
    EXPECT_EQ(sent, 200);
    EXPECT_EQ(model.leftOut(), 170u);
}

// A volume whose index file changed while it was read comes again (from a walk): what it
// gave first is void, and the list holds each file once, as it came the second time, with
// the cap and what it leaves out as if the volume had come once.
TEST(RowStore, AVolumeThatComesAgainIsListedOnce) {
    const uint64_t kBig = uint64_t(5) << 30, kFarReference = uint64_t(1) << 40;
    const std::vector<QhvFileInfo> firstDrive = {Record(u"/a1", kFarReference, false, kBig),
                                                 Record(u"/a2", 2), Record(u"/\u00e93", 3)};
    const std::vector<QhvFileInfo> secondDrive = {Record(u"/m/u1", 1, false, 0, 0, 1),
                                                  Record(u"/m/u2", 2, false, 0, 0, 1)};
    struct Case {
        const char* what;
        int drive, restarted;
        bool emptyFirst; // the first time the volume gave nothing
        uint32_t cap;
        std::vector<std::string> listed;
        uint64_t leftOut;
    };
    const Case cases[] = {
        {"the first of two drives", -1, 0, false, 100, {"/a1", "/a4", "/m/u1", "/m/u2", "/\u00e93"}, 0},
        {"the second of two drives", -1, 1, false, 100, {"/a1", "/a2", "/m/u1", "/m/u2", "/\u00e93"}, 0},
        {"one drive", 0, 0, false, 100, {"/a1", "/a4", "/\u00e93"}, 0},
        {"past the cap", -1, 0, false, 2, {"/a1", "/a4"}, 3},
        {"nothing given first", -1, 1, true, 100, {"/a1", "/a2", "/m/u1", "/m/u2", "/\u00e93"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/m"});
        engine->records = {firstDrive, secondDrive};
        if (c.emptyFirst) engine->records[c.restarted].clear();
        bool restarted = false;
        engine->restartVolume = [&](int volume) {
            if (volume != c.restarted || std::exchange(restarted, true)) return false;
            // The walk finds the disk as it is now.
            if (volume == 0)
                engine->records[0] = {Record(u"/a1", kFarReference, false, kBig), Record(u"/a4", 4),
                                      Record(u"/\u00e93", 3)};
            else
                engine->records[1] = secondDrive;
            return true;
        };
        ResultModel::Options options = FastOptions();
        options.rowCap = c.cap;
        ResultModel model(engine, c.drive, options);
        LoadNow(model, c.drive);
        ASSERT_TRUE(restarted);
        EXPECT_EQ(VisiblePaths(model), c.listed);
        EXPECT_EQ(model.leftOut(), c.leftOut);
        const RowStore& store = model.store();
        EXPECT_EQ(store.rowCount(), c.listed.size());
        size_t wideNames = 0;
        for (uint32_t r = 0; r < store.rowCount(); ++r) {
            wideNames += store.NameText(r) == u"\u00e93";
            if (store.NameText(r) == u"a1") {
                EXPECT_EQ(store.SizeOf(r), kBig);
                EXPECT_EQ(store.FileReferenceOf(r), kFarReference);
            }
        }
        EXPECT_EQ(store.specialRows.size(), wideNames);
        EXPECT_EQ(store.wideSizes.size(), 1u);
        EXPECT_EQ(store.wideReferences.size(), 1u);
    }
}

TEST(RowStore, NamesKeepEveryUnitInEitherForm) {
    // ASCII names are kept as bytes, anything else in UTF-16; renames cross between them.
    struct Case {
        std::u16string name;
        bool wide;
    } cases[] = {
        {u"plain.txt", false},    {u"\u00C4rger \u00FF.txt", true}, {u"\u6587\u4EF6.txt", true},
        {u"bad\xDC85.bin", true}, {u"\u212Aelvin", true},           {u"x\u0130\u00E9", true},
    };
    auto engine = std::make_shared<FakeEngine>();
    size_t byteUnits = 0, wideUnits = 0;
    for (const Case& c : cases) {
        engine->records[0].push_back(Record(u"/d/" + c.name, 10 + engine->records[0].size()));
        (c.wide ? wideUnits : byteUnits) += c.name.size();
    }
    ResultModel model(engine, -1, FastOptions());
    LoadNow(model);
    {
        std::lock_guard lock(model.rowMutex());
        const RowStore& store = model.store();
        ASSERT_EQ(store.rowCount(), std::size(cases));
        for (uint32_t r = 0; r < store.rowCount(); ++r) {
            EXPECT_EQ(model.RowName(r), cases[r].name) << r;
            EXPECT_EQ(model.GetFullPath(r), u"/d/" + cases[r].name) << r;
            EXPECT_EQ((store.rows[r].flags & RowFlags::kNonAscii) != 0, cases[r].wide) << r;
        }
        EXPECT_EQ(store.nameBytes.size(), byteUnits);
        EXPECT_EQ(store.wideNames.size(), wideUnits);
    }
    FileChangeInfo toWide = Change(3, u"/d/\u6587.md", 10);
    toWide.oldPath = u"/d/plain.txt";
    FileChangeInfo toBytes = Change(3, u"/d/cafe", 12);
    toBytes.oldPath = u"/d/\u6587\u4EF6.txt";
    model.ApplyFileChanges({toWide, toBytes});
    std::lock_guard lock(model.rowMutex());
    EXPECT_EQ(model.RowName(0), u"\u6587.md");
    EXPECT_EQ(model.RowName(2), u"cafe");
    EXPECT_EQ(model.GetFullPath(2), u"/d/cafe");
}

TEST(RowStore, SystemFoldersStayOut) {
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = {Record(u"/usr", 1, true),  Record(u"/usr/bin", 2, true), Record(u"/usr/bin/ls", 3),
                          Record(u"/home", 4, true), Record(u"/lost+found/x", 5),  Record(u"/home/u.txt", 6)};
    ResultModel model(engine, -1, FastOptions());
    LoadNow(model);
    EXPECT_EQ(Sorted(VisibleNames(model)), (std::vector<std::string>{"home", "u.txt", "usr"}));
}

TEST(RowStore, WithoutALibraryTheListIsEmpty) {
    for (bool withEngine : {false, true}) {
        auto engine = std::make_shared<FakeEngine>();
        engine->open = false;
        ResultModel model(withEngine ? engine : nullptr, -1, FastOptions());
        EXPECT_TRUE(model.drives().empty());
        LoadNow(model);
        std::lock_guard lock(model.rowMutex());
        EXPECT_EQ(model.store().rowCount(), 0u);
        EXPECT_EQ(model.resultCount(), 0);
        EXPECT_EQ(model.categories()[0].count, 0);
        EXPECT_EQ(model.focusedPosition(), -1);
        EXPECT_EQ(model.currentVolume(), -1);
        EXPECT_EQ(model.elapsedMs(), 0.0); // nothing was loaded, so no load time is shown
    }
}

TEST(DirectoryPool, InternFindAndText) {
    DirectoryPool pool;
    const uint32_t a = pool.Intern(u"/home/u/");
    const uint32_t v = pool.Intern(u"/home/v/");
    EXPECT_EQ(pool.Find(u"/home/v/"), v);
    EXPECT_EQ(pool.Intern(u"/home/u/"), a);
    EXPECT_EQ(pool.Intern(u""), DirectoryPool::kRoot);
    EXPECT_EQ(pool.Find(u"/home/w/"), DirectoryPool::kNone);
    const uint32_t odd = pool.Intern(u"/home/ux"); // a folder text without its '/'
    EXPECT_NE(odd, a);
    for (const char16_t* text : {u"/home/u/", u"/home/ux", u"/", u"", u"rel/x/", u"//a//"}) {
        const uint32_t i = pool.Intern(text);
        EXPECT_EQ(pool.Text(i), text);
        EXPECT_TRUE(pool.TextEquals(i, text));
        EXPECT_EQ(pool.TextLength(i), std::u16string_view(text).size());
    }
    EXPECT_FALSE(pool.TextEquals(a, u"/home/v/"));
}

TEST(DirectoryPool, MoveCarriesEverythingBelow) {
    DirectoryPool pool;
    const uint32_t deep = pool.Intern(u"/a/b/c/d/");
    const uint32_t sibling = pool.Intern(u"/a/bc/");
    const uint32_t b = pool.Intern(u"/a/b/");
    ASSERT_TRUE(pool.Move(u"/a/b/", u"/x/y/"));
    EXPECT_EQ(pool.Text(deep), u"/x/y/c/d/");
    EXPECT_EQ(pool.Text(b), u"/x/y/");
    EXPECT_EQ(pool.Text(sibling), u"/a/bc/"); // not under /a/b/
    EXPECT_EQ(pool.Find(u"/x/y/c/d/"), deep);
    EXPECT_EQ(pool.Find(u"/a/b/"), DirectoryPool::kNone);
    const uint32_t c = pool.Intern(u"/x/y/c/");
    EXPECT_EQ(pool.Find(u"/x/y/c/"), c);
    // Into itself: refused, nothing changes.
    EXPECT_FALSE(pool.Move(u"/x/y/", u"/x/y/c/z/"));
    EXPECT_EQ(pool.Text(deep), u"/x/y/c/d/");
    EXPECT_FALSE(pool.Move(u"/nope/", u"/n/"));

    // Onto a text another folder holds: that one gives way, keeping its text, until it moves.
    const uint32_t p = pool.Intern(u"/p/"), q = pool.Intern(u"/q/"), qInner = pool.Intern(u"/q/i/");
    uint32_t gaveWay = DirectoryPool::kNone;
    ASSERT_TRUE(pool.Move(p, u"/q/", &gaveWay));
    EXPECT_EQ(gaveWay, q);
    EXPECT_EQ(pool.Find(u"/q/"), p);
    EXPECT_FALSE(pool.Reachable(q));
    EXPECT_EQ(pool.Text(qInner), u"/q/i/");
    ASSERT_TRUE(pool.Move(q, u"/p/", &gaveWay));
    EXPECT_EQ(gaveWay, DirectoryPool::kNone);
    EXPECT_TRUE(pool.Reachable(q));
    EXPECT_EQ(pool.Find(u"/p/i/"), qInner);
}

TEST(DirectoryPool, RanksFollowCaseInsensitiveTextOrder) {
    const char16_t* texts[] = {u"",           u"/",        u"/a/",      u"/A/",      u"/a b/",    u"/a/x/",
                               u"/A/y/",      u"/a/z/",    u"/ab/",     u"/a/b",     u"/a/b/",    u"/a/b/c/",
                               u"/ä/",        u"/Ä/q/",    u"/\u212A/", u"/k/",      u"rel/",     u"/a!/",
                               u"/a/\xDC80/", u"/zz/a/b/", u"/zz/a/",   u"/zz/a b/", u"/zz/a-b/", u"/a/B/c/"};
    DirectoryPool pool;
    std::vector<uint32_t> index;
    for (const char16_t* t : texts) index.push_back(pool.Intern(t));
    pool.Move(u"/zz/a/", u"/zz/c/");
    const std::vector<uint32_t> ranks = pool.Ranks();
    for (size_t i = 0; i < index.size(); ++i) {
        for (size_t j = 0; j < index.size(); ++j) {
            const int c = reference::CompareNoCase(pool.Text(index[i]), pool.Text(index[j]));
            const int r = ranks[index[i]] < ranks[index[j]] ? -1 : ranks[index[i]] > ranks[index[j]] ? 1 : 0;
            EXPECT_EQ(r, c) << WideToUtf8(pool.Text(index[i])) << " vs " << WideToUtf8(pool.Text(index[j]));
        }
    }
}

TEST(DirectoryPool, CompactKeepsUsedFoldersAndTheirParents) {
    DirectoryPool pool;
    const uint32_t keep = pool.Intern(u"/a/b/c/");
    pool.Intern(u"/d/e/");
    std::vector<uint8_t> used(pool.size(), 0);
    used[keep] = 1;
    std::vector<uint32_t> remap;
    DirectoryPool small = pool.Compact(used, remap);
    EXPECT_EQ(small.size(), 5u); // root, /, a, b, c
    EXPECT_EQ(small.Text(remap[keep]), u"/a/b/c/");
    EXPECT_EQ(small.Find(u"/a/b/"), remap[pool.Find(u"/a/b/")]);
    EXPECT_EQ(remap[pool.Find(u"/d/e/")], DirectoryPool::kNone);
}

// The pool's lookups as a map from (parent, component, whether a '/' follows) to the folder,
// with the pool's rules for interning and moving written plainly.
class PlainPool {
public:
    uint32_t size() const { return static_cast<uint32_t>(m_parent.size()); }
    uint32_t Find(std::u16string_view text) const {
        uint32_t parent = DirectoryPool::kRoot;
        ForEachComponent(text, [&](std::u16string_view component, bool slash) {
            if (parent == DirectoryPool::kNone) return;
            const auto it = m_children.find(Key(parent, component, slash));
            parent = it == m_children.end() ? DirectoryPool::kNone : it->second;
        });
        return parent;
    }
    uint32_t Intern(std::u16string_view text) {
        uint32_t parent = DirectoryPool::kRoot;
        ForEachComponent(text, [&](std::u16string_view component, bool slash) {
            const auto [it, added] = m_children.try_emplace(Key(parent, component, slash), size());
            if (added) {
                m_parent.push_back(parent);
                m_key.push_back(it->first);
            }
            parent = it->second;
        });
        return parent;
    }
    bool Move(std::u16string_view oldText, std::u16string_view newText) {
        const uint32_t moved = Find(oldText);
        if (moved == DirectoryPool::kNone || moved == DirectoryPool::kRoot || newText.empty()) return false;
        const bool slash = newText.back() == u'/';
        const std::u16string_view body = slash ? newText.substr(0, newText.size() - 1) : newText;
        const size_t cut = body.rfind(u'/');
        const std::u16string_view parentText =
            cut == std::u16string_view::npos ? u"" : newText.substr(0, cut + 1);
        const std::u16string_view component = cut == std::u16string_view::npos ? body : body.substr(cut + 1);
        const uint32_t parent = Intern(parentText);
        for (uint32_t i = parent; i != DirectoryPool::kNone; i = m_parent[i])
            if (i == moved) return false;
        m_children.erase(Key(parent, component, slash)); // a folder there gives way
        m_children.erase(m_key[moved]);
        m_key[moved] = Key(parent, component, slash);
        m_children[m_key[moved]] = moved;
        m_parent[moved] = parent;
        return true;
    }
    std::u16string Text(uint32_t index) const {
        std::u16string text;
        for (uint32_t i = index; i != DirectoryPool::kRoot; i = m_parent[i])
            text.insert(0, m_key[i].substr(3) + (m_key[i][2] == u'/' ? u"/" : u""));
        return text;
    }

private:
    static std::u16string Key(uint32_t parent, std::u16string_view component, bool slash) {
        std::u16string key{char16_t(parent >> 16), char16_t(parent & 0xFFFF), slash ? u'/' : u'.'};
        return key + std::u16string(component);
    }
    template <typename F> static void ForEachComponent(std::u16string_view text, F&& f) {
        size_t start = 0;
        while (start < text.size()) {
            const size_t slash = text.find(u'/', start);
            const bool hasSlash = slash != std::u16string_view::npos;
            const size_t end = hasSlash ? slash : text.size();
            f(text.substr(start, end - start), hasSlash);
            start = hasSlash ? end + 1 : end;
        }
    }

    std::unordered_map<std::u16string, uint32_t> m_children;
    std::vector<uint32_t> m_parent{DirectoryPool::kNone};
    std::vector<std::u16string> m_key{u""}; // of each folder in m_children (while it is there)
};

// Folders interned, moved (onto folders that exist too) and looked up at random through many
// growths of the lookup table, settled and compacted now and then: the pool finds what the
// plain map finds, and its table is never more than three quarters full, and about two thirds
// full once settled.
TEST(DirectoryPool, LookupsThroughGrowthsMovesAndCompactions) {
    DirectoryPool pool;
    PlainPool plain;
    rowgen::Random rnd(21);
    auto randomText = [&] {
        std::u16string text = rnd.Below(20) ? u"/" : u"";
        const size_t depth = 1 + rnd.Below(4);
        for (size_t d = 0; d < depth; ++d) {
            text += u"c" + platform::FormatIntW(static_cast<int64_t>(rnd.Below(d == 0 ? 6 : 40)));
            if (d + 1 < depth || rnd.Below(10)) text += u'/';
        }
        return text;
    };
    // A folder of the pool's, or any text.
    auto someText = [&] {
        return rnd.Below(2) ? plain.Text(static_cast<uint32_t>(rnd.Below(plain.size()))) : randomText();
    };
    auto expectSame = [&](const std::u16string& text) {
        ASSERT_EQ(pool.Find(text), plain.Find(text)) << WideToUtf8(text);
    };
    size_t moves = 0, growths = 0;
    for (int step = 0; step < 60000; ++step) {
        const size_t slots = pool.slotCount();
        const uint64_t what = rnd.Below(100);
        if (what < 60) {
            const std::u16string text = randomText();
            ASSERT_EQ(pool.Intern(text), plain.Intern(text)) << WideToUtf8(text);
        } else if (what < 68) {
            const std::u16string from = someText(), to = someText();
            const bool done = plain.Move(from, to);
            ASSERT_EQ(pool.Move(from, to), done) << WideToUtf8(from) << " to " << WideToUtf8(to);
            moves += done;
        } else {
            expectSame(someText());
        }
        ASSERT_EQ(pool.size(), plain.size());
        ASSERT_LE(size_t(pool.size() - 1) * 4, pool.slotCount() * 3);
        growths += pool.slotCount() > slots;
        if (step % 10000 == 9999) {
            if (step % 20000 == 19999) {
                std::vector<uint32_t> remap;
                pool = pool.Compact(std::vector<uint8_t>(pool.size(), 1), remap); // keeps every folder
            } else {
                pool.ShrinkToFit();
            }
            // Two thirds full, or less by at most an eighth.
            ASSERT_LE(pool.slotCount(), ((pool.size() - 1) * 3 / 2 + 64) * 9 / 8);
            for (uint32_t i = 0; i < plain.size(); ++i) {
                ASSERT_EQ(pool.Text(i), plain.Text(i)) << i;
                expectSame(plain.Text(i));
            }
        }
    }
    EXPECT_GT(pool.size(), 20000u);
    EXPECT_GT(moves, 1000u);
    EXPECT_GT(growths, 5u);
}

} // namespace
