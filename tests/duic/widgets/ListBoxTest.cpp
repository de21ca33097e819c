/*
 * Checks FxListBox, a scrolling list that either draws text rows itself (from items, or from a
 * count and text provider for virtual lists) or stacks child widgets as rows. Each test builds a
 * list with fixed bounds and drives it through SetAttribute, the mouse, wheel and key handlers. It
 * then reads the public fields selected, hover and scroll.offset, the callback logs, or what Paint
 * drew on a RecordingCanvas. The numbers assume the 24-unit default row height, so a 200 x 100
 * view with 30 rows holds 720 units of content and has a largest offset of 720 - 100 = 620.
 * SplitListItems and SplitSegmentItems are checked alongside.
 */
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxListBox.h"
#include "duic/widgets/ItemsAttribute.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;

// The render device is static, so it is created once and outlives every font made from it. Only
// the text-painting tests need a real font; the others pass nullptr.
Ref<Font> TestFont() {
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return device->CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
}

std::vector<std::u16string> Rows(int n) {
    std::vector<std::u16string> rows;
    // Labels cycle through a..z, so past 26 rows they repeat; the tests go by index, never by
    // label text.
    for (int i = 0; i < n; ++i) rows.push_back(u"row " + std::u16string(1, char16_t(u'a' + i % 26)));
    return rows;
}

// An item-mode list of n rows 24 high in a 200 x h view that logs its callbacks.
struct ItemList {
    explicit ItemList(int n, float h = 100) : list(nullptr) {
        list.bounds = {0, 0, 200, h};
        list.SetItems(Rows(n));
        // The lambda captures this, so an ItemList must not be copied or moved once built, or the
        // callback would log into the old object.
        list.onSelect = [this](int i) { log.push_back(i); };
    }
    FxListBox list;
    std::vector<int> log;
};

TEST(ListItems, SplitKeepsInnerEmptyPiecesAndDropsAnEmptyLastOne) {
    const struct {
        const char* value;
        std::vector<std::u16string> list;
        std::vector<std::u16string> segments;
    } cases[] = {
        {"a;;b", {u"a", u"", u"b"}, {u"a", u"b"}},
        {"a;b;", {u"a", u"b"}, {u"a", u"b"}},
        {";a", {u"", u"a"}, {u"a"}},
        {"", {}, {}},
        {";", {u""}, {}},
        {";a;;b;", {u"", u"a", u"", u"b"}, {u"a", u"b"}},
        {"\xE4\xB8\xAD;\xF0\x9F\x98\x80", {u"\u4E2D", u"\U0001F600"}, {u"\u4E2D", u"\U0001F600"}},
    };
    for (const auto& c : cases) {
        // SplitListItems keeps every piece but an empty last one, so ";" gives one empty item.
        // SplitSegmentItems also drops inner empty pieces. The last case checks that non-ASCII
        // input, including a character outside the basic plane, arrives as the listed UTF-16
        // strings.
        EXPECT_EQ(SplitListItems(c.value), c.list) << c.value;
        EXPECT_EQ(SplitSegmentItems(c.value), c.segments) << c.value;
    }
}

TEST(ListBox, AttributesReadItemsSelectionAndClampedRowHeights) {
    FxListBox list(nullptr);
    // The value is accepted even with no items; the order test below shows that such a value is
    // held for the next items.
    EXPECT_TRUE(list.SetAttribute("selected", "0")); // before any items: none yet
    EXPECT_EQ(list.selected, -1);
    list.SetAttribute("items", "a;;b");
    ASSERT_EQ(list.items.size(), 3u);
    const struct {
        const char* value;
        int selected;
    } selections[] = {{"1.9", 1}, {"2", 2}, {"3", -1}, {"5", -1}, {"-1", -1}, {"x", 0}, {"1e10", -1}};
    // Values are read as numbers and truncated, so "1.9" selects 1. An index at or past the three
    // items, a negative one, or 1e10 clears the selection, while text that is not a number reads
    // as 0.
    for (const auto& c : selections) {
        list.SetAttribute("selected", c.value);
        EXPECT_EQ(list.selected, c.selected) << c.value;
    }

    // A row height of 0 would divide by zero; a huge one makes windows of no use.
    const struct {
        const char* value;
        float height;
    } heights[] = {{"24", 24}, {"0", 1}, {"-5", 1}, {"nan", 1}, {"1e30", 1000}, {"inf", 1000}, {"0.5", 1}};
    // RowHeight clamps to 1..1000 and takes NaN as 1. The clamp is applied on every read, which is
    // why a raw itemHeight of 0 written past the attribute still gives 1.
    for (const auto& c : heights) {
        EXPECT_TRUE(list.SetAttribute("itemHeight", c.value));
        EXPECT_EQ(list.RowHeight(), c.height) << c.value;
        list.itemHeight = 0; // set directly, rows are still computed with a sane height
        EXPECT_EQ(list.RowHeight(), 1);
    }
    EXPECT_TRUE(list.SetAttribute("wheelStep", "12"));
    EXPECT_EQ(list.wheelStep, 12);
    EXPECT_FALSE(list.SetAttribute("nope", "1"));
}

TEST(ListBox, NewItemsDropASelectionPastTheirEnd) {
    FxListBox list(nullptr);
    list.SetAttribute("items", "a;b;c;d;e;f");
    list.SetAttribute("selected", "4");
    // Index 4 is past the two new rows, so it is dropped; index 1 then survives the change to
    // three rows.
    list.SetAttribute("items", "x;y");
    EXPECT_EQ(list.selected, -1);
    list.SetAttribute("selected", "1");
    list.SetAttribute("items", "p;q;r");
    EXPECT_EQ(list.selected, 1); // still a row
    list.SetItems({u"only"});
    EXPECT_EQ(list.selected, -1);
}

// Layouts give attributes in any order: a selection given before the items is kept for
// the items that come next, and holds when it names one of them.
TEST(ListBox, TheSelectedAttributeHoldsWhicheverOrderTheItemsComeIn) {
    using Attrs = std::vector<std::pair<const char*, const char*>>;
    const struct {
        Attrs attrs;
        int selected;
    } cases[] = {
        {{{"selected", "2"}, {"items", "a;b;c;d"}}, 2},
        {{{"items", "a;b;c;d"}, {"selected", "2"}}, 2},
        {{{"selected", "0"}, {"items", "a"}}, 0},
        {{{"selected", "5"}, {"items", "a;b"}}, -1},  // past the items: none
        {{{"selected", "-1"}, {"items", "a;b"}}, -1}, // none asked for
        {{{"selected", "2"}, {"items", "a;b;c"}, {"items", "x"}}, -1},
        {{{"selected", "1"}, {"items", "a"}, {"items", "x;y"}}, -1}, // kept for the next items only
        {{{"items", "a;b"}, {"selected", "3"}, {"items", "p;q;r;s"}}, 3},
    };
    // Each case gets a fresh list, since a selection held from one case would otherwise leak into
    // the next.
    for (const auto& c : cases) {
        FxListBox list(nullptr);
        std::string what;
        for (const auto& [name, value] : c.attrs) {
            list.SetAttribute(name, value);
            what += std::string(name) + "=" + value + " ";
        }
        EXPECT_EQ(list.selected, c.selected) << what;
    }
    // Items set from code start with no selection, whatever the layout asked for.
    FxListBox list(nullptr);
    // SetItems from code discards the held layout selection, so the later items attribute finds
    // nothing to restore.
    list.SetAttribute("selected", "1");
    list.SetItems({u"a", u"b"});
    EXPECT_EQ(list.selected, -1);
    list.SetAttribute("items", "x;y;z");
    EXPECT_EQ(list.selected, -1);
}

TEST(ListBox, RowsUnderPointsAndTheRowsInView) {
    ItemList f(30);
    const struct {
        float offset;
        float y;
        int row;
    } cases[] = {{0, 0, 0},      {0, 23.9f, 0}, {0, 24, 1},    {0, -0.5f, -1}, {0, -23, -1},    {36, 0, 1},
                 {36, 11.9f, 1}, {36, 12, 2},   {620, 99, 29}, {620, 100, -1}, {0, 719.9f, 29}, {0, 720, -1}};
    // RowAt adds the offset to y and divides by 24: offset 36 and y 12 give 48 / 24 = row 2. A y
    // below 0, a y at or past the 100-unit view, or a row past the 30th gives -1.
    for (const auto& c : cases) {
        f.list.scroll.offset = c.offset;
        EXPECT_EQ(f.list.RowAt(c.y), c.row) << c.offset << " " << c.y;
    }
    f.list.scroll.offset = 0;
    EXPECT_EQ(f.list.VisibleRows().first, 0);
    EXPECT_EQ(f.list.VisibleRows().end, 5); // 0..4 reach into 100 units
    f.list.scroll.offset = 620;
    // At offset 620 the first row is 620 / 24 = 25.8, cut to 25, and the end is clamped to the 30
    // rows.
    EXPECT_EQ(f.list.VisibleRows().first, 25);
    EXPECT_EQ(f.list.VisibleRows().end, 30);
}

TEST(ListBox, APressSelectsAndCallsAlsoForTheSelectedRow) {
    ItemList f(3);
    f.list.OnMouseDown({50, 30}, MouseButton::Left);
    f.list.OnMouseDown({50, 30}, MouseButton::Left);
    // y 80 falls past the third row's end at 72, so RowAt gives -1 and nothing is logged.
    f.list.OnMouseDown({50, 80}, MouseButton::Left); // below the last row
    f.list.OnMouseDown({50, 5}, MouseButton::Right); // not the left button
    // The second press on the already selected row 1 still calls onSelect, hence the two entries.
    EXPECT_EQ(f.log, (std::vector<int>{1, 1}));
    EXPECT_EQ(f.list.selected, 1);

    // A press in the bar strip of a list that fits still picks a row.
    f.list.OnMouseDown({195, 5}, MouseButton::Left);
    // Three rows take 72 units, which fits the view, so there is no bar and x 195 counts as a row
    // press.
    EXPECT_EQ(f.log.back(), 0);
}

TEST(ListBox, ThePressInTheBarStripOfALongListDragsWithoutSelecting) {
    ItemList f(30);
    PointF local;
    // HitTest returns the list itself for a point in the bar strip, so presses there reach
    // OnMouseDown.
    EXPECT_EQ(f.list.HitTest({192, 50}, local), &f.list);
    f.list.OnMouseDown({192, 50}, MouseButton::Left);
    // The press starts a drag instead of picking row 2. The thumb is 24 long, and centring it at
    // 50 puts its top at 38 of the 100 - 24 = 76 free track, so offset = 38 / 76 x 620 = 310.
    EXPECT_TRUE(f.list.scroll.dragging);
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(f.list.selected, -1);
    // The thumb (max(24, 100 x 100 / 720) long) centres under the pointer: 50 - 12 of 76.
    EXPECT_NEAR(f.list.scroll.offset, 38.0f / 76 * 620, 0.01);
    // A move far below the track clamps the offset to the maximum of 620.
    f.list.OnMouseMove({0, 1000});
    EXPECT_EQ(f.list.scroll.offset, 620);
    f.list.OnMouseUp({0, 1000}, MouseButton::Right); // any button ends it
    EXPECT_FALSE(f.list.scroll.dragging);
    f.list.OnMouseMove({50, 10});
    EXPECT_EQ(f.list.hover, 26); // (10 + 620) / 24
    f.list.OnMouseLeave();
    EXPECT_EQ(f.list.hover, -1);
}

TEST(ListBox, KeysMoveTheSelectionAndStopAtBothEnds) {
    const struct {
        int rows;
        int selected;
        Key key;
        int after;
        bool called;
    } cases[] = {
        {3, -1, Key::Up, 0, true},
        {3, -1, Key::Down, 0, true},
        {3, 0, Key::Up, 0, false},
        {3, 1, Key::Up, 0, true},
        {3, 2, Key::Down, 2, false},
        {3, 1, Key::Home, 0, true},
        {3, 0, Key::Home, 0, false},
        {3, 0, Key::End, 2, true},
        {3, 1, Key::Left, 1, false},
        {0, -1, Key::Down, -1, false},
        // Left from a longer list: counts as no selection.
        {3, 7, Key::Up, 0, true},
        {3, 7, Key::Down, 0, true},
    };
    // Each case gets its own list. A selection of 7 lies outside three rows and is treated as
    // none, so Up and Down both land on row 0. onSelect fires only when the selection actually
    // changes.
    for (const auto& c : cases) {
        ItemList f(c.rows);
        f.list.selected = c.selected;
        f.list.OnKeyDown(c.key, 0);
        EXPECT_EQ(f.list.selected, c.after) << c.rows << " " << c.selected << " " << int(c.key);
        EXPECT_EQ(f.log.size(), c.called ? 1u : 0u) << c.rows << " " << c.selected << " " << int(c.key);
    }

    // Keys scroll the selection into view.
    ItemList f(30);
    // End selects row 29, whose bottom at 720 is brought to the view's bottom: 720 - 100 = 620.
    // Home brings row 0's top back to 0.
    f.list.OnKeyDown(Key::End, 0);
    EXPECT_EQ(f.list.scroll.offset, 620);
    f.list.OnKeyDown(Key::Home, 0);
    EXPECT_EQ(f.list.scroll.offset, 0);
}

TEST(ListBox, SelectingFromCodeScrollsIntoViewWithoutACallback) {
    ItemList f(30);
    f.list.SetSelectedIndex(20);
    // Scrolling moves just enough: row 20 ends at 21 x 24 = 504, so the offset becomes 504 - 100 =
    // 404.
    EXPECT_EQ(f.list.scroll.offset, 21 * 24 - 100);
    f.list.SetSelectedIndex(-1);
    EXPECT_EQ(f.list.scroll.offset, 21 * 24 - 100); // none leaves the offset
    f.list.SetSelectedIndex(2);
    // Row 2 starts at 48, above the 404 offset, so the view scrolls up until the row's top meets
    // the view's top.
    EXPECT_EQ(f.list.scroll.offset, 48);
    f.list.SetSelectedIndex(30);
    // Index 30 is past the last row, so the selection is cleared. onSelect never fires for
    // selections made from code.
    EXPECT_EQ(f.list.selected, -1);
    EXPECT_TRUE(f.log.empty());
}

TEST(ListBox, WheelScrollsOneAndAHalfRowsAndOnlyWhatIsTallerThanTheView) {
    ItemList fits(3);
    // OnMouseWheel returns false when the content fits, leaving the event unhandled.
    EXPECT_FALSE(fits.list.OnMouseWheel(-1));
    EXPECT_EQ(fits.list.scroll.offset, 0);

    ItemList f(30);
    EXPECT_TRUE(f.list.OnMouseWheel(-1));
    // One notch is 1.5 x 24 = 36 units, and a negative delta scrolls down. -100 notches clamp at
    // 620, then +2 gives 620 - 72 = 548 and +1 gives 512.
    EXPECT_EQ(f.list.scroll.offset, 36);
    EXPECT_TRUE(f.list.OnMouseWheel(-100));
    EXPECT_EQ(f.list.scroll.offset, 620);
    EXPECT_TRUE(f.list.OnMouseWheel(2));
    EXPECT_EQ(f.list.scroll.offset, 548);
    f.list.wheelStep = 1e9f; // item mode ignores it
    EXPECT_TRUE(f.list.OnMouseWheel(1));
    EXPECT_EQ(f.list.scroll.offset, 512);

    // Child mode moves wheelStep a notch; a step that is not a number goes back to the top.
    FxListBox children(nullptr);
    children.bounds = {0, 0, 100, 50};
    for (int i = 0; i < 5; ++i) children.AddChild(std::make_unique<Widget>());
    children.Layout();
    // Child rows use the default 24-unit height: 5 x 24 = 120. With a 50-unit view the maximum
    // offset is 70, so the 40 after one notch comes from the default wheelStep, not from a clamp.
    EXPECT_EQ(children.childContentHeight, 120);
    EXPECT_TRUE(children.OnMouseWheel(-1));
    EXPECT_EQ(children.scroll.offset, 40);
    children.wheelStep = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(children.OnMouseWheel(-1));
    EXPECT_EQ(children.scroll.offset, 0);
}

TEST(ListBox, ProvidersMakeAVirtualListThatPaintsOnlyTheRowsInView) {
    FxListBox list(TestFont());
    list.bounds = {0, 0, 200, 100};
    int asked = 0;
    list.itemCountProvider = [] { return 100000; };
    list.itemTextProvider = [&asked](int i) {
        ++asked;
        return u"item " + std::u16string(1, char16_t(u'0' + i % 10));
    };
    EXPECT_EQ(list.ItemCount(), 100000);
    EXPECT_EQ(list.ContentHeight(), 2400000);
    // 50000 x 24 + 12 hides the top half of row 50000. The 100-unit view reaches 1200112, inside
    // row 50004, so five rows are painted and only those five texts are asked for.
    list.scroll.offset = 50000 * 24 + 12;
    RecordingCanvas canvas;
    list.Paint(canvas);
    EXPECT_EQ(canvas.texts.size(), 5u); // rows 50000..50004
    EXPECT_EQ(asked, 5);
    // 50000 % 10 is 0.
    EXPECT_EQ(canvas.texts.front(), u"item 0");

    list.itemCountProvider = [] { return -3; };
    // A negative count from the provider reads as 0, so the content height is 0 too.
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list.ContentHeight(), 0);
    list.itemCountProvider = nullptr;
    list.itemTextProvider = nullptr;
    list.items = {u"a"};
    // Without providers, ItemText reads items and gives empty text for any index out of range.
    EXPECT_EQ(list.ItemText(0), u"a");
    EXPECT_EQ(list.ItemText(1), u"");
    EXPECT_EQ(list.ItemText(-1), u"");
}

TEST(ListBox, ChildModeStacksRowsAndTellsClicksApartFromSelectionChanges) {
    FxListBox list(nullptr);
    list.bounds = {0, 0, 120, 60};
    list.itemHeight = 30;
    for (int i = 0; i < 4; ++i) list.AddChild(std::make_unique<Widget>());
    list.Layout();
    // RectF holds left, top, right, bottom, so with itemHeight 30 child 2 spans 60..90.
    EXPECT_EQ(list.children[2]->bounds, (RectF{0, 60, 120, 90}));
    std::vector<std::string> log;
    list.onSelectionChanged = [&](int i) { log.push_back("changed " + std::to_string(i)); };
    list.onItemClick = [&](int i) { log.push_back("click " + std::to_string(i)); };
    list.onSelect = [&](int) { log.push_back("select"); };
    list.OnMouseDown({10, 35}, MouseButton::Left);
    list.OnMouseDown({10, 35}, MouseButton::Left);
    list.OnKeyDown(Key::Down, 0);
    list.SetSelectedIndex(0); // item mode only
    // The first press at y 35 (row 1) both changes the selection and clicks; the second only
    // clicks. Down moves to row 2 and reports the change with no click. Neither onSelect nor
    // SetSelectedIndex has any effect in child mode.
    EXPECT_EQ(log, (std::vector<std::string>{"changed 1", "click 1", "click 1", "changed 2"}));
    EXPECT_EQ(list.selected, 2);
    // Row 2 spans 60..90, so showing it in a 60-unit view needs offset 90 - 60 = 30.
    // GetScrollOffset gives that offset as a negative y shift for the children.
    EXPECT_EQ(list.scroll.offset, 30); // row 2 scrolled into the 60-unit view
    EXPECT_EQ(list.GetScrollOffset(), (PointF{0, -30}));

    // A selection callback that destroys the list gets no click call after it.
    auto parent = std::make_unique<Widget>();
    // AddChild returns the added widget as a Widget pointer, so the cast recovers the list.
    auto* inner = static_cast<FxListBox*>(parent->AddChild(std::make_unique<FxListBox>(nullptr)));
    inner->bounds = {0, 0, 120, 60};
    inner->AddChild(std::make_unique<Widget>());
    inner->Layout();
    bool clicked = false;
    inner->onSelectionChanged = [&](int) { parent->children.clear(); };
    inner->onItemClick = [&](int) { clicked = true; };
    // The selection callback clears parent's children, destroying the list while its OnMouseDown
    // is still running. OnMouseDown is expected to notice this and return before calling
    // onItemClick.
    inner->OnMouseDown({10, 5}, MouseButton::Left);
    EXPECT_TRUE(parent->children.empty());
    EXPECT_FALSE(clicked);
}

TEST(ListBox, PaintMarksSelectionHoverAndFocusInThePaletteColours) {
    const ThemePalette& theme = GetTheme();
    ItemList f(3);
    f.list.font = TestFont();
    f.list.selected = 1;
    f.list.hover = 2;
    RecordingCanvas canvas;
    f.list.Paint(canvas);
    std::vector<RecordingCanvas::Drawn> rects;
    for (const auto& d : canvas.drawn)
        if (d.kind == "Rect") rects.push_back(d);
    // Only Rect entries are kept. The first is the panel fill and the second is the 1-unit border,
    // drawn in borderStrong while the list is unfocused.
    ASSERT_EQ(rects.size(), 4u); // panel, border, selected row, hovered row
    EXPECT_EQ(rects[0].color, theme.panel);
    EXPECT_EQ(rects[1].color, theme.borderStrong);
    EXPECT_EQ(rects[1].strokeWidth, 1);
    // Selected row 1 spans 24..48 across the full 200 width.
    EXPECT_EQ(rects[2].rect, (RectF{0, 24, 200, 48}));
    EXPECT_EQ(rects[2].color, theme.accentWeak);
    EXPECT_EQ(rects[3].color, theme.rowHover);
    ASSERT_EQ(canvas.texts.size(), 3u);
    const RecordingCanvas::Drawn& text = canvas.drawn.back();
    // The last drawn item is row 2's text, inset 8 from the left and placed on that row's 48..72
    // band.
    EXPECT_EQ(text.rect, (RectF{8, 48, 189, 72}));
    EXPECT_EQ(text.flags, 0x21u);

    f.list.focused = true;
    RecordingCanvas focused;
    f.list.Paint(focused);
    // Focus changes only the border, which takes the accent colour at 1.5 width.
    EXPECT_EQ(focused.drawn[1].color, theme.accent);
    EXPECT_EQ(focused.drawn[1].strokeWidth, 1.5f);
}

} // namespace
} // namespace duic
