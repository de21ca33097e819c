/*
 * Checks FxGrid through its layout queries, painting and keyboard, mouse and wheel handlers. Each
 * test builds a Grid fixture and may set public state such as the selection or scroll offsets
 * directly. It then drives the handlers and reads back the cells reported through onCellSelect,
 * the scroll offsets, or what a RecordingCanvas recorded during Paint. The expected numbers follow
 * one layout: a 44-wide row header, a 26-high title row, 24-high rows and 9-thick scroll bars.
 * With no bar showing, that leaves a data area of 44..300 by 26..200.
 */
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxGrid.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;

// A grid of 300 x 200 with the given column widths and row count.
struct Grid {
    // Column titles are "A", "B" and so on from the index, and row labels are "r" plus the row
    // number modulo 10; every grid gets the same 300 x 200 bounds.
    Grid(std::vector<float> widths, int rowCount) : grid(Font()) {
        grid.bounds = {0, 0, 300, 200};
        for (size_t i = 0; i < widths.size(); ++i)
            grid.columns.push_back({std::u16string(1, char16_t(u'A' + i)), widths[i]});
        for (int r = 0; r < rowCount; ++r)
            grid.rows.push_back({u"r" + std::u16string(1, char16_t(u'0' + r % 10))});
        // The callback captures this, so the fixture is used in place; a copy would still record
        // into the original's list.
        grid.onCellSelect = [this](int r, int c) { selects.push_back({r, c}); };
    }
    // One Cairo device is made on the first call and kept in a function-level static, so it stays
    // alive while the tests run and every grid's font comes from it.
    static Ref<duic::Font> Font() {
        static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
        return device->CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
    }
    FxGrid grid;
    std::vector<std::pair<int, int>> selects;
};

// Each case gives the bars a content size needs and the data rect left over; a vertical bar takes
// 9 from the right (300 to 291) and a horizontal one 9 from the bottom (200 to 191).
TEST(Grid, BarsFollowTheContentAndNarrowTheDataArea) {
    struct Case {
        const char* what;
        std::vector<float> widths;
        int rows;
        bool vertical, horizontal;
        RectF data;
    };
    // In the last case, seven rows need 168 of the 174-high data area, but the 300-wide column is
    // wider than the 256 available. The horizontal bar then takes 9, and the 165 left no longer
    // holds the rows.
    const Case cases[] = {
        {"wide columns, three rows", {200, 200}, 3, false, true, {44, 26, 300, 191}},
        {"narrow columns, many rows", {100}, 50, true, false, {44, 26, 291, 200}},
        {"both", {200, 200}, 50, true, true, {44, 26, 291, 191}},
        {"everything fits", {100, 100}, 3, false, false, {44, 26, 300, 200}},
        // Seven rows fit only without the horizontal bar, which the wide columns need.
        {"rows that fit until the other bar comes", {300}, 7, true, true, {44, 26, 291, 191}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's name to every failing assertion inside the loop.
        SCOPED_TRACE(c.what);
        Grid g(c.widths, c.rows);
        EXPECT_EQ(g.grid.NeedsVerticalBar(), c.vertical);
        EXPECT_EQ(g.grid.NeedsHorizontalBar(), c.horizontal);
        EXPECT_EQ(g.grid.DataRect(), c.data);
    }

    // Only the horizontal bar is drawn: its track, no overlay thumb of the vertical one.
    Grid g({200, 200}, 3);
    // The track spans the data area's width in the bottom band, and no recorded rectangle starts
    // at x 291, where a vertical bar would sit.
    RecordingCanvas c;
    g.grid.Paint(c);
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "Rect 44 191 300 200 #0c000000"), c.calls.end());
    EXPECT_EQ(
        std::count_if(c.calls.begin(), c.calls.end(), [](auto& s) { return s.rfind("Rect 291", 0) == 0; }),
        0);
}

TEST(Grid, ArrowsStartFromTheFirstCellAndScrollIntoView) {
    // Two 200-wide columns make 400 of content against a 256-wide data area (300 - 44), so the
    // largest horizontal scroll is 144.
    Grid g({200, 200}, 3);
    // With no selection yet, Right moves from cell (0, 0) and reports (0, 1).
    g.grid.OnKeyDown(Key::Right, 0);
    EXPECT_EQ(g.selects, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(g.grid.scrollX, 144);  // the column's right edge at the data area's
    g.grid.OnKeyDown(Key::Right, 0); // the last column: nothing
    g.grid.OnKeyDown(Key::Left, 0);
    EXPECT_EQ(g.grid.scrollX, 0);
    // Three Downs from (0, 0) report rows 1 and 2; the third, on the last row, reports nothing,
    // and Up then returns to row 1.
    g.grid.OnKeyDown(Key::Down, 0);
    g.grid.OnKeyDown(Key::Down, 0);
    g.grid.OnKeyDown(Key::Down, 0);
    g.grid.OnKeyDown(Key::Up, 0);
    EXPECT_EQ(g.selects, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}, {1, 0}, {2, 0}, {1, 0}}));

    // A selection kept from larger data moves back inside it.
    g.grid.selectedRow = 9;
    g.grid.selectedColumn = 5;
    g.grid.OnKeyDown(Key::Up, 0);
    EXPECT_EQ(g.selects.back(), (std::pair<int, int>{1, 1}));

    // With no rows, Down leaves selectedRow at -1.
    Grid empty({100}, 0);
    empty.grid.OnKeyDown(Key::Down, 0);
    EXPECT_EQ(empty.grid.selectedRow, -1);
}

TEST(Grid, CellPressesSelectAndHeadersDoNot) {
    Grid g({100, 100}, 3);
    // x 194 lies in column 1 (144 to 244) and y 52 in row 1 (50 to 74).
    g.grid.OnMouseDown({44 + 150, 26 + 24 + 2}, MouseButton::Left);
    g.grid.OnMouseDown({44 + 150, 26 + 24 + 2}, MouseButton::Left); // the same cell: reported again
    // x 20 is in the 44-wide row header, y 10 in the 26-high title row and y 100 below the third
    // row's bottom at 98. None of these, nor the right press, reports a cell.
    g.grid.OnMouseDown({20, 60}, MouseButton::Left);                // row header
    g.grid.OnMouseDown({60, 10}, MouseButton::Left);                // column title
    g.grid.OnMouseDown({60, 26 + 3 * 24 + 2}, MouseButton::Left);   // below the rows
    g.grid.OnMouseDown({60, 40}, MouseButton::Right);
    EXPECT_EQ(g.selects, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}}));
}

TEST(Grid, RowNumbersFromOneAndShadedBands) {
    Grid g({100, 100}, 3);
    g.grid.selectedRow = 1;
    g.grid.selectedColumn = 0;
    RecordingCanvas c;
    g.grid.Paint(c);
    std::vector<std::u16string> numbers;
    // Row numbers are the texts drawn at the left edge, so they count from 1 while rows are
    // indexed from 0.
    for (auto& d : c.drawn)
        if (d.kind == "Text" && d.rect.left == 0) numbers.push_back(d.text);
    EXPECT_EQ(numbers, (std::vector<std::u16string>{u"1", u"2", u"3"}));
    const ThemePalette& theme = GetTheme();
    // Returns the colour of the first filled (zero-stroke) rectangle with exactly these bounds, or
    // a default Color when none was drawn.
    auto fill = [&](RectF r) {
        for (auto& d : c.drawn)
            if (d.kind == "Rect" && d.strokeWidth == 0 && d.rect == r) return d.color;
        return Color{};
    };
    // With row 1 and column 0 selected, the column's title and the row's number are both shaded.
    // The other title keeps the panel colour, and the cell is tinted with the accent at alpha 40
    // and outlined with a 1.5 stroke.
    EXPECT_EQ(fill({44, 0, 144, 26}), theme.rowSelected); // column A's title
    EXPECT_EQ(fill({144, 0, 244, 26}), theme.panel2);
    EXPECT_EQ(fill({0, 50, 44, 74}), theme.rowSelected); // row 2's number
    EXPECT_EQ(fill({44, 50, 144, 74}), theme.accent.WithAlpha(40));
    EXPECT_NE(
        std::find_if(c.drawn.begin(), c.drawn.end(),
                     [](auto& d) {
                         return d.kind == "Rect" && d.strokeWidth == 1.5f && d.rect == RectF{44, 50, 144, 74};
                     }),
        c.drawn.end());
}

TEST(Grid, ColumnResizeStopsAtFortyAndClampsTheScroll) {
    Grid g({200, 200}, 3);
    // At scroll 144, column A's right border is at 44 + 200 - 144 = 100. So x 103 still finds
    // border 0, and a press at x 100 in the title row starts a resize.
    g.grid.scrollX = 144;
    EXPECT_EQ(g.grid.ColumnBorderAt(44 + 200 - 144 + 3), 0);
    EXPECT_EQ(g.grid.GetCursor({100, 10}), CursorId::SizeWE);
    EXPECT_EQ(g.grid.GetCursor({100, 40}), CursorId::Arrow);
    g.grid.OnMouseDown({100, 10}, MouseButton::Left);
    ASSERT_TRUE(g.grid.resizing);
    // Dragging far left stops the width at 40; the content shrinks to 240, under the 256-wide data
    // area, so scrollX is clamped.
    g.grid.OnMouseMove({-300, 10});
    EXPECT_EQ(g.grid.columns[0].width, 40);
    EXPECT_EQ(g.grid.scrollX, 0); // 240 wide now: everything fits
    g.grid.OnMouseUp({}, MouseButton::Left);
    EXPECT_FALSE(g.grid.resizing);
}

TEST(Grid, WheelScrollsRowsOnly) {
    // Fifty 24-high rows overflow the 174-high data area, so the vertical bar shows. One notch
    // down moves scrollY by 36, and five notches up clamp it at 0.
    Grid tall({100}, 50);
    EXPECT_TRUE(tall.grid.OnMouseWheel(-1));
    EXPECT_EQ(tall.grid.scrollY, 36);
    EXPECT_TRUE(tall.grid.OnMouseWheel(5));
    EXPECT_EQ(tall.grid.scrollY, 0);
    // With no vertical bar the wheel is not handled, and it is not turned into horizontal
    // scrolling.
    Grid wide({200, 200}, 3);
    EXPECT_FALSE(wide.grid.OnMouseWheel(-1));
    EXPECT_EQ(wide.grid.scrollX, 0);
}

TEST(Grid, TheVerticalThumbKeepsItsGripAndTheHorizontalOneCentres) {
    // Both bars show here, so the data area is 44..291 by 26..191 and the largest horizontal
    // scroll is 400 - 247.
    Grid g({200, 200}, 50);
    const float t = g.grid.VerticalThumbLength();
    EXPECT_EQ(g.grid.VerticalThumbTop(), 26);
    // A press on the thumb keeps the pointer's offset in grabY without scrolling, so moving to y
    // 80 puts the thumb's top at 80 - 4.
    g.grid.OnMouseDown({296, 30}, MouseButton::Left); // 4 below the thumb's top
    EXPECT_EQ(g.grid.grabY, 4);
    EXPECT_EQ(g.grid.scrollY, 0);
    g.grid.OnMouseMove({296, 80});
    EXPECT_NEAR(g.grid.VerticalThumbTop(), 76, 0.01);
    g.grid.OnMouseUp({}, MouseButton::Left);
    g.grid.OnMouseDown({296, 150}, MouseButton::Left); // off the thumb: it centres
    // The grab becomes half the thumb's length, so from then on the thumb's centre follows the
    // pointer.
    EXPECT_EQ(g.grid.grabY, t / 2);
    EXPECT_NEAR(g.grid.VerticalThumbTop() + t / 2, 150, 0.01);
    g.grid.OnMouseUp({}, MouseButton::Left);

    // y 195 is in the horizontal bar's band (191 to 200) but off its thumb, so the press starts a
    // drag and centres the thumb on x 150. Moving far right then clamps scrollX at its largest
    // value.
    g.grid.OnMouseDown({150, 195}, MouseButton::Left);
    EXPECT_TRUE(g.grid.hDragging);
    const float ht = g.grid.HorizontalThumbLength();
    EXPECT_NEAR(g.grid.HorizontalThumbLeft() + ht / 2, 150, 0.01);
    g.grid.OnMouseMove({1000, 195});
    EXPECT_EQ(g.grid.scrollX, 400 - 247);
}

} // namespace
} // namespace duic
