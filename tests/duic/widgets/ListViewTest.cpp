/*
 * Checks FxListView, a table with a header of titled columns over rows of text cells, and the
 * TableSpec parsers behind its columns and rows attributes. The List fixture gives a 200 x 124
 * view with columns Name (0..100) and Kind (100..160) under a 26-unit header, leaving 98 units for
 * 24-unit rows. Tests drive header presses (sort and resize), row presses (select, switch and
 * context menu), keys and the wheel. They then read sortColumn, selected, scroll.offset, column
 * widths and what Paint put on a RecordingCanvas.
 */
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxListView.h"
#include "duic/widgets/TableSpec.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;
using Rows = std::vector<TableRow>;

// The static device is created once and keeps every font made from it valid for the whole test
// binary.
Ref<Font> TestFont() {
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return device->CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
}

TEST(TableSpec, ColumnsAndRowsFormats) {
    // Columns are name:width pairs split on ';'. A piece without a colon is dropped, a width may
    // have leading spaces and exponent notation, and a width that is not a number reads as 0.
    EXPECT_EQ(ParseTableColumns("Name:120;Size:80;Bad"),
              (std::vector<TableColumnSpec>{{u"Name", 120}, {u"Size", 80}}));
    EXPECT_EQ(ParseTableColumns(";Wide: 1.5e2;名前:x;:7"),
              (std::vector<TableColumnSpec>{{u"Wide", 150}, {u"名前", 0}, {u"", 7}}));
    EXPECT_TRUE(ParseTableColumns("").empty());

    const std::pair<const char*, Rows> rows[] = {
        {"a,b|c", {{u"a", u"b"}, {u"c"}}},
        {"a,", {{u"a", u""}}},
        {"a,b|", {{u"a", u"b"}}},
        {"", {}},
        {"|", {{u""}}},
        {",|x", {{u"", u""}, {u"x"}}},
        {"é,ü", {{u"é", u"ü"}}},
    };
    // Rows split on '|' and cells on ','. An empty trailing row is dropped but an empty trailing
    // cell is kept, and "|" alone still yields one row with one empty cell.
    for (const auto& [value, expected] : rows) EXPECT_EQ(ParseTableRows(value), expected) << value;
}

// A list of 200 x 124: header 26, then four rows of 24 fit in the rest.
struct List {
    List() : view(TestFont()) {
        view.bounds = {0, 0, 200, 124};
        view.SetAttribute("columns", "Name:100;Kind:60");
        view.onSelect = [this](int r) { selects.push_back(r); };
        view.onHeaderClick = [this](int c) { headers.push_back(c); };
    }
    // Copies one column in the view's current row order, writing "-" for rows shorter than c, so
    // tests can see how whole rows moved.
    std::vector<std::u16string> Column(int c) const {
        std::vector<std::u16string> out;
        for (const TableRow& r : view.rows) out.push_back(size_t(c) < r.size() ? r[size_t(c)] : u"-");
        return out;
    }
    FxListView view;
    std::vector<int> selects, headers;
};

TEST(ListView, SortsStablyByCodeUnitsInBothDirections) {
    List l;
    l.view.SetAttribute("rows", "b,1|a,2|B,3|a,4|ab,5|c");
    l.view.SortByColumn(0, true);
    // Comparison is by UTF-16 code units, so "B" (0x42) sorts before "a" (0x61). The two "a" rows
    // keep their input order, 2 then 4, which shows the sort is stable.
    EXPECT_EQ(l.Column(0), (std::vector<std::u16string>{u"B", u"a", u"a", u"ab", u"b", u"c"}));
    EXPECT_EQ(l.Column(1), (std::vector<std::u16string>{u"3", u"2", u"4", u"5", u"1", u"-"}));
    l.view.SortByColumn(0, false);
    // Descending also keeps equal rows in input order: a,2 still comes before a,4.
    EXPECT_EQ(l.Column(1), (std::vector<std::u16string>{u"-", u"1", u"5", u"2", u"4", u"3"}));
    // A missing cell sorts as empty text.
    l.view.SortByColumn(1, true);
    // Row "c" has no second cell, so it sorts as empty text ahead of every digit.
    EXPECT_EQ(l.Column(0).front(), u"c");
    l.view.SortByColumn(5, true); // no such column: nothing
    // An index past the columns is ignored, and the previous sort column stays.
    EXPECT_EQ(l.view.sortColumn, 1);
}

TEST(ListView, HeaderClicksSortFlipAndClearTheSelection) {
    List l;
    l.view.SetAttribute("rows", "b,y|a,z|c,x");
    struct Step {
        float x;
        int sortColumn;
        bool ascending;
        const char16_t* firstName;
    };
    const Step steps[] = {
        {130, 1, true, u"c"},  // column 1 ascending: x first
        {130, 1, false, u"a"}, // again: descending
        {50, 0, true, u"a"},   // another column: ascending
        {50, 0, false, u"c"},
    };
    for (const Step& s : steps) {
        l.view.selected = 1;
        // x 130 lies in Kind (100..160), x 50 lies in Name, and y 10 is in the header. The
        // selection is reset to 1 before each press so that the clearing is checked every time.
        l.view.OnMouseDown({s.x, 10}, MouseButton::Left);
        EXPECT_EQ(l.view.sortColumn, s.sortColumn);
        EXPECT_EQ(l.view.sortAscending, s.ascending);
        // Kind ascending puts "c,x" first, then a second press flips it; Name ascending puts "a"
        // first, and Name descending puts "c" first.
        EXPECT_EQ(l.view.rows[0][0], s.firstName);
        EXPECT_EQ(l.view.selected, -1);
    }
    EXPECT_EQ(l.headers, (std::vector<int>{1, 1, 0, 0}));

    // With a row provider nothing sorts, but the click is still reported.
    l.view.rowCountProvider = [] { return 3; };
    l.view.OnMouseDown({130, 10}, MouseButton::Left);
    // With a row provider the view does not hold the rows, so the sort stays on Name, yet
    // onHeaderClick still fires.
    EXPECT_EQ(l.view.sortColumn, 0);
    EXPECT_EQ(l.headers.size(), 5u);
}

TEST(ListView, BorderPressesResizeInsteadOfSorting) {
    List l;
    l.view.SetAttribute("rows", "b|a");
    // A border counts within 4 units on either side: the Name border at 100 covers 96..104, and
    // the Kind border at 160 covers 158.
    EXPECT_EQ(l.view.BorderAt(96), 0);
    EXPECT_EQ(l.view.BorderAt(104), 0);
    EXPECT_EQ(l.view.BorderAt(105), -1);
    EXPECT_EQ(l.view.BorderAt(158), 1);
    EXPECT_EQ(l.view.GetCursor({103, 10}), CursorId::SizeWE);
    // The resize cursor shows only in the header band; at y 40 the same x is over a row.
    EXPECT_EQ(l.view.GetCursor({103, 40}), CursorId::Arrow);

    l.view.OnMouseDown({103, 10}, MouseButton::Left);
    EXPECT_TRUE(l.view.resizing);
    // A press on a border starts resizing and leaves the sort unset at -1.
    EXPECT_EQ(l.view.sortColumn, -1);
    l.view.OnMouseMove({143, 10});
    // The width follows the pointer's travel: 100 + (143 - 103) = 140.
    EXPECT_EQ(l.view.columns[0].width, 140);
    l.view.OnMouseMove({-50, 10});
    // Dragging far left clamps the width at a minimum of 30, and moves after the release no longer
    // resize.
    EXPECT_EQ(l.view.columns[0].width, 30);
    l.view.OnMouseUp({}, MouseButton::Left);
    l.view.OnMouseMove({120, 10});
    EXPECT_EQ(l.view.columns[0].width, 30);
}

TEST(ListView, SwitchesBelongToRowPositions) {
    List l;
    l.view.SetAttribute("rows", "b,|a,");
    l.view.SetAttribute("switchColumn", "1");
    // Switches start on; x 130 in column 1 hits row 0's switch.
    EXPECT_TRUE(l.view.IsSwitchOn(0));
    l.view.OnMouseDown({130, 26 + 5}, MouseButton::Left); // row 0's switch
    EXPECT_FALSE(l.view.IsSwitchOn(0));
    EXPECT_EQ(l.view.selected, -1); // a switch press selects nothing
    EXPECT_TRUE(l.selects.empty());
    // Switch state is stored by row position, not with the row's data, so sorting leaves the off
    // state at row 0.
    l.view.SortByColumn(0, true); // "a" moves up; the off state stays at row 0
    EXPECT_FALSE(l.view.IsSwitchOn(0));
    EXPECT_TRUE(l.view.IsSwitchOn(1));

    std::vector<std::pair<int, bool>> toggles;
    l.view.onSwitchToggle = [&](int r, bool on) { toggles.push_back({r, on}); };
    l.view.OnMouseDown({130, 26 + 24 + 5}, MouseButton::Left);
    // With onSwitchToggle set, the view reports the row and the requested state but leaves its own
    // state as it was.
    EXPECT_EQ(toggles, (std::vector<std::pair<int, bool>>{{1, false}}));
    EXPECT_TRUE(l.view.IsSwitchOn(1)); // the callback keeps the state

    l.view.SetAttribute("switchColumn", "7"); // names no column: rows select again
    // Column 7 does not exist, so there is no switch column and the press selects row 0.
    l.view.OnMouseDown({130, 26 + 5}, MouseButton::Left);
    EXPECT_EQ(l.selects, (std::vector<int>{0}));
}

TEST(ListView, RowPressesKeysAndTheContextMenu) {
    List l;
    l.view.SetAttribute("rows", "a|b|c|d|e|f|g|h");
    l.view.OnMouseDown({10, 26 + 24 + 1}, MouseButton::Left);
    l.view.OnMouseDown({10, 26 + 24 + 1}, MouseButton::Left); // again: reported again
    // y 26 + 24 + 1 falls in row 1, and a press on the already selected row reports it again.
    EXPECT_EQ(l.selects, (std::vector<int>{1, 1}));
    l.view.OnMouseDown({10, 26 + 8 * 24 + 1}, MouseButton::Left); // past the rows
    EXPECT_EQ(l.selects.size(), 2u);

    l.selects.clear();
    l.view.OnKeyDown(Key::Up, 0);
    l.view.OnKeyDown(Key::Up, 0); // already at 0: no report
    l.view.OnKeyDown(Key::End, 0);
    EXPECT_EQ(l.selects, (std::vector<int>{0, 7}));
    EXPECT_EQ(l.view.scroll.offset, 8 * 24 - 98); // the last row at the bottom
    l.view.OnKeyDown(Key::Home, 0);
    EXPECT_EQ(l.view.scroll.offset, 0);
    // Fewer rows than the kept selection: it counts as none, so Up lands on the first row.
    l.view.SetAttribute("rows", "a|b|c");
    l.view.selected = 7;
    l.view.OnKeyDown(Key::Up, 0);
    EXPECT_EQ(l.view.selected, 0);

    // Right presses select and report the point in window units.
    Widget parent;
    parent.bounds = {0, 0, 400, 400};
    auto child = std::make_unique<FxListView>(TestFont());
    FxListView* view = child.get();
    // The child sits at (30, 40) in its parent, so local points shift by that much into window
    // units.
    child->bounds = {30, 40, 230, 164};
    child->SetAttribute("rows", "a|b");
    parent.AddChild(std::move(child));
    std::vector<float> menu;
    view->onContextMenu = [&](int r, float x, float y) { menu = {float(r), x, y}; };
    view->OnMouseDown({10, 10}, MouseButton::Right); // the header: nothing
    EXPECT_TRUE(menu.empty());
    view->OnMouseDown({10, 26 + 24 + 3}, MouseButton::Right);
    // Local (10, 53) is row 1, since (53 - 26) / 24 = 1.1. It is reported at window point (40,
    // 93), and the right press also selects the row.
    EXPECT_EQ(menu, (std::vector<float>{1, 40, 93}));
    EXPECT_EQ(view->selected, 1);
}

TEST(ListView, WheelAndAttributes) {
    List l;
    l.view.SetAttribute("rows", "a|b|c");
    EXPECT_FALSE(l.view.OnMouseWheel(-1)); // three rows fit in 98
    l.view.SetAttribute("rows", "a|b|c|d|e|f|g|h|i|j");
    EXPECT_TRUE(l.view.OnMouseWheel(-1));
    // Ten rows make 240 units of content against 98, and one notch scrolls 1.5 rows, or 36 units.
    EXPECT_EQ(l.view.scroll.offset, 36);

    l.view.SetAttribute("rowHeight", "10");
    // Row heights below 16 are raised to 16, while fractional heights pass through unchanged.
    EXPECT_EQ(l.view.rowHeight, 16);
    l.view.SetAttribute("rowHeight", "40.5");
    EXPECT_EQ(l.view.rowHeight, 40.5f);
    l.view.SetAttribute("alternatingRows", "1");
    EXPECT_TRUE(l.view.alternatingRows);
    l.view.SetAttribute("alternatingRows", "yes");
    // Only "1" and "true" are shown turning the flag on; "yes" turns it off.
    EXPECT_FALSE(l.view.alternatingRows);
    // An unknown attribute name, here a misspelling, returns false.
    EXPECT_FALSE(l.view.SetAttribute("colums", "x"));
}

// A row height that is not a finite number would make every row vanish and the scroll
// offset NaN: it falls back to the default, whatever height came before.
TEST(ListView, NonFiniteRowHeightsFallBackToTheDefault) {
    // "1e39" and "-1e39" lie beyond the float range, so they read as infinities alongside the
    // explicit NaN and infinity cases.
    for (const char* height : {"nan", "-nan", "inf", "-inf", "1e39", "-1e39"}) {
        List l;
        l.view.SetAttribute("rows", "a|b|c|d|e|f|g|h|i|j");
        l.view.SetAttribute("rowHeight", "40");
        l.view.SetAttribute("rowHeight", height);
        EXPECT_EQ(l.view.rowHeight, 24) << height;
        // With the default 24 restored, y 51 sits 25 units into the body, which is row 1.
        EXPECT_EQ(l.view.RowAt(26 + 24 + 1), 1) << height;
        EXPECT_TRUE(l.view.OnMouseWheel(-1)) << height;
        EXPECT_EQ(l.view.scroll.offset, 36) << height;
        RecordingCanvas c;
        l.view.Paint(c);
        std::vector<std::u16string> cells(c.texts.begin() + 2, c.texts.end()); // after the titles
        // The 36-unit offset hides row 0 entirely, so the cells start at "b".
        EXPECT_EQ(cells, (std::vector<std::u16string>{u"b", u"c", u"d", u"e", u"f", u"g"})) << height;
    }
}

TEST(ListView, TwoLineCellsNeedTallRows) {
    // With twoLineColumn set, a cell holding a newline is drawn as two separate texts only when
    // the row is 36 high; at 24 the whole cell is drawn as one text.
    for (const char* height : {"24", "36"}) {
        List l;
        l.view.SetAttribute("rows", "first\nsecond,x");
        l.view.SetAttribute("twoLineColumn", "0");
        l.view.SetAttribute("rowHeight", height);
        RecordingCanvas c;
        l.view.Paint(c);
        const bool tall = std::string(height) == "36";
        std::vector<std::u16string> cells(c.texts.begin() + 2, c.texts.end()); // after the titles
        if (tall)
            EXPECT_EQ(cells, (std::vector<std::u16string>{u"first", u"second", u"x"}));
        else
            EXPECT_EQ(cells, (std::vector<std::u16string>{u"first\nsecond", u"x"}));
    }
}

TEST(ListView, PaintsTheVisibleRowsWithTheirStates) {
    List l;
    l.view.SetAttribute("rows", "a|b|c|d|e|f|g|h");
    l.view.SetAttribute("alternatingRows", "true");
    l.view.selected = 2;
    l.view.hoverRow = 3;
    l.view.scroll.offset = 30; // row 1 partly hidden; row 6 starts below the edge
    l.view.sortColumn = 0;
    RecordingCanvas c;
    l.view.Paint(c);
    const ThemePalette& theme = GetTheme();
    std::vector<std::u16string> cells(c.texts.begin() + 2, c.texts.end());
    EXPECT_EQ(cells, (std::vector<std::u16string>{u"b", u"c", u"d", u"e", u"f", u"g"}));
    // Finds the fill of a full-width row band by its top edge; row r's top is 26 + 24 r - 30 at
    // this offset.
    auto fillAt = [&](float top) {
        for (auto& d : c.drawn)
            if (d.kind == "Rect" && d.strokeWidth == 0 && d.rect.top == top && d.rect.left == 0)
                return d.color;
        return Color{};
    };
    EXPECT_EQ(fillAt(26 + 24 - 30), theme.rowAlt);               // row 1, odd
    // Without focus the selected row uses rowSelected, and the hovered row gets a translucent
    // accent.
    EXPECT_EQ(fillAt(26 + 48 - 30), theme.rowSelected);          // unfocused selection
    EXPECT_EQ(fillAt(26 + 72 - 30), theme.accent.WithAlpha(28)); // hover
    EXPECT_EQ(fillAt(26 + 96 - 30), Color{});                    // row 4, even
    // The sort arrow points up, and the title leaves room for it.
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "Line 87 15 90 11"), c.calls.end());
    const auto title =
        std::find_if(c.drawn.begin(), c.drawn.end(), [](auto& d) { return d.text == u"Name"; });
    ASSERT_NE(title, c.drawn.end());
    // The Name title is inset 8 and ends at 82, short of the column's right edge at 100, which
    // leaves space for the arrow.
    EXPECT_EQ(title->rect, (RectF{8, 0, 82, 26}));
}

} // namespace
} // namespace duic
