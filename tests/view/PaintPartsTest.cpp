// The pieces the painters compute without drawing: the match mark, the detail pane's
// measures and the category table.
#include "view/CategoryTable.h"
#include "view/DetailLayout.h"
#include "view/MatchMark.h"

#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MatchMark, MarksTheNamesOwnCasingAndNeverSplitsACharacter) {
    struct Case {
        std::u16string name;
        std::u16string query;
        size_t start, length; // length 0: no mark
    };
    const Case cases[] = {
        {u"my_Report.txt", u"REP", 3, 3},
        {u"REPORT", u"report", 0, 6},
        {u"Übersicht.pdf", u"üBER", 0, 4}, // folded beyond ASCII
        {u"ΣΟΦΙΑ.txt", u"σοφ", 0, 3},
        {u"a\U0001F600b.txt", u"\U0001F600b", 1, 3}, // a pair counts as two units
        {u"a\U0001F600b.txt",
         u"\xDE00"
         u"b",
         1, 3},                                  // starts inside the pair: widened back
        {u"a\U0001F600b.txt", u"a\xD83D", 0, 3}, // ends inside the pair: widened on
        {u"report.txt", u"rep*", 0, 0},          // patterns mark nothing
        {u"report.txt", u"re?ort", 0, 0},
        {u"report.txt", u"", 0, 0},
        {u"report.txt", u"xyz", 0, 0},
        {u"re", u"report", 0, 0},
    };
    for (const Case& c : cases) {
        const MatchMark mark = FindMatchMark(c.name, MarkQuery(c.query));
        EXPECT_EQ(mark.length, c.length) << WideToUtf8(c.name) << " / " << WideToUtf8(c.query);
        if (c.length) {
            EXPECT_EQ(mark.start, c.start) << WideToUtf8(c.name);
        }
    }
}

TEST(DetailLayout, TheBoxFollowsThePreviewAndThePanesRoom) {
    PreviewState text;
    text.ready = text.isText = true;
    EXPECT_EQ(DetailPreviewKind(text, false), PreviewKind::None); // no line yet
    text.lines.assign(2, u"x");
    EXPECT_EQ(DetailPreviewKind(text, false), PreviewKind::Text);
    PreviewState native;
    native.ready = native.isNative = true;
    EXPECT_EQ(DetailPreviewKind(native, false), PreviewKind::None);
    EXPECT_EQ(DetailPreviewKind(native, true), PreviewKind::Shell);
    PreviewState failed;
    failed.isImage = true; // read failure: not ready
    EXPECT_EQ(DetailPreviewKind(failed, false), PreviewKind::None);

    EXPECT_EQ(PreviewBoxHeight(PreviewKind::None, 900, 0), 0);
    EXPECT_EQ(PreviewBoxHeight(PreviewKind::Text, 900, 2), 120);    // the minimum
    EXPECT_EQ(PreviewBoxHeight(PreviewKind::Text, 1500, 50), 1028); // what 50 lines need
    EXPECT_EQ(PreviewBoxHeight(PreviewKind::Text, 1000, 50), 636);  // the room left
    EXPECT_EQ(PreviewBoxHeight(PreviewKind::Image, 300, 0), 120);
    EXPECT_EQ(PreviewBoxHeight(PreviewKind::Image, 900, 0), 536);
    EXPECT_EQ(DetailContentHeight(PreviewKind::None, 0), 348);
    EXPECT_EQ(DetailContentHeight(PreviewKind::Text, 120), 484);
}

TEST(DetailLayout, PicturesShrinkToTheBoxButNeverGrow) {
    const duic::RectF box{858, 330, 1182, 530}; // 324 by 200
    const duic::RectF big = FitImageRect(box, 4000, 3000);
    EXPECT_FLOAT_EQ(big.Height(), 184); // the box less 8 at top and bottom
    EXPECT_FLOAT_EQ(big.Width(), 184 * 4000.0f / 3000.0f);
    EXPECT_FLOAT_EQ((big.left + big.right) / 2, 1020);
    EXPECT_FLOAT_EQ((big.top + big.bottom) / 2, 430);
    const duic::RectF wide = FitImageRect(box, 3000, 100);
    EXPECT_FLOAT_EQ(wide.Width(), 308);
    const duic::RectF small = FitImageRect(box, 16, 16);
    EXPECT_EQ(small, (duic::RectF{1012, 422, 1028, 438}));
    EXPECT_EQ(FitImageRect(box, 0, 16), duic::RectF{});
}

TEST(CategoryTable, NumbersPastTheLastRowAreOther) {
    EXPECT_EQ(&CategoryAt(9), &CategoryTable[CategoryOther]);
    EXPECT_EQ(&CategoryAt(255), &CategoryTable[CategoryOther]);
    EXPECT_EQ(CategoryTileColor(0), duic::Color::Hex(0x7C3AED, 31));
    EXPECT_EQ(CategoryColor(5), duic::Color::Hex(0xCA8A04));
}

} // namespace
