// The painters against a recording canvas: which texts, boxes and icons each state draws.
#include "tests/support/TempDir.h"
#include "tests/view/PaintFixture.h"

#include "config/Language.h"
#include "config/Settings.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"
#include "view/DriveList.h"
#include "view/TextFormats.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using testing_support::RecordingCanvas;

std::shared_ptr<FakeEngine> EngineWith(std::vector<QhvFileInfo> records,
                                       std::vector<std::u16string> roots = {u"/"}) {
    auto engine = std::make_shared<FakeEngine>(roots);
    engine->records[0] = std::move(records);
    return engine;
}

// n files "n0000.dat" ... in name order.
std::vector<QhvFileInfo> Numbered(int n) {
    std::vector<QhvFileInfo> out;
    for (int i = 0; i < n; ++i) {
        std::string digits = platform::FormatInt(i);
        digits.insert(0, 4 - std::min<size_t>(4, digits.size()), '0');
        out.push_back(Record(u"/d/n" + Utf8ToWide(digits) + u".dat", 100 + i, false, 10));
    }
    return out;
}

std::vector<std::u16string> NamesDrawn(const RecordingCanvas& canvas) {
    std::vector<std::u16string> names;
    for (const auto& t : canvas.texts)
        if (t.size() == 9 && t[0] == u'n' && t.ends_with(u".dat")) names.push_back(t);
    return names;
}

size_t CountCalls(const RecordingCanvas& canvas, const std::string& prefix) {
    return std::count_if(canvas.calls.begin(), canvas.calls.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

using PaintTest = PaintFixture;

TEST_F(PaintTest, EmptyListSaysWhetherItIsBuildingFindsNothingOrWaitsForAQuery) {
    auto empty = MakeLoaded(EngineWith({}), 0);
    auto noQuery = Painted(*empty);
    EXPECT_NE(TextBox(*noQuery, Tr("empty_noquery_title")), "");
    EXPECT_NE(TextBox(*noQuery, Tr("empty_noquery_hint")), "");

    auto some = MakeLoaded(EngineWith({Record(u"/d/a.txt", 1)}), 1);
    some->SetQueryText(u"zzz");
    ASSERT_TRUE(WaitUntil([&] { return ShownCount(*some) == 0; }));
    auto noMatch = Painted(*some);
    EXPECT_NE(TextBox(*noMatch, Tr("empty_nomatch_title")), "");
    EXPECT_EQ(TextBox(*noMatch, Tr("empty_noquery_title")), "");

    // A load under way wins over the query.
    auto engine = EngineWith({Record(u"/d/a.txt", 1)});
    engine->HoldAfter(0);
    auto loading = Make(engine);
    ASSERT_TRUE(engine->WaitHeld());
    loading->SetQueryText(u"zzz");
    auto building = Painted(*loading);
    EXPECT_NE(TextBox(*building, Tr("empty_building_title")), "");
    EXPECT_NE(TextBox(*building, Tr("empty_building_hint")), "");
    engine->Release();
}

TEST_F(PaintTest, OnlyTheRowsInsideTheListAreDrawnAndTheOffsetIsClampedToTheRows) {
    auto engine = EngineWith(Numbered(1000));
    auto view = MakeLoaded(engine, 1000);
    // The list is 534 high: 14 rows touch it from the top, 15 after a scroll of 50.
    std::vector<std::u16string> names = NamesDrawn(*Painted(*view));
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names.front(), u"n0000.dat");
    view->listScroll.offset = 50;
    names = NamesDrawn(*Painted(*view));
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names.front(), u"n0001.dat");
    EXPECT_EQ(names.back(), u"n0014.dat");

    view->listScroll.offset = 1e9f;
    names = NamesDrawn(*Painted(*view));
    EXPECT_EQ(view->listScrollOffset(), 40000 - 534);
    EXPECT_EQ(names.back(), u"n0999.dat");
}

TEST_F(PaintTest, AListThatShrinksBelowTheOffsetIsDrawnFromItsFirstRow) {
    std::vector<QhvFileInfo> records = Numbered(100);
    records.push_back(Record(u"/d/folder", 500, true));
    auto view = MakeLoaded(EngineWith(records), 101);
    view->listScroll.offset = 3000;
    Painted(*view);
    EXPECT_EQ(view->listScrollOffset(), 3000);

    view->model().OnChipClicked(7); // folders only
    ASSERT_TRUE(WaitUntil([&] { return ShownCount(*view) == 1; }));
    auto canvas = Painted(*view);
    EXPECT_EQ(view->listScrollOffset(), 0);
    EXPECT_EQ(TextBox(*canvas, u"folder"), "48 204 232 244");
}

TEST_F(PaintTest, TheMatchedPartIsMarkedInTheNamesOwnCasing) {
    auto view =
        MakeLoaded(EngineWith({Record(u"/d/my_Report.txt", 1), Record(u"/d/a\U0001F600b.txt", 2)}), 2);
    view->SetQueryText(u"REP");
    ASSERT_TRUE(
        WaitUntil([&] { return VisibleNames(*view) == std::vector<std::u16string>{u"my_Report.txt"}; }));
    auto canvas = Painted(*view);
    // Before, match and after, side by side at 7 units per unit; the mark behind the match.
    EXPECT_EQ(TextBox(*canvas, u"my_"), "48 204 69 244");
    EXPECT_EQ(TextBox(*canvas, u"Rep"), "69 204 90 244");
    EXPECT_EQ(TextBox(*canvas, u"ort.txt"), "90 204 232 244");
    EXPECT_NE(std::find(canvas->calls.begin(), canvas->calls.end(), "RoundRect 69 208 90 240"),
              canvas->calls.end());

    view->SetQueryText(u"\U0001F600B");
    ASSERT_TRUE(
        WaitUntil([&] { return VisibleNames(*view) == std::vector<std::u16string>{u"a\U0001F600b.txt"}; }));
    canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, u"a"), "");
    EXPECT_NE(TextBox(*canvas, u"\U0001F600b"), "");
    EXPECT_NE(TextBox(*canvas, u".txt"), "");

    // A pattern marks nothing: the name is drawn whole.
    view->SetQueryText(u"*rep*");
    ASSERT_TRUE(
        WaitUntil([&] { return VisibleNames(*view) == std::vector<std::u16string>{u"my_Report.txt"}; }));
    canvas = Painted(*view);
    EXPECT_EQ(TextBox(*canvas, u"my_Report.txt"), "48 204 232 244");
    EXPECT_EQ(TextBox(*canvas, u"Rep"), "");
}

// Names and folders wider than their cells end in "…" at a whole character, and the mark
// covers only what shows of the match. At 7 units a character the name's room of 184 holds
// 26, or 25 and the ellipsis; the folder's room of 240 holds 34, or 33 and the ellipsis.
TEST_F(PaintTest, LongNamesAndFoldersEndInAnEllipsisAtAWholeCharacter) {
    const std::u16string a24(24, u'a'), a30(30, u'a'), deep = u"/d/" + std::u16string(40, u'p');
    struct Case {
        std::u16string path;
        std::u16string query;
        std::vector<std::u16string> drawn; // the name's pieces, in order
        std::u16string folder;
        bool marked;
    };
    const Case cases[] = {
        {u"/d/" + std::u16string(26, u'b'), u"", {std::u16string(26, u'b')}, u"/d", false}, // fits
        {u"/d/" + a30 + u".txt", u"", {std::u16string(25, u'a') + u"\u2026"}, u"/d", false},
        // The 25th unit would be half of the emoji's pair; a letter and its mark stay together.
        {u"/d/" + a24 + u"\U0001F600z.txt", u"", {a24 + u"\u2026"}, u"/d", false},
        {u"/d/" + a24 + u"e\u0301z.txt", u"", {a24 + u"\u2026"}, u"/d", false},
        // A match past the cut is not marked; one across it is marked up to the cut.
        {u"/d/" + a30 + u"xyz", u"xyz", {std::u16string(25, u'a') + u"\u2026"}, u"/d", false},
        {u"/d/" + std::u16string(20, u'a') + u"Needle" + a24,
         u"needle",
         {std::u16string(20, u'a'), u"Needl", u"\u2026"},
         u"/d",
         true},
        {deep + u"/f.txt", u"", {u"f.txt"}, deep.substr(0, 33) + u"\u2026", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        auto view = MakeLoaded(EngineWith({Record(c.path, 1)}), 1);
        if (!c.query.empty()) {
            view->SetQueryText(c.query);
            ASSERT_TRUE(WaitUntil([&] { return ShownCount(*view) == 1; }));
        }
        auto canvas = Painted(*view);
        const auto first = std::find(canvas->texts.begin(), canvas->texts.end(), c.drawn.front());
        ASSERT_NE(first, canvas->texts.end());
        EXPECT_EQ(std::vector<std::u16string>(first, first + c.drawn.size()), c.drawn);
        const std::vector<std::string> folder = TextBoxes(*canvas, c.folder);
        EXPECT_EQ(folder, std::vector<std::string>{"254 204 494 244"});
        EXPECT_EQ(CountCalls(*canvas, "RoundRect 188 208 223 240"), c.marked ? 1u : 0u);
    }
}

TEST_F(PaintTest, ChipsShowTheirCountsAndStoreTheirRectangles) {
    auto view = MakeLoaded(EngineWith({Record(u"/d/a.png", 1), Record(u"/d/b.jpg", 2), Record(u"/d/c.pdf", 3),
                                       Record(u"/d/sub", 4, true), Record(u"/d/zz.unknown", 5)}),
                           5);
    auto canvas = Painted(*view);
    ASSERT_EQ(view->chipRects.size(), 8u);
    // Label, then its count.
    const std::pair<const char*, const char16_t*> expected[] = {
        {"all", u"5"},    {"images", u"2"}, {"documents", u"1"}, {"code", u"0"},
        {"videos", u"0"}, {"audio", u"0"},  {"archives", u"0"},  {"folders", u"1"}};
    for (size_t i = 0; i < 8; ++i) {
        const std::u16string label = Tr(expected[i].first);
        const auto at = std::find(canvas->texts.begin(), canvas->texts.end(), label);
        ASSERT_NE(at, canvas->texts.end()) << expected[i].first;
        ASSERT_NE(at + 1, canvas->texts.end());
        EXPECT_EQ(*(at + 1), expected[i].second) << expected[i].first;
        // 13 + label + 7 + count pill (count + 12) + 13, 8 apart; each text takes the larger
        // of its estimate and its drawn width (7 units a unit here).
        const std::u16string count = expected[i].second;
        const float width = 45 + std::max(ApproxTextWidth(label, 12.5f), 7.0f * label.size()) +
                            std::max(ApproxTextWidth(count, 10.5f), 7.0f * count.size());
        const duic::RectF& r = view->chipRects[i];
        EXPECT_NEAR(r.Width(), width, 1e-3) << expected[i].first;
        EXPECT_EQ(r.top, 120);
        EXPECT_EQ(r.bottom, 152);
        EXPECT_NEAR(r.left, i == 0 ? 18 : view->chipRects[i - 1].right + 8, 1e-3);
    }
}

TEST_F(PaintTest, TheSortArrowFollowsTheColumnAndDirection) {
    auto view = MakeLoaded(EngineWith({Record(u"/d/a.txt", 1)}), 1);
    auto canvas = Painted(*view);
    // Name: 5 after the title (4 units of 7).
    EXPECT_EQ(TextBox(*canvas, u"\u25B2"), "47 166 61 204");
    EXPECT_EQ(TextBox(*canvas, u"\u25BC"), "");

    view->model().OnHeaderClicked(2);
    canvas = Painted(*view);
    // Size, columns 240 + 268 + 96 in a header 840 wide: 18 before the column's end.
    EXPECT_EQ(TextBox(*canvas, u"\u25B2"), "586 166 600 204");
    EXPECT_EQ(TextBox(*canvas, Tr("size")), "522 166 580 204");
    view->model().OnHeaderClicked(2);
    canvas = Painted(*view);
    EXPECT_EQ(TextBox(*canvas, u"\u25BC"), "586 166 600 204");
}

TEST_F(PaintTest, TheStatusBarTellsTheEngineStateAndPlacesTheDriveText) {
    auto engine = std::make_shared<ScanningEngine>(std::vector<std::u16string>{u"/", u"/data"});
    engine->records[1] = {Record(u"/data/a.txt", 1, false, 1, 0, 1)};
    engine->HoldAfter(0);
    auto view = Make(engine);
    ASSERT_TRUE(engine->WaitHeld());
    engine->scanning = 1;
    auto canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, Tr("scanning") + u" /data \u2026"), "");
    engine->scanning = -1;
    canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, Tr("building_index")), "");
    engine->Release();
    ASSERT_TRUE(WaitUntil([&] { return LoadedAndIdle(*view) && ShownCount(*view) == 1; }));

    canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, Tr("index_ready")), "");
    EXPECT_NE(TextBox(*canvas, u"1 " + Tr("results_suffix")), "");
    // "All drives" (10 units of 7) ends 16 from the right edge while the pane is shown...
    const std::u16string drive = Tr("all_disks");
    EXPECT_EQ(TextBox(*canvas, Tr("show_preview")), "");
    EXPECT_EQ(TextBoxes(*canvas, drive).back(), "1110 738 1184 770");

    // ...and 16 left of the show-preview link while it is hidden.
    HopvaneViewProbe::SetPreviewVisible(*view, false);
    canvas = Painted(*view);
    ViewLayout layout;
    view->ComputeLayout(layout);
    EXPECT_EQ(TextBox(*canvas, Tr("show_preview")), Box(layout.showPreviewLink));
    const float right = layout.showPreviewLink.left - 16;
    EXPECT_EQ(TextBoxes(*canvas, drive).back(), Box({right - 74, 738, right, 770}));
    EXPECT_EQ(TextBox(*canvas, Tr("preview")), ""); // no pane
}

// A list that stops at the row cap says so beside its count, with what it leaves out; a
// whole one says nothing of it.
TEST_F(PaintTest, TheStatusBarSaysTheListIsLimitedAndHowManyItemsItLeavesOut) {
    rowCap = 2;
    auto capped = MakeLoaded(EngineWith(Numbered(5)), 2);
    auto canvas = Painted(*capped);
    const std::u16string limited = Tr("list_limited") + u" 3 " + Tr("not_listed_suffix");
    const std::string count = TextBox(*canvas, u"2 " + Tr("results_suffix"));
    const std::string said = TextBox(*canvas, limited);
    ASSERT_NE(count, "");
    ASSERT_NE(said, "");
    float countRight = 0, saidLeft = 0;
    ASSERT_EQ(std::sscanf(count.c_str(), "%*f %*f %f", &countRight), 1);
    ASSERT_EQ(std::sscanf(said.c_str(), "%f", &saidLeft), 1);
    EXPECT_GT(saidLeft, countRight);

    rowCap = 5;
    auto whole = MakeLoaded(EngineWith(Numbered(5)), 5);
    canvas = Painted(*whole);
    for (const std::u16string& t : canvas->texts) EXPECT_EQ(t.find(Tr("list_limited")), std::u16string::npos);
}

// The status bar in Chinese: no space after the full-width colon of "list limited".
TEST_F(PaintTest, TheChineseListLimitedTextHasNoSpaceAfterItsColon) {
    ASSERT_TRUE(LoadLanguageFile("zh", HOP_SOURCE_LANGUAGES "/zh.json"));
    SetLanguage("zh");
    rowCap = 2;
    auto capped = MakeLoaded(EngineWith(Numbered(5)), 2);
    auto canvas = Painted(*capped);
    EXPECT_NE(TextBox(*canvas, u"\u5217\u8868\u53D7\u9650\uFF1A3 \u9879\u672A\u5217\u51FA"), "");
    UseEnglish();
}

// The texts of the status bar, each as far as it reaches at 7 units a character.
std::vector<std::pair<std::u16string, duic::RectF>> StatusTexts(const RecordingCanvas& canvas, float top) {
    std::vector<std::pair<std::u16string, duic::RectF>> out;
    for (const RecordingCanvas::Drawn& d : canvas.drawn) {
        if (d.kind != "Text" || d.rect.top != top) continue;
        const float w = 7.0f * static_cast<float>(d.text.size());
        const bool right = (d.flags & duic::TextRight) != 0;
        out.push_back({d.text,
                       {right ? d.rect.right - w : d.rect.left, d.rect.top,
                        right ? d.rect.right : d.rect.left + w, d.rect.bottom}});
    }
    return out;
}

// A drive named with 160 characters keeps the search box in the frame and ends in "…"
// in the selector; in the status bar it takes the room the state, the count and the time
// leave, and while it is read the state names it short of a quarter of the bar.
TEST_F(PaintTest, ALongDriveNameLeavesTheSearchBoxAndTheStatusTextsInView) {
    const std::u16string name = u"/media/" + std::u16string(150, u'n') + u"\U0001F600";
    auto check = [&](HopvaneView& view, bool scanning) {
        SCOPED_TRACE(scanning ? "scanning" : "ready");
        ViewLayout layout;
        view.ComputeLayout(layout);
        EXPECT_GT(layout.searchBox.Width(), 600);
        EXPECT_LT(layout.driveSelector.right, layout.clearButton.left);
        auto canvas = Painted(view);

        // The selector: the name's start and "…" inside the text's room.
        const duic::RectF& sel = layout.driveSelector;
        const duic::RectF room{sel.left + 28, sel.top, sel.right - 18, sel.bottom};
        const auto inSelector = std::find_if(canvas->drawn.begin(), canvas->drawn.end(), [&](const auto& d) {
            return d.kind == "Text" && d.rect == room;
        });
        ASSERT_NE(inSelector, canvas->drawn.end());
        const std::u16string& shown = inSelector->text;
        EXPECT_TRUE(shown.ends_with(u"n\u2026"));
        EXPECT_TRUE(name.starts_with(shown.substr(0, shown.size() - 1)));
        EXPECT_LE(7.0f * shown.size(), room.Width());

        // The status bar: no text runs into another or past the bar, and the drive's name is
        // there, cut.
        const auto texts = StatusTexts(*canvas, layout.statusBar.top);
        ASSERT_GE(texts.size(), 3u);
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_LE(texts[i].second.right, layout.statusBar.right - 16);
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_TRUE(texts[i].second.right <= texts[j].second.left ||
                            texts[j].second.right <= texts[i].second.left)
                    << i << " " << j;
        }
        const std::u16string& drive = texts.back().first;
        EXPECT_TRUE(drive.size() > 10 && drive.ends_with(u"n\u2026") &&
                    name.starts_with(drive.substr(0, drive.size() - 1)));
        const std::u16string& state = texts.front().first;
        if (scanning) {
            EXPECT_TRUE(state.starts_with(Tr("scanning") + u" /media/nnn"));
            EXPECT_TRUE(state.ends_with(u"n\u2026 \u2026"));
            EXPECT_LE(7.0f * (state.size() - Tr("scanning").size() - 3), layout.statusBar.Width() / 4);
        } else {
            EXPECT_EQ(state, Tr("index_ready"));
        }
    };
    auto engine = std::make_shared<ScanningEngine>(std::vector<std::u16string>{u"/", name});
    engine->records[1] = {Record(name + u"/a.txt", 1, false, 1, 0, 1)};
    auto view = MakeLoaded(engine, 1);
    // Choosing the drive reads it.
    engine->HoldAfter(0);
    view->model().SetSelectedDrive(1);
    view->SetQueryText(u"a");
    ASSERT_TRUE(engine->WaitHeld());
    engine->scanning = 1;
    check(*view, true);
    engine->Release();
    engine->scanning = -1;
    ASSERT_TRUE(WaitUntil([&] { return LoadedAndIdle(*view) && ShownCount(*view) == 1; }));
    check(*view, false);
}

TEST_F(PaintTest, TheDriveListHasAnItemPerDriveAndChecksTheSelectedOne) {
    std::vector<std::u16string> roots;
    for (int i = 0; i < 6; ++i) roots.push_back(u"/mnt/d" + Utf8ToWide(platform::FormatInt(i)));
    auto view = MakeLoaded(std::make_shared<FakeEngine>(roots), 0);
    view->driveListOpen = true;
    auto canvas = Painted(*view);
    EXPECT_EQ(view->driveListRect, (duic::RectF{36, 112, 250, 362}));
    // The check mark sits in item 0 (all drives) while no single drive is chosen.
    EXPECT_EQ(TextBox(*canvas, u"\u2713"), "220 118 238 152");
    EXPECT_NE(TextBox(*canvas, u"/mnt/d5"), "");

    view->model().SetSelectedDrive(2);
    canvas = Painted(*view);
    EXPECT_EQ(TextBox(*canvas, u"\u2713"), "220 220 238 254");
    // The selector's text is cut short of its chevron.
    ViewLayout layout;
    view->ComputeLayout(layout);
    const duic::RectF& sel = layout.driveSelector;
    const std::string selectorText = Box({sel.left + 28, sel.top, sel.right - 18, sel.bottom});
    const auto drawn = std::find(canvas->calls.begin(), canvas->calls.end(), "Text 7 " + selectorText);
    ASSERT_NE(drawn, canvas->calls.end());
    EXPECT_EQ(*(drawn - 1), "Clip " + selectorText);
    // Drawn last, over everything else.
    EXPECT_EQ(canvas->texts.back(), u"/mnt/d5");
}

// A mount path wider than its item ends in "…" short of the check mark, as in the selector,
// cut between whole characters, selected (bold) or not; a short one is drawn whole.
TEST_F(PaintTest, ALongNameInTheDriveListEndsInAnEllipsis) {
    struct Case {
        std::u16string name;
        std::u16string drawn;
    };
    // 7 units a character here, in a room of 164: 23 fit, or 22 and the ellipsis.
    const Case cases[] = {
        {u"/media/user/Backup Drive 2024-archive", u"/media/user/Backup Dri\u2026"},
        // The 22nd unit would be half of the emoji's pair.
        {u"/media/user/abcdefghi\U0001F600 end", u"/media/user/abcdefghi\u2026"},
        {u"/media/user/abcdefghijk", u"/media/user/abcdefghijk"},
    };
    for (const Case& c : cases) {
        for (const int selected : {-1, 0}) {
            SCOPED_TRACE(std::string(c.name.begin(), c.name.end()) + " selected " + std::to_string(selected));
            auto view = MakeLoaded(std::make_shared<FakeEngine>(std::vector<std::u16string>{c.name}), 0);
            view->model().SetSelectedDrive(selected);
            view->driveListOpen = true;
            auto canvas = Painted(*view);
            const duic::RectF item = drive_list::ItemRect(view->driveListRect, 1);
            // The selector shows a chosen drive's name too, in a room of its own.
            const std::vector<std::string> boxes = TextBoxes(*canvas, c.drawn);
            EXPECT_NE(std::find(boxes.begin(), boxes.end(),
                                Box({item.left + 10, item.top, item.right - 28, item.bottom})),
                      boxes.end());
        }
    }
}

// The selector is as wide as the name's estimate, and spaces are estimated narrower than
// they draw: a long name with many would run up to the chevron, cut mid-letter. It ends in
// "…" inside the text's room instead, cut between whole characters.
TEST_F(PaintTest, ALongDriveNameEndsInAnEllipsisShortOfTheChevron) {
    const std::u16string name = u"/media/a b c d e f g h i j \U0001F600 end";
    auto view = MakeLoaded(std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", name}), 0);
    view->model().SetSelectedDrive(1);
    ViewLayout layout;
    view->ComputeLayout(layout);
    const duic::RectF& sel = layout.driveSelector;
    // 7 units a character here: the name takes 231 of a room of 209.75, where the ellipsis
    // leaves room for the first 27 units. The 28th would be half of the emoji's pair.
    const std::string box = Box({sel.left + 28, sel.top, sel.right - 18, sel.bottom});
    EXPECT_FLOAT_EQ(sel.right - 18 - (sel.left + 28), 209.75f);
    auto canvas = Painted(*view);
    EXPECT_EQ(TextBoxes(*canvas, u"/media/a b c d e f g h i j \u2026"), std::vector<std::string>{box});

    // A name that fits is drawn whole (and again in the status bar).
    view->model().SetSelectedDrive(0);
    canvas = Painted(*view);
    view->ComputeLayout(layout);
    EXPECT_EQ(TextBoxes(*canvas, u"/").front(), Box({sel.left + 28, sel.top, sel.right - 18, sel.bottom}));
}

TEST_F(PaintTest, TheDetailPaneDescribesTheFocusedResultAndStoresItsButtons) {
    const uint64_t time = 133'000'000'000'000'000ull;
    auto view = MakeLoaded(
        EngineWith({Record(u"/d/notes.TXT", 1, false, 1536, time), Record(u"/d/Makefile", 2, false, 10, time),
                    Record(u"/d/sub", 3, true, 0, time)}),
        3);
    auto canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, Tr("select_file_hint")), "");
    EXPECT_EQ(view->openButtonRect, duic::RectF{});
    EXPECT_EQ(view->detailContentHeight, 0);

    // Sorted by name: Makefile, notes.TXT, sub.
    view->model().SetSelectedRow(1);
    view->preview.ready = view->preview.isText = true;
    view->preview.lines = {u"first line", u"second line"};
    canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, Tr("cat_documents") + u"  \u00B7  .TXT"), "");
    EXPECT_NE(TextBox(*canvas, u"1.5 KB  (1536 " + Tr("bytes") + u")"), "");
    EXPECT_NE(TextBox(*canvas, FormatTime(time)), "");
    EXPECT_NE(TextBox(*canvas, u".txt " + Tr("type_file")), "");
    // Numbered lines, 20 apart, from 14 inside the box, which starts 128 below the icon.
    EXPECT_EQ(TextBox(*canvas, u"first line"), "906 384 1174 404");
    EXPECT_EQ(TextBox(*canvas, u"2"), "858 404 894 424");
    // Two lines keep the box at its minimum of 120.
    EXPECT_EQ(view->detailContentHeight, 348 + 120 + 16);
    EXPECT_EQ(view->openButtonRect, (duic::RectF{858, 642, 1016, 680}));
    EXPECT_EQ(view->openFolderButtonRect, (duic::RectF{1024, 642, 1182, 680}));

    // Scrolled past the end in a lower window: clamped at the next paint.
    view->bounds.bottom = 600;
    view->detailScroll.offset = 5000;
    canvas = Painted(*view);
    EXPECT_EQ(view->detailScroll.offset, 484 - (568 - 214));
    EXPECT_EQ(view->openButtonRect.top, 642 - view->detailScroll.offset);
    view->bounds.bottom = 770;

    view->preview = {};
    view->model().SetSelectedRow(0);
    canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, Tr("cat_other")), ""); // no extension: the name alone
    EXPECT_NE(TextBox(*canvas, Tr("type_file")), "");
    EXPECT_EQ(view->detailContentHeight, 348);

    view->model().SetSelectedRow(2);
    canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, Tr("cat_folders")), "");
    EXPECT_EQ(std::count(canvas->texts.begin(), canvas->texts.end(), u"\u2014"), 2); // list and card
    EXPECT_EQ(std::count(canvas->texts.begin(), canvas->texts.end(), Tr("type_folder")), 2);

    view->model().SetSelectedRow(-1);
    Painted(*view);
    EXPECT_EQ(view->openButtonRect, duic::RectF{});
    EXPECT_EQ(view->openFolderButtonRect, duic::RectF{});
}

TEST_F(PaintTest, PicturesAreScaledIntoTheBoxAndLabelledWithTheirOwnSize) {
    auto view = MakeLoaded(EngineWith({Record(u"/d/photo.png", 1)}), 1);
    view->model().SetSelectedRow(0);
    view->preview.ready = view->preview.isImage = true;
    view->preview.bitmap = device->CreateBitmap(400, 300, nullptr);
    view->preview.imageWidth = 4000;
    view->preview.imageHeight = 3000;
    auto canvas = Painted(*view);
    EXPECT_NE(TextBox(*canvas, u"4000 \u00D7 3000"), "");
    // Box 324 by 160 (the pane's room of 524 less 364) from y 370: 8 free above and below.
    const std::string scaled = "Bitmap " + Box({1020 - 96, 378, 1020 + 96, 522});
    EXPECT_NE(std::find(canvas->calls.begin(), canvas->calls.end(), scaled), canvas->calls.end());
}

TEST_F(PaintTest, IconFilesFollowTheStateAndMissingOnesFallBackToDrawnGlyphs) {
    // A folder with only some of the icons.
    testing_support::TempDir icons("paint-icons");
    const std::string dir = icons.path() + "/";
    for (const char* name : {"restore.svg", "sun.svg"})
        std::filesystem::copy_file(DefaultIconDirectory() + name, dir + name,
                                   std::filesystem::copy_options::overwrite_existing);

    auto view = MakeLoaded(EngineWith({Record(u"/d/report.pdf", 1)}), 1);
    bool maximized = false;
    view->SetWindowCallbacks({}, {}, {}, [&] { return maximized; });
    view->SetIconDirectory(dir);
    view->SetQueryText(u"rep");
    ViewLayout layout;
    view->ComputeLayout(layout);
    auto bitmapsIn = [](const RecordingCanvas& c, const duic::RectF& r) {
        return std::count_if(c.calls.begin(), c.calls.end(), [&](const std::string& call) {
            float l, t, rr, b;
            return std::sscanf(call.c_str(), "Bitmap %f %f %f %f", &l, &t, &rr, &b) == 4 && l >= r.left &&
                   rr <= r.right && t >= r.top && b <= r.bottom;
        });
    };

    auto canvas = Painted(*view);
    EXPECT_EQ(bitmapsIn(*canvas, layout.maximizeButton), 0); // maximize.svg is missing
    EXPECT_EQ(bitmapsIn(*canvas, layout.themeButton), 0);    // moon.svg too
    maximized = true;
    AppSettings& settings = GetSettings();
    settings.theme = 1;
    canvas = Painted(*view);
    settings.theme = 0;
    EXPECT_EQ(bitmapsIn(*canvas, layout.maximizeButton), 1);
    EXPECT_EQ(bitmapsIn(*canvas, layout.themeButton), 1);

    // close.svg is missing: the close and clear buttons draw the cross; file.svg is missing:
    // the document row draws the page glyph.
    const float cx = (layout.closeButton.left + layout.closeButton.right) / 2, cy = 23;
    const std::string cross =
        "Line " + RecordingCanvas::Num(cx - 4.5f) + " " + RecordingCanvas::Num(cy - 4.5f);
    EXPECT_EQ(CountCalls(*canvas, cross), 1u);
    const float kx = (layout.clearButton.left + layout.clearButton.right) / 2;
    EXPECT_EQ(CountCalls(*canvas, "Line " + RecordingCanvas::Num(kx - 4.5f) + " 79.5"), 1u);
    EXPECT_EQ(bitmapsIn(*canvas, {14, 212, 38, 236}), 0);
    EXPECT_EQ(CountCalls(*canvas, "Line"), 2u + 2u + 3u + 2u + 2u); // crosses, page lines, two chevrons
}

TEST_F(PaintTest, TheDesktopIconOfAFileTypeIsLookedUpOncePerTypeAndNeverForListRows) {
    auto view = MakeLoaded(EngineWith({Record(u"/d/a.txt", 1), Record(u"/d/b.txt", 2), Record(u"/d/c.py", 3),
                                       Record(u"/d/sub", 4, true)}),
                           4);
    std::vector<std::vector<std::string>> asked;
    bool answer = true;
    view->SetThemedIconLookup([&](const std::vector<std::string>& names, int size) -> GdkPixbuf* {
        asked.push_back(names);
        EXPECT_EQ(size, 32);
        if (!answer) return nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
        gdk_pixbuf_fill(pixbuf, 0xFF0000FF);
        return pixbuf;
    });
    Painted(*view);
    EXPECT_TRUE(asked.empty()); // rows draw their own icons

    // Sorted: a.txt, b.txt, c.py, sub.
    view->model().SetSelectedRow(0);
    for (int i = 0; i < 3; ++i) {
        auto canvas = Painted(*view);
        // 32 units, centred in the 76-unit tile.
        EXPECT_NE(std::find(canvas->calls.begin(), canvas->calls.end(), "Bitmap 1004 264 1036 296"),
                  canvas->calls.end());
    }
    view->model().SetSelectedRow(1);
    Painted(*view);
    ASSERT_EQ(asked.size(), 1u); // one type so far
    EXPECT_NE(std::find(asked[0].begin(), asked[0].end(), "text-x-generic"), asked[0].end());

    view->model().SetSelectedRow(3);
    Painted(*view);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(std::find(asked[1].begin(), asked[1].end(), "folder"), asked[1].end());

    // A type the theme has no icon for gets the drawn one, and is not asked for again.
    answer = false;
    view->model().SetSelectedRow(2);
    auto canvas = Painted(*view);
    Painted(*view);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(TextBoxes(*canvas, u"PY").back(), "984 242 1056 318"); // the tile, 2 in from its sides
}

} // namespace
