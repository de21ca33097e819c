// The fast filter and sort against the plain ones, on generated volumes with names of every
// kind: the same lists, counts and focus, and orders the plain comparator accepts.

#include "tests/view/model/ModelTestSupport.h"
#include "tests/view/model/Reference.h"
#include "tests/view/model/RowGenerator.h"
#include "view/model/NameScan.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::shared_ptr<FakeEngine> GeneratedEngine(size_t rows, uint64_t seed, double nonAscii = 0.03) {
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/media/usb"});
    engine->source = [rows, seed, nonAscii](int volume, const std::function<bool(const QhvFileInfo&)>& emit) {
        rowgen::Options options;
        options.rows = rows / 2;
        options.seed = seed + static_cast<uint64_t>(volume);
        options.volume = volume;
        options.root = volume == 0 ? u"/" : u"/media/usb";
        options.nonAscii = nonAscii;
        options.invalidBytes = 0.01;
        options.wildcardUnits = 0.01;
        options.firstReference = 2; // inode numbers repeat across the volumes
        rowgen::Generate(options, emit);
    };
    return engine;
}

std::u16string FoldQueryUpper(std::u16string text) {
    for (char16_t& c : text) c = platform::FoldUpper(c);
    return text;
}

// Queries typed by a user: fixed ones and pieces of names that exist.
std::vector<std::u16string> Queries(const ResultModel& model) {
    std::vector<std::u16string> queries = {u"a",
                                           u"e",
                                           u"ab",
                                           u"abc",
                                           u"read",
                                           u"MAKE",
                                           u"_1",
                                           u".tar.gz",
                                           u".PY",
                                           u"\u00E4",
                                           u"\u00C4",
                                           u"\u212A",
                                           u"k",
                                           u"i",
                                           u"7",
                                           u".",
                                           u"_",
                                           u"-",
                                           u" ",
                                           u"Z",
                                           u"\u00FF",
                                           u"\u0131",
                                           u"\xDC85",
                                           u"\u6587\u4EF6",
                                           u"\u043E\u0442",
                                           u"zzzzqq",
                                           u"*.txt",
                                           u"*.TXT",
                                           u"a?c",
                                           u"*",
                                           u"?",
                                           u"??",
                                           u"*a*b*",
                                           u"a*",
                                           u"*z",
                                           u"?.h",
                                           u"*\u00E4*",
                                           u"**",
                                           u"[",
                                           u"%",
                                           u"*?",
                                           u"?*?",
                                           u"a*a",
                                           u"*.*",
                                           u"*_*.py",
                                           u"*b",
                                           u"s*.gz",
                                           u"*a?",
                                           u"**.c",
                                           u"*K*",
                                           u"\u0130*",
                                           u"*\u00C4r*"};
    rowgen::Random rnd(7);
    std::lock_guard lock(model.rowMutex());
    const RowStore& store = model.store();
    for (int i = 0; i < 40 && store.rowCount() > 0; ++i) {
        const std::u16string name = store.NameText(static_cast<uint32_t>(rnd.Below(store.rowCount())));
        if (name.empty()) continue;
        const size_t length = 1 + rnd.Below(std::min<size_t>(4, name.size()));
        const size_t at = rnd.Below(name.size() - length + 1);
        std::u16string piece(name.substr(at, length));
        queries.push_back(rnd.Below(3) == 0 ? FoldQueryUpper(piece) : piece);
    }
    return queries;
}

// The list and counts the model published, against the plain filter's for the query and chip.
void ExpectPublished(const ResultModel& model, const std::u16string& query, int chip, int32_t focusedRow) {
    std::lock_guard lock(model.rowMutex());
    const reference::FilterResult expected =
        reference::Filter(model.store(), model.order(), query, chip, focusedRow);
    const auto visible = model.visible();
    ASSERT_EQ(std::vector<uint32_t>(visible.begin(), visible.end()), expected.visible)
        << "query " << WideToUtf8(query) << " chip " << chip;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(model.categories()[i].count, expected.counts[i]) << WideToUtf8(query);
    if (focusedRow >= 0 && model.focusedRow() == focusedRow) {
        EXPECT_EQ(model.focusedPosition(), expected.focusPosition) << WideToUtf8(query);
    }
}

void ExpectSameFilter(ResultModel& model, const std::u16string& query, int chip, int32_t focusedRow) {
    model.OnQueryChanged(query);
    model.OnChipClicked(chip);
    model.ApplyFilter();
    ExpectPublished(model, query, chip, focusedRow);
}

void ExpectSorted(ResultModel& model, int column, bool ascending) {
    std::lock_guard lock(model.rowMutex());
    EXPECT_TRUE(reference::IsSortedPermutation(model.store(), model.order(), column, ascending))
        << "column " << column << (ascending ? " ascending" : " descending");
}

// Sorts by the column in the direction through header clicks, as the user would.
void SortBy(ResultModel& model, int column, bool ascending) {
    model.OnHeaderClicked(column);
    if (model.sortAscending() != ascending) model.OnHeaderClicked(column);
    model.SortResults();
}

// count changes of random rows: renamed in place (often to a name with units above 127 or
// 255, or of another category), deleted, modified, and new files (of the references from
// firstNew on).
std::vector<FileChangeInfo> MixedChanges(ResultModel& model, uint64_t seed, int count, uint64_t firstNew) {
    std::vector<FileChangeInfo> batch;
    std::lock_guard lock(model.rowMutex());
    const RowStore& store = model.store();
    rowgen::Random rnd(seed);
    rowgen::Options names;
    for (int i = 0; i < count; ++i) {
        const uint32_t r = static_cast<uint32_t>(rnd.Below(store.rowCount()));
        const RowRecord& row = store.rows[r];
        const std::u16string folder = store.directories.Text(row.directoryIndex);
        FileChangeInfo c;
        c.volumeIndex = row.volumeIndex;
        c.fileReference = store.FileReferenceOf(r);
        c.isDirectory = row.isDirectory != 0;
        switch (rnd.Below(4)) {
        case 0:
            c.reason = 3;
            c.oldPath = store.GetFullPath(r);
            c.name = rowgen::MakeName(rnd, names) + std::u16string(u"\u00E9\u212A").substr(rnd.Below(3), 1);
            c.path = folder + c.name;
            break;
        case 1:
            c.reason = 1;
            c.path = store.GetFullPath(r);
            c.name = store.NameText(r);
            break;
        case 2:
            c.reason = 4;
            c.path = store.GetFullPath(r);
            c.name = store.NameText(r);
            c.size = rnd.Below(1 << 20);
            c.lastWriteTime = rnd.Next() >> 8;
            break;
        default: // a new file
            c.reason = 2;
            c.fileReference = firstNew + static_cast<uint64_t>(i);
            c.name = rowgen::MakeName(rnd, names);
            c.path = folder + c.name;
            c.isDirectory = false;
            break;
        }
        batch.push_back(c);
    }
    return batch;
}

class Equivalence : public testing::TestWithParam<unsigned> {};

TEST_P(Equivalence, FilterMatchesThePlainOneForEveryQueryAndChip) {
    ResultModel model(GeneratedEngine(16000, 11), -1, FastOptions(GetParam()));
    LoadNow(model);
    for (const auto& q : Queries(model))
        for (int chip : {0, 3}) ExpectSameFilter(model, q, chip, -1);

    // Typing one key after another narrows the previous matches; backspace widens again.
    // The focus stays on a row that keeps matching.
    ExpectSameFilter(model, u"", 0, -1);
    int position = 0;
    uint32_t focus = 0;
    std::u16string name;
    {
        std::lock_guard lock(model.rowMutex());
        const auto visible = model.visible();
        for (position = static_cast<int>(visible.size() / 3); name.size() < 6; ++position) {
            focus = visible[static_cast<size_t>(position)];
            name = std::u16string(model.RowName(focus));
        }
        --position;
    }
    model.SetSelectedRow(position);
    std::vector<std::u16string> steps;
    for (size_t length = 1; length <= 5; ++length) steps.push_back(name.substr(1, length));
    steps.push_back(name.substr(2, 2));
    steps.push_back(FoldQueryUpper(name.substr(1, 5)));
    for (const auto& step : steps) {
        ExpectSameFilter(model, step, 0, static_cast<int32_t>(focus));
        std::lock_guard lock(model.rowMutex());
        EXPECT_EQ(model.focusedRow(), static_cast<int32_t>(focus)) << WideToUtf8(step);
    }
}

TEST_P(Equivalence, SortMatchesThePlainComparatorOnEveryColumn) {
    ResultModel model(GeneratedEngine(20000, 5), -1, FastOptions(GetParam()));
    LoadNow(model);
    for (int column = 0; column < 5; ++column) {
        for (bool ascending : {true, false}) {
            SortBy(model, column, ascending);
            ExpectSorted(model, column, ascending);
        }
    }
    // Back to a column sorted before, and its other direction.
    SortBy(model, kSortName, true);
    ExpectSorted(model, kSortName, true);
    SortBy(model, kSortType, false);
    ExpectSorted(model, kSortType, false);
    ExpectSameFilter(model, u"e", 0, -1);
    SortBy(model, kSortType, true);
    ExpectSameFilter(model, u"e", 0, -1);
}

TEST_P(Equivalence, AfterChangesTheFastPathsStillAgree) {
    ResultModel model(GeneratedEngine(16000, 3), -1, FastOptions(GetParam()));
    LoadNow(model);
    SortBy(model, kSortName, true);
    const std::vector<FileChangeInfo> batch = MixedChanges(model, 99, 600, 50000000);
    // The list of "a" is patched with the changed rows only; it must be what a full filter gives.
    ExpectSameFilter(model, u"a", 0, -1);
    model.ApplyFileChanges(batch);
    ExpectSorted(model, kSortName, true);
    {
        std::lock_guard lock(model.rowMutex());
        const reference::FilterResult expected = reference::Filter(model.store(), model.order(), u"a", 0, -1);
        const auto visible = model.visible();
        EXPECT_EQ(std::vector<uint32_t>(visible.begin(), visible.end()), expected.visible);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(model.categories()[i].count, expected.counts[i]);
    }
    for (const char16_t* q : {u"", u"a", u"k", u"\u00E9", u"e\u0301", u"*.py", u"re", u"rea"})
        ExpectSameFilter(model, q, 0, -1);
    for (int column = 0; column < 5; ++column) {
        SortBy(model, column, column % 2 == 0);
        ExpectSorted(model, column, column % 2 == 0);
    }
    ExpectSameFilter(model, u"o", 3, -1);
}

// At rest the scan index lets its unit bitmaps go, and makes them again from the names once a
// query that reads names is listed. Without them, with them made after changes (renamed rows
// read from their new names, not their old slots), and kept up to date after that, every
// query finds what the plain filter finds.
TEST_P(Equivalence, UnitBitmapsGoneAndMadeAgainFindTheSame) {
    ResultModel model(GeneratedEngine(16000, 17), -1, FastOptions(GetParam()));
    LoadNow(model);
    ExpectSameFilter(model, u"a", 0, -1); // the index is made
    const size_t whole = model.indexMemoryBytes();
    model.TrimSpares();
    EXPECT_LT(model.indexMemoryBytes(), whole / 2);
    const char16_t* probes[] = {u"a", u"k", u"\u212A", u"7", u"_", u"*.py", u"a?c", u"*K*", u"e"};
    for (const char16_t* q : probes) ExpectSameFilter(model, q, 0, -1);
    model.ApplyFileChanges(MixedChanges(model, 31, 600, 70000000));
    ExpectSameFilter(model, u"a", 0, -1);
    ASSERT_TRUE(model.MakeUnitRowsIfTyping());
    EXPECT_EQ(model.indexMemoryBytes(), whole);
    EXPECT_FALSE(model.MakeUnitRowsIfTyping()); // already made
    for (const auto& q : Queries(model)) ExpectSameFilter(model, q, 0, -1);
    model.ApplyFileChanges(MixedChanges(model, 32, 600, 71000000));
    for (const char16_t* q : probes) ExpectSameFilter(model, q, 3, -1);
    // While every name matches, nobody is typing: nothing is made.
    model.TrimSpares();
    ExpectSameFilter(model, u"", 0, -1);
    EXPECT_FALSE(model.MakeUnitRowsIfTyping());
}

// While every name matches the filter counts and lists from the scan index: changes of every
// kind, rows deleted from the list while it is made again, a chip, and a query typed and
// cleared again give what the plain filter gives. (A query of stars only lists every name,
// as the empty one: the plain matcher would take a leading '*' of a name for the star.)
TEST_P(Equivalence, ChangesWhileEveryNameMatches) {
    ResultModel model(GeneratedEngine(16000, 8), -1, FastOptions(GetParam()));
    LoadNow(model);
    ExpectPublished(model, u"", 0, -1); // listed by the load, before the index was made
    const struct {
        const char16_t* query;
        int chip;
    } rounds[] = {{u"", 0}, {u"", 3}, {u"*", 0}, {u"**", 2}};
    for (size_t round = 0; round < std::size(rounds); ++round) {
        const int chip = rounds[round].chip;
        SCOPED_TRACE(round);
        auto listEveryName = [&] {
            model.OnQueryChanged(rounds[round].query);
            model.OnChipClicked(chip);
            model.ApplyFilter();
            ExpectPublished(model, u"", chip, -1);
        };
        listEveryName();
        model.ApplyFileChanges(MixedChanges(model, 40 + round, 400, 60000000 + round * 1000));
        ExpectPublished(model, u"", chip, -1);
        std::vector<uint32_t> gone;
        {
            std::lock_guard lock(model.rowMutex());
            const auto visible = model.visible();
            for (size_t i = round; i < visible.size(); i += 97) gone.push_back(visible[i]);
        }
        // The refilter finds them still alive and takes them out of its list and counts.
        model.MarkDeleted(gone);
        model.ApplyFilter();
        ExpectPublished(model, u"", chip, -1);
        ExpectSameFilter(model, u"e", chip, -1);
        ExpectSameFilter(model, u"e*", chip, -1);
        listEveryName();
        // At rest a list of every row but the deleted ones gives way to the order without
        // them; the next changes, deletions and sorts work on that order.
        model.TrimSpares();
        ExpectPublished(model, u"", chip, -1);
    }
    for (int column = 0; column < 5; ++column) {
        SortBy(model, column, column % 2 == 1);
        ExpectSorted(model, column, column % 2 == 1);
        ExpectSameFilter(model, u"", 0, -1);
    }
}

// While every name matches the filter needs no byte per row: a row's match is the index's (or
// before the index is made the record's) fact. A query typed later makes matches of its own,
// and once it is cleared again they can be given back.
TEST(Equivalence, EveryNameMatchesWithoutABytePerRow) {
    ResultModel model(GeneratedEngine(40000, 13), -1, FastOptions(4));
    LoadNow(model);
    {
        std::vector<uint32_t> gone;
        for (uint32_t r = 5; r < 40000; r += 31) gone.push_back(r);
        model.MarkDeleted(gone);
        model.ApplyFilter();
    }
    std::lock_guard lock(model.rowMutex());
    const RowStore& store = model.store();
    const auto order = model.order();
    const size_t rows = store.rowCount();
    ThreadPool pool(4);
    ScanIndex index;
    index.Build(store, pool);
    std::vector<uint8_t> expected(rows, kNoMatch);
    for (uint32_t r : reference::Filter(store, order, u"", 0, -1).visible)
        expected[r] = store.rows[r].category;

    ResultFilter filter;
    for (const char16_t* q : {u"", u"e", u"*", u"ab", u"", u"**", u"e*", u""}) {
        const std::u16string query = q;
        const bool every = ResultFilter::MatchesEveryName(query);
        for (int chip : {0, 3}) {
            for (const ScanIndex* given : {&index, every ? nullptr : &index}) {
                SCOPED_TRACE("\"" + WideToUtf8(query) + "\" chip " + std::to_string(chip) +
                             (given ? "" : " without the index"));
                FilterInput in;
                in.query = query;
                in.categoryFilter = chip;
                FilterOutput out;
                if (!given) filter.Reset(); // counted anew from the records, as by a load
                filter.Run(store, given, 1, order.data(), order.size(), in, out, pool);
                const reference::FilterResult want =
                    reference::Filter(store, order, every ? u"" : query, chip, -1);
                const std::vector<uint32_t> listed =
                    out.allOfOrder ? std::vector<uint32_t>(order.begin(), order.end())
                                   : std::vector<uint32_t>(out.list.begin(), out.list.end());
                EXPECT_EQ(listed, want.visible);
                EXPECT_EQ(out.counts, want.counts);
                if (!every) {
                    EXPECT_GE(filter.memoryBytes(), rows);
                    continue;
                }
                // The byte per row, unused now, is kept for the next query until given back.
                filter.ReleaseSpare();
                EXPECT_FALSE(filter.holdsSpare());
                EXPECT_LT(filter.memoryBytes(), rows / 4); // a bit per row for the list
                for (uint32_t r = 0; r < rows; ++r) ASSERT_EQ(filter.MatchOf(r), expected[r]) << r;
                EXPECT_EQ(filter.MatchOf(static_cast<uint32_t>(rows)), kNoMatch);
            }
        }
    }
}

TEST(Equivalence, NarrowerVectorsFindTheSame) {
    SetScanWidth(ScanWidth::Sse2);
    ResultModel model(GeneratedEngine(12000, 23), -1, FastOptions(2));
    LoadNow(model);
    for (const auto& q : Queries(model)) ExpectSameFilter(model, q, 0, -1);
    SetScanWidth(ScanWidth::Widest);
}

// Enough rows for every pass to run in several slices: each slice's part of the list lands in
// its place, and the focus is found in whichever slice holds it.
TEST(Equivalence, SlicedPassesGiveTheSameList) {
    for (ScanWidth width : {ScanWidth::Widest, ScanWidth::Sse2}) {
        SetScanWidth(width);
        ResultModel model(GeneratedEngine(80000, 31), -1, FastOptions(4));
        LoadNow(model);
        uint32_t focus = 0;
        std::u16string name;
        uint8_t category = 0;
        size_t position = 0;
        {
            std::lock_guard lock(model.rowMutex());
            const auto visible = model.visible();
            for (position = visible.size() * 3 / 4; name.size() < 4; ++position) {
                focus = visible[position];
                name = model.RowName(focus);
                category = model.store().rows[focus].category;
            }
        }
        model.SetSelectedRow(static_cast<int>(position - 1));
        // Pieces of the focused name keep it listed, so the focus is checked every time.
        for (const std::u16string& q : {std::u16string(), name.substr(0, 1), name.substr(1, 1),
                                        name.substr(1, 2), name.substr(0, 3), name})
            for (int chip : {0, category + 1}) {
                ExpectSameFilter(model, q, chip, static_cast<int32_t>(focus));
                std::lock_guard lock(model.rowMutex());
                ASSERT_EQ(model.focusedRow(), static_cast<int32_t>(focus)) << WideToUtf8(q);
            }
        for (const char16_t* q : {u"e", u"7", u"er", u"\u00E4", u"*.c", u"zzzzqq"})
            for (int chip : {0, 2}) ExpectSameFilter(model, q, chip, -1);
    }
    SetScanWidth(ScanWidth::Widest);
}

// Names around the length a slot's byte holds (254 to 256 units), far past it and cut at the
// longest, at the edges of the 64-row chunks and among UTF-16 names, on stores of several
// slices: found as the plain filter finds them after the load, and after renames, deletions
// and new rows.
TEST(Equivalence, NamesAroundTheShortSlotLengthFindTheSame) {
    const size_t kRows = 40000;
    rowgen::Random rnd(17);
    const std::u16string alphabet = u"abcde._";
    // A name of exactly length units (before the store cuts it), ending in its tag.
    auto named = [&](size_t length, const std::u16string& tag) {
        std::u16string name;
        while (name.size() + tag.size() < length) name += alphabet[rnd.Below(alphabet.size())];
        return name + tag;
    };
    const size_t longLengths[] = {254, 255, 256, 253, 300, 1000, 511, 510};
    auto engine = std::make_shared<FakeEngine>();
    std::vector<std::u16string> tags;
    for (size_t i = 0; i < kRows; ++i) {
        const std::u16string tag = u"q" + std::u16string(1, char16_t(u'0' + i % 10)) +
                                   std::u16string(1, char16_t(u'a' + i / 10 % 26)) + u"z";
        std::u16string name;
        if (i == 319 || i == 12800 || i == kRows - 1) {
            name = named(70000, tag);
        } else if ((i / 64) % 3 == 0 && (i % 64 >= 62 || i % 64 <= 1)) {
            name = named(longLengths[(i / 64 + i % 64) % 8], tag);
            tags.push_back(tag);
        } else if (i % 997 == 5) {
            name = named(300, u"\u00E9" + tag);
        } else {
            name = named(3 + rnd.Below(18), u"");
        }
        engine->records[0].push_back(Record(u"/d/" + name, 100 + i));
    }

    std::vector<std::u16string> queries = {u"a",       u"e",  u".",     u"q",    u"ab",    u"e.",
                                           u"cab",     u"zq", u"*.c",   u"a*e",  u"?",     u"*z",
                                           u"\u00E9q", u"q5", u"*q?bz", u"q?*z", u"\u00C9"};
    for (size_t k = 0; k < tags.size(); k += tags.size() / 12) {
        queries.push_back(tags[k]);
        queries.push_back(tags[k].substr(2) + u"a"); // into the next name: never found
    }
    for (size_t length : {254, 255, 256, 1000}) {
        queries.push_back(std::u16string(length, u'?'));
        queries.push_back(u"*" + std::u16string(length, u'?'));
    }

    const struct {
        unsigned threads;
        ScanWidth width;
    } runs[] = {{4, ScanWidth::Widest}, {1, ScanWidth::Sse2}};
    for (const auto& run : runs) {
        SetScanWidth(run.width);
        ResultModel model(engine, -1, FastOptions(run.threads));
        LoadNow(model);
        {
            // The rows lie in the order given.
            std::lock_guard lock(model.rowMutex());
            ASSERT_EQ(model.store().Name(319).size(), RowStore::kMaxNameLength);
            ASSERT_EQ(model.store().Name(62).size(), 511u);
        }
        for (const auto& q : queries) ExpectSameFilter(model, q, 0, -1);

        // Long names renamed short and short ones long, next to each other; some deleted;
        // new rows with long names.
        std::vector<FileChangeInfo> batch;
        {
            std::lock_guard lock(model.rowMutex());
            const RowStore& store = model.store();
            for (uint32_t r = 0; r < store.rowCount(); r += 61) {
                FileChangeInfo c;
                c.volumeIndex = 0;
                c.fileReference = store.FileReferenceOf(r);
                c.path = store.GetFullPath(r);
                switch (r % 3) {
                case 0:
                    c.reason = 1;
                    c.name = store.NameText(r);
                    break;
                case 1:
                    c.reason = 3;
                    c.oldPath = c.path;
                    c.name = store.Name(r).size() > 200 ? named(5, u"q0az") : named(255, u"q0az");
                    c.path = u"/d/" + c.name;
                    break;
                default:
                    c.reason = 2;
                    c.fileReference = 5000000 + r;
                    c.name = named(256, u"q0az");
                    c.path = u"/d/" + c.name;
                    break;
                }
                batch.push_back(c);
            }
        }
        model.ApplyFileChanges(batch);
        for (const auto& q : queries) ExpectSameFilter(model, q, 0, -1);
        ExpectSameFilter(model, u"q0az", 0, -1);
    }
    SetScanWidth(ScanWidth::Widest);
}

INSTANTIATE_TEST_SUITE_P(Threads, Equivalence, testing::Values(1u, 2u, 8u));

// Stores large enough for the sort to spread its keys over buckets and threads, with names
// that share long beginnings and many that are equal; once more with over 255 distinct folded
// units, where text keys fall back from one byte to 16 bits per unit.
TEST(Equivalence, LargeStoresSortTheSameOnEveryColumn) {
    for (const bool manyUnits : {false, true}) {
        auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/"});
        engine->source = [manyUnits](int, const std::function<bool(const QhvFileInfo&)>& emit) {
            rowgen::Options options;
            options.rows = 150000;
            options.seed = 29;
            rowgen::Random rnd(3);
            rowgen::Generate(options, [&](const QhvFileInfo& r) {
                std::u16string name = r.name;
                if (rnd.Below(6) == 0) // a shared beginning longer than a key
                    name = u"Screenshot from 2024-05-0" +
                           platform::PathToWide(std::to_string(rnd.Below(3000))) + u".png";
                if (manyUnits && rnd.Below(4) == 0)
                    name.insert(0, 1, static_cast<char16_t>(0x4E00 + rnd.Below(600)));
                if (name == r.name) return emit(r);
                QhvFileInfo copy = r;
                copy.path = r.path.substr(0, r.path.size() - r.name.size()) + name;
                copy.name = name;
                return emit(copy);
            });
        };
        ResultModel model(engine, 0, FastOptions(8));
        LoadNow(model, 0);
        for (int column : {kSortName, kSortPath, kSortSize, kSortModified, kSortType}) {
            SortBy(model, column, true);
            ExpectSorted(model, column, true);
        }
    }
}

TEST(Equivalence, SmallListsSortTheSameAcrossTheParallelThreshold) {
    for (size_t rows : {32u, 33u}) {
        std::vector<std::vector<uint32_t>> orders;
        for (unsigned threads : {1u, 4u}) {
            ResultModel model(GeneratedEngine(rows * 2, 17), 0, FastOptions(threads));
            LoadNow(model, 0);
            SortBy(model, kSortPath, true);
            ExpectSorted(model, kSortPath, true);
            std::lock_guard lock(model.rowMutex());
            ASSERT_EQ(model.store().rowCount(), rows);
        }
    }
}

} // namespace
