#include "tests/view/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A model loaded on the test's thread from the given paths (folders end with '/').
std::unique_ptr<ResultModel> Loaded(const std::vector<std::u16string>& paths, unsigned threads = 2) {
    auto engine = std::make_shared<FakeEngine>();
    uint64_t reference = 100;
    for (std::u16string p : paths) {
        const bool folder = p.back() == u'/';
        if (folder) p.pop_back();
        engine->records[0].push_back(Record(p, reference++, folder));
    }
    auto model = std::make_unique<ResultModel>(engine, -1, FastOptions(threads));
    LoadNow(*model);
    return model;
}

std::vector<std::string> Matches(ResultModel& model, const std::u16string& query, int chip = 0) {
    model.OnQueryChanged(query);
    model.OnChipClicked(chip);
    model.ApplyFilter();
    return Sorted(VisibleNames(model));
}

TEST(Filter, MatchingTable) {
    auto model = Loaded({u"/home/Users/MyDocs.txt", u"/home/Users/doc", u"/d/a.txt", u"/d/a.txt.bak",
                         u"/d/abc", u"/d/abbc", u"/d/x", u"/d/\u00C4rger.txt", u"/d/\u212Aelvin.log",
                         u"/d/bad\xDC80name", u"/d/IMG_0001.JPG"});
    struct Case {
        std::u16string query;
        std::vector<std::string> names;
    } cases[] = {
        {u"DOC", {"MyDocs.txt", "doc"}},
        {u"*.TXT", {"MyDocs.txt", "a.txt", "Ärger.txt"}},
        {u"a?c", {"abc"}},
        {u"?", {"x"}},
        {u"Users", {}}, // the folder text never matches
        {u"\u00E4rg", {"Ärger.txt"}},
        {u"\u00C4RG", {"Ärger.txt"}},
        {u"kelvin",
         {"\xE2\x84\xAA"
          "elvin.log"}}, // the Kelvin sign folds to k
        {u"\u212A",
         {"\xE2\x84\xAA"
          "elvin.log",
          "a.txt.bak"}}, // the query folds too
        {u"\xDC80", {"bad\xEF\xBF\xBDname"}},
        {u"d\xDC80n", {"bad\xEF\xBF\xBDname"}},
        {u"img_0001.jpg", {"IMG_0001.JPG"}},
        {u"abcd", {}},
        {u"*",
         {"IMG_0001.JPG", "MyDocs.txt", "a.txt", "a.txt.bak", "abbc", "abc", "bad\xEF\xBF\xBDname", "doc",
          "x", "Ärger.txt",
          "\xE2\x84\xAA"
          "elvin.log"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Matches(*model, c.query), expected) << WideToUtf8(c.query);
    }
}

// Nothing loaded yet (a query typed while the first load runs): every kind of query gives an
// empty list, and no pass touches the empty arrays.
TEST(Filter, NothingLoadedMatchesNothing) {
    auto model = Loaded({});
    for (const std::u16string query : {u"a", u"alpha", u"\u00C4rg", u"*.txt", u"a?c", u"\xDC80"})
        EXPECT_TRUE(Matches(*model, query).empty());
}

TEST(Filter, ChipCounts) {
    auto model = Loaded({u"/p/a.png", u"/p/b.jpg", u"/p/notes.txt", u"/p/main.cpp", u"/p/film.mkv",
                         u"/p/song.mp3", u"/p/x.zip", u"/p/album/", u"/p/a.unknown", u"/p/Makefile"});
    EXPECT_EQ(Matches(*model, u"a", 7), (std::vector<std::string>{"album"}));
    {
        std::lock_guard lock(model->rowMutex());
        const auto& chips = model->categories();
        // Chip 0 counts every match, files too, while the folders chip lists folders only.
        EXPECT_EQ(chips[0].count, 5); // a.png, main.cpp, album, a.unknown, Makefile
        EXPECT_EQ(chips[1].count, 1);
        EXPECT_EQ(chips[2].count, 0);
        EXPECT_EQ(chips[3].count, 1);
        EXPECT_EQ(chips[5].count, 0);
        EXPECT_EQ(chips[6].count, 0);
        EXPECT_EQ(chips[7].count, 1);
        EXPECT_EQ(model->resultCount(), 1);
        EXPECT_STREQ(chips[7].key, "folders");
        EXPECT_STREQ(chips[4].key, "videos");
    }
    // "Other" is listed under chip 0 only.
    EXPECT_EQ(Matches(*model, u"unknown", 0), (std::vector<std::string>{"a.unknown"}));
    for (int chip = 1; chip < 8; ++chip) EXPECT_TRUE(Matches(*model, u"unknown", chip).empty());
}

TEST(Filter, FocusIsKeptOrCleared) {
    auto model = Loaded({u"/f/apple", u"/f/apricot", u"/f/banana", u"/f/cherry"});
    model->ApplyFilter();
    model->SetSelectedRow(2); // banana in name order
    {
        std::lock_guard lock(model->rowMutex());
        ASSERT_EQ(model->RowName(static_cast<uint32_t>(model->focusedRow())), u"banana");
    }
    Matches(*model, u"an");
    {
        std::lock_guard lock(model->rowMutex());
        EXPECT_EQ(model->focusedPosition(), 0); // kept, at its new place
        ASSERT_NE(model->GetSelectedResult(), nullptr);
        EXPECT_EQ(model->RowName(model->visible()[0]), u"banana");
    }
    Matches(*model, u"ap");
    {
        std::lock_guard lock(model->rowMutex());
        EXPECT_EQ(model->focusedPosition(), -1);
        EXPECT_EQ(model->focusedRow(), -1);
        EXPECT_EQ(model->GetSelectedResult(), nullptr);
    }
    model->SetSelectedRow(5);
    {
        std::lock_guard lock(model->rowMutex());
        EXPECT_EQ(model->focusedPosition(), -1);
    }
}

TEST(Filter, DeletedRowsLeaveAtOnceAndStayOut) {
    auto model = Loaded({u"/f/a.txt", u"/f/b.txt", u"/f/c.png"});
    model->ApplyFilter();
    model->SetSelectedRow(1);
    uint32_t row;
    {
        std::lock_guard lock(model->rowMutex());
        row = static_cast<uint32_t>(model->focusedRow());
    }
    model->MarkDeleted(std::span<const uint32_t>(&row, 1));
    {
        std::lock_guard lock(model->rowMutex());
        EXPECT_EQ(model->resultCount(), 2);
        EXPECT_EQ(model->categories()[0].count, 2);
        EXPECT_EQ(model->categories()[2].count, 1); // b.txt was a document
        EXPECT_EQ(model->focusedPosition(), -1);
        EXPECT_EQ(model->focusedRow(), -1);
    }
    EXPECT_EQ(VisibleNames(*model), (std::vector<std::string>{"a.txt", "c.png"}));
    model->ApplyFilter(); // the worker's refilter: the row is a tombstone now
    EXPECT_EQ(VisibleNames(*model), (std::vector<std::string>{"a.txt", "c.png"}));
    std::lock_guard lock(model->rowMutex());
    EXPECT_EQ(model->store().rows[row].deleted, 1);
    EXPECT_EQ(model->categories()[0].count, 2);
}

// While every row is listed the list painting reads is the worker's sorted order itself:
// a sort must leave the published list as it was until the worker publishes again, and a
// deletion from the list must not take the row out of the order.
TEST(Filter, AListOfEveryRowChangesOnlyWhenPublished) {
    auto model = Loaded({u"/f/b.txt", u"/f/a.txt", u"/f/c.png"});
    const std::vector<std::string> ascending{"a.txt", "b.txt", "c.png"};
    const std::vector<std::string> descending{"c.png", "b.txt", "a.txt"};
    ASSERT_EQ(VisibleNames(*model), ascending);
    model->OnHeaderClicked(kSortName); // the same column again: the other direction
    model->SortResults();
    EXPECT_EQ(VisibleNames(*model), ascending);
    model->ApplyFilter();
    EXPECT_EQ(VisibleNames(*model), descending);

    const uint32_t row = [&] {
        std::lock_guard lock(model->rowMutex());
        return model->visible()[1];
    }();
    model->MarkDeleted(std::span<const uint32_t>(&row, 1));
    EXPECT_EQ(VisibleNames(*model), (std::vector<std::string>{"c.png", "a.txt"}));
    EXPECT_EQ(model->order().size(), 3u); // tombstones stay in the order
    model->OnHeaderClicked(kSortName);
    model->SortResults();
    EXPECT_EQ(VisibleNames(*model), (std::vector<std::string>{"c.png", "a.txt"}));
    model->ApplyFilter();
    EXPECT_EQ(VisibleNames(*model), (std::vector<std::string>{"a.txt", "c.png"}));
    model->OnQueryChanged(u"");
    model->ApplyFilter();
    EXPECT_EQ(VisibleNames(*model), (std::vector<std::string>{"a.txt", "c.png"}));
}

} // namespace
