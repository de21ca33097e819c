/*
 * Geometry tests for the pure layout helpers, with no view or engine involved. Layout fills a
 * LayoutState and runs ComputeLayout, and the tests compare exact rectangles. Text widths come
 * from per-character estimates: at size 12.5 a character is 6.875 wide and a space 3.75, and at
 * 11.5 they are 6.325 and 3.45. Rectangles include their top and left edges and exclude their
 * right and bottom edges. The same layout is then checked against title-button, caption, row,
 * splitter and tooltip hit tests. ColumnSizing drags and drive-list bands are tested on their own.
 */
#include "tests/view/English.h"
#include "view/ColumnSizing.h"
#include "view/DriveList.h"
#include "view/HoverTooltip.h"
#include "view/ViewLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using duic::PointF;
using duic::RectF;

namespace {

// The defaults describe an empty query, all drives selected (-1) and no known drives.
ViewLayout Layout(float w, float h, bool preview, bool queryEmpty = true, int32_t drive = -1,
                  std::span<const VolumeInfo> drives = {}) {
    ViewLayout layout;
    LayoutState state;
    state.width = w;
    state.height = h;
    state.previewVisible = preview;
    state.queryEmpty = queryEmpty;
    state.selectedDrive = drive;
    state.drives = drives;
    return ComputeLayout(layout, state);
}

VolumeInfo Drive(std::u16string path, std::u16string displayName) {
    VolumeInfo v;
    v.path = std::move(path);
    v.displayName = std::move(displayName);
    return v;
}

class ViewGeometry : public testing::Test {
protected:
    void SetUp() override { UseEnglish(); }
};

} // namespace

TEST_F(ViewGeometry, WideWindowWithPreview) {
    // At 1200 x 770 the title bar is 46 tall, the chip row spans 120..166 and the header 166..204,
    // and the status bar takes the bottom 32. The preview pane takes the right 360 units.
    const ViewLayout l = Layout(1200, 770, true);
    EXPECT_EQ(l.bounds, (RectF{0, 0, 1200, 770}));
    EXPECT_EQ(l.titleBar, (RectF{0, 0, 1200, 46}));
    EXPECT_EQ(l.chipRow, (RectF{0, 120, 1200, 166}));
    EXPECT_EQ(l.header, (RectF{0, 166, 840, 204}));
    EXPECT_EQ(l.list, (RectF{0, 204, 840, 738}));
    EXPECT_EQ(l.previewPane, (RectF{840, 166, 1200, 738}));
    EXPECT_EQ(l.previewHeader, (RectF{840, 166, 1200, 214}));
    EXPECT_EQ(l.previewBody, (RectF{840, 214, 1200, 738}));
    // The toggle is a 28-unit square, inset 10 from the pane's top and right edges.
    EXPECT_EQ(l.previewToggle, (RectF{1162, 176, 1190, 204}));
    EXPECT_EQ(l.showPreviewLink, RectF{});
    EXPECT_EQ(l.statusBar, (RectF{0, 738, 1200, 770}));
    EXPECT_EQ(l.searchFrame, (RectF{18, 62, 1182, 106}));
    EXPECT_EQ(l.clearButton, (RectF{1150, 72, 1174, 96}));
    // Right to left: close, maximize, minimize touching; a gap of 13; settings, theme,
    // message, feedback touching.
    EXPECT_EQ(l.closeButton, (RectF{1162, 8, 1192, 38}));
    EXPECT_EQ(l.maximizeButton, (RectF{1132, 8, 1162, 38}));
    EXPECT_EQ(l.minimizeButton, (RectF{1102, 8, 1132, 38}));
    EXPECT_EQ(l.settingsButton, (RectF{1055, 8, 1089, 38}));
    EXPECT_EQ(l.themeButton, (RectF{1021, 8, 1055, 38}));
    EXPECT_EQ(l.messageButton, (RectF{987, 8, 1021, 38}));
    EXPECT_EQ(l.feedbackButton, (RectF{953, 8, 987, 38}));
}

TEST_F(ViewGeometry, HiddenPreviewGivesTheListTheWidthAndAddsTheLink) {
    const ViewLayout l = Layout(1200, 770, false);
    EXPECT_EQ(l.header, (RectF{0, 166, 1200, 204}));
    EXPECT_EQ(l.list, (RectF{0, 204, 1200, 738}));
    EXPECT_EQ(l.previewPane, RectF{});
    EXPECT_EQ(l.previewHeader, RectF{});
    EXPECT_EQ(l.previewBody, RectF{});
    EXPECT_EQ(l.previewToggle, RectF{});
    // "Show preview" at 11.5: 11 units x 6.325 + a space of 3.45, plus 4.
    EXPECT_FLOAT_EQ(l.showPreviewLink.left, 1200 - 16 - 77.025f);
    EXPECT_EQ(l.showPreviewLink.right, 1184);
    EXPECT_EQ(l.showPreviewLink.top, 738);
    EXPECT_EQ(l.showPreviewLink.bottom, 770);
}

TEST_F(ViewGeometry, DriveSelectorAndSearchBox) {
    const std::vector<VolumeInfo> drives = {Drive(u"/", u"/"),
                                            Drive(u"/run/media/u/1234-ABCD", u"/run/media/u/1234-ABCD  USB"),
                                            Drive(u"/mnt/long", u"/mnt/" + std::u16string(95, u'x'))};
    struct Case {
        float width;
        int32_t drive;
        bool queryEmpty;
        float textWidth; // estimate at 12.5, or the selector's bound
        float boxRight;
    };
    // "All drives" is 9 characters at 6.875 plus one space at 3.75.
    const float allDrives = 9 * 6.875f + 3.75f; // "All drives"
    // The box's right edge is the width minus 30 for an empty query and minus 56 otherwise. A
    // drive index at or past the count falls back to "All drives". Drive 1's name is 25 characters
    // and 2 spaces. At width 600 the frame is 564 wide, so the selector, text plus 52, is capped
    // at 564 / 3 = 188.
    const Case cases[] = {
        {1200, -1, true, allDrives, 1200 - 30},
        {1200, -1, false, allDrives, 1200 - 56}, // clear of the clear button
        {1200, 0, true, 6.875f, 1170},
        {1200, 1, true, 25 * 6.875f + 2 * 3.75f, 1170}, // a long mount path makes the selector wide
        {1200, 3, true, allDrives, 1170},               // index = count
        {1200, 7, false, allDrives, 1144},
        // A name of 100 characters (687.5) is held to the bound, and in a narrow window to a
        // third of the frame: the search box keeps the rest.
        {1200, 2, false, 240, 1144},
        {600, 2, false, 564.0f / 3 - 52, 544},
        {600, 1, true, 564.0f / 3 - 52, 570},
        {600, 0, true, 6.875f, 570},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "width " << c.width << " drive " << c.drive << " empty " << c.queryEmpty);
        const ViewLayout l = Layout(c.width, 770, true, c.queryEmpty, c.drive, drives);
        // The selector stays at 32..?, 69..99 whatever its text. The search box starts 19 to its
        // right and spans 68..100.
        EXPECT_EQ(l.driveSelector.left, 32);
        EXPECT_FLOAT_EQ(l.driveSelector.right, 32 + c.textWidth + 52);
        EXPECT_EQ(l.driveSelector.top, 69);
        EXPECT_EQ(l.driveSelector.bottom, 99);
        EXPECT_FLOAT_EQ(l.searchBox.left, l.driveSelector.right + 19);
        EXPECT_EQ(l.searchBox.right, c.boxRight);
        // However long the drive name, the selector never reaches the clear button.
        EXPECT_LT(l.driveSelector.right, l.clearButton.left);
        EXPECT_EQ(l.searchBox.top, 68);
        EXPECT_EQ(l.searchBox.bottom, 100);
    }
    // DriveText gives "All drives" for -1, for an index equal to the count, and for an empty list.
    EXPECT_EQ(DriveText(3, drives), u"All drives");
    EXPECT_EQ(DriveText(-1, drives), u"All drives");
    EXPECT_EQ(DriveText(1, drives), u"/run/media/u/1234-ABCD  USB");
    EXPECT_EQ(DriveText(0, {}), u"All drives");
}

TEST_F(ViewGeometry, TitleButtonsAndCaption) {
    const ViewLayout l = Layout(1200, 770, true);
    struct Case {
        PointF p;
        int button;
        bool caption;
    };
    // Buttons span y 8..38 with exclusive right and bottom edges. The 13-unit gap hits no button,
    // yet the gap and the whole strip from x 951 rightward are not caption, even at y 5. Caption
    // is y 0..46 left of that strip.
    const Case cases[] = {
        {{1021, 8}, TitleButtonTheme, false},     {{1088.9f, 37.9f}, TitleButtonSettings, false},
        {{1089, 20}, TitleButtonNone, false},     {{1095, 20}, TitleButtonNone, false}, // the gap
        {{1102, 20}, TitleButtonMinimize, false}, {{1140, 20}, TitleButtonMaximize, false},
        {{1191, 20}, TitleButtonClose, false},    {{1192, 20}, TitleButtonNone, false},
        {{1000, 20}, TitleButtonMessage, false},  {{960, 20}, TitleButtonFeedback, false},
        {{960, 38}, TitleButtonNone, false},      {{960, 5}, TitleButtonNone, false},
        {{950.9f, 5}, TitleButtonNone, true},     {{951, 5}, TitleButtonNone, false},
        {{0, 0}, TitleButtonNone, true},          {{300, 45.9f}, TitleButtonNone, true},
        {{300, 46}, TitleButtonNone, false},      {{300, -1}, TitleButtonNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(HitTestTitleButton(c.p, l), c.button);
        EXPECT_EQ(IsCaptionArea(c.p, l), c.caption);
    }
}

TEST_F(ViewGeometry, RowUnderAPoint) {
    const ViewLayout l = Layout(1200, 770, true);
    struct Case {
        float y;
        float scroll;
        int visible;
        int row;
    };
    // row = floor((y - 204 + scroll) / 40). For example, y 234 with scroll 20 gives (30 + 20) / 40
    // = 1.25, so row 1. A point above the list, a result at or past the visible count, or an empty
    // list gives -1; y 604 is the bottom edge of row 9.
    const Case cases[] = {
        {204, 0, 10, 0},  {243.9f, 0, 10, 0}, {244, 0, 10, 1}, {204, 40, 10, 1}, {234, 20, 10, 1},
        {203, 0, 10, -1}, {604, 0, 10, -1},   {603, 0, 10, 9}, {204, 0, 0, -1},  {700, 1e9f, 1000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << " scroll " << c.scroll);
        const int row = RowAtY(c.y, l, c.scroll, c.visible);
        EXPECT_EQ(row, c.row);
        // RowAtY and RowTop must agree: the returned row's band holds y.
        if (row >= 0) {
            EXPECT_LE(RowTop(l, row, c.scroll), c.y);
            EXPECT_GT(RowTop(l, row, c.scroll) + kRowHeight, c.y);
        }
    }
}

TEST(ColumnWidthsTest, DefaultsGiveThePathColumnTheRest) {
    const ColumnSizing columns;
    // The fixed columns sum with the path to 840 (240 + 268 + 96 + 158 + 78), and the path column
    // takes whatever remains. At 500 the path is held at 140, so the total of 712 overflows the
    // header.
    EXPECT_EQ(columns.GetColumnWidths(840), (ColumnWidths{240, 268, 96, 158, 78}));
    // Too narrow: the path keeps its minimum and the columns run past the header's edge.
    EXPECT_EQ(columns.GetColumnWidths(500), (ColumnWidths{240, 140, 96, 158, 78}));
}

TEST(ColumnWidthsTest, AfterADragThePathColumnAbsorbsResizes) {
    ColumnSizing columns;
    // Starting a drag already marks the widths as custom, before any move.
    columns.BeginColumnDrag(0, 240, 840);
    EXPECT_TRUE(columns.IsDragging());
    EXPECT_TRUE(columns.customColumnWidths);
    columns.DragColumn(300, 840);
    columns.EndColumnDrag();
    EXPECT_FALSE(columns.IsDragging());
    // The name column becomes 300, and the path absorbs the difference: 840 - 300 - 332 = 208. At
    // 1000 the path is 368, and at 600 it is floored to 140.
    EXPECT_EQ(columns.GetColumnWidths(840), (ColumnWidths{300, 208, 96, 158, 78}));
    EXPECT_EQ(columns.GetColumnWidths(1000), (ColumnWidths{300, 368, 96, 158, 78}));
    EXPECT_EQ(columns.GetColumnWidths(600), (ColumnWidths{300, 140, 96, 158, 78}));

    // A second drag starts from the widths of the current header.
    columns.BeginColumnDrag(3, 1000, 1000);
    columns.DragColumn(990, 1000);
    EXPECT_EQ(columns.GetColumnWidths(1000), (ColumnWidths{300, 368, 96, 148, 88}));
    EXPECT_EQ(columns.GetColumnWidths(1100), (ColumnWidths{300, 468, 96, 148, 88}));
}

TEST(ColumnWidthsTest, DragStopsAtTheMinimums) {
    struct Case {
        int splitter;
        float startX;
        float x;
        ColumnWidths widths;
    };
    // A splitter trades width between its two neighbours, except splitter 0, whose other side is
    // the path column. Minimums: name 120, path 140, size 70, modified 110, type 60. For example,
    // splitter 2 dragged far left leaves size at 70 and modified at 158 + 26 = 184.
    const Case cases[] = {
        {2, 604, -5000, {240, 268, 70, 184, 78}}, // size stops at 70
        {2, 604, 5000, {240, 268, 144, 110, 78}}, // modified stops at 110
        {0, 240, -5000, {120, 388, 96, 158, 78}}, // name stops at 120
        {0, 240, 5000, {368, 140, 96, 158, 78}},  // path stops at 140
        {3, 762, 5000, {240, 268, 96, 176, 60}},  // type stops at 60
        {1, 508, 530, {240, 290, 74, 158, 78}},   // free move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "splitter " << c.splitter << " to " << c.x);
        ColumnSizing columns;
        columns.BeginColumnDrag(c.splitter, c.startX, 840);
        columns.DragColumn(c.startX + 1, 840);
        columns.DragColumn(c.x, 840); // each move starts again from the press
        EXPECT_EQ(columns.GetColumnWidths(840), c.widths);
    }
}

TEST(ColumnWidthsTest, MovesWithoutADragChangeNothing) {
    ColumnSizing columns;
    // A move with no drag started is ignored.
    columns.DragColumn(500, 840);
    // Index 4 is the type column's right edge, so no drag begins and the widths stay the defaults.
    columns.BeginColumnDrag(4, 840, 840); // the type column's edge is no splitter
    columns.DragColumn(500, 840);
    EXPECT_FALSE(columns.customColumnWidths);
    EXPECT_EQ(columns.GetColumnWidths(840), (ColumnWidths{240, 268, 96, 158, 78}));
}

TEST_F(ViewGeometry, SplitterHitZonesAndCursor) {
    const ViewLayout l = Layout(1200, 770, true); // header 0..840, edges 240, 508, 604, 762, 840
    ColumnSizing columns;
    struct Case {
        float x;
        float y;
        int splitter;
    };
    // A splitter hits within 5 units either side of its edge, inclusive, and only for y in
    // 166..204. The type column's right edge at 840 is no splitter.
    const Case cases[] = {
        {245, 180, 0},     {235, 180, 0},  {245.5f, 180, -1}, {234.5f, 180, -1}, {503, 166, 1},
        {609, 203.9f, 2},  {757, 190, 3},  {767.5f, 190, -1}, {836, 190, -1}, // type edge
        {240, 165.9f, -1}, {240, 204, -1}, {240, 300, -1},                    // outside the header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(HitTestSplitter({c.x, c.y}, l, columns), c.splitter);
        EXPECT_EQ(ViewCursor({c.x, c.y}, l, columns),
                  c.splitter >= 0 ? duic::CursorId::SizeWE : duic::CursorId::Arrow);
    }
    // Splitters follow custom widths; the cursor stays a resize arrow through the whole drag.
    columns.BeginColumnDrag(0, 240, 840);
    columns.DragColumn(300, 840);
    EXPECT_EQ(HitTestSplitter({300, 180}, l, columns), 0);
    EXPECT_EQ(ViewCursor({100, 400}, l, columns), duic::CursorId::SizeWE);
    columns.EndColumnDrag();
    EXPECT_EQ(ViewCursor({100, 400}, l, columns), duic::CursorId::Arrow);
}

TEST_F(ViewGeometry, HoverTooltipOnlyForTruncatedCells) {
    const ViewLayout l = Layout(1200, 770, true);
    const ColumnWidths widths = ColumnSizing{}.GetColumnWidths(l.header.Width());
    // Name zone 48..232 (184 wide), folder zone 254..494 (240 wide).
    const std::u16string name23(23, u'a');     // 177.1
    const std::u16string name24(24, u'a');     // 184.8
    const std::u16string cjk13(13, u'\u6587'); // 182
    const std::u16string cjk14(14, u'\u6587'); // 196
    const std::u16string folder36(36, u'f');   // 237.6
    const std::u16string folder37(37, u'f');   // 244.2
    struct Case {
        float x;
        float y;
        float scroll;
        std::u16string text;
        HoverCell cell;
        bool shows;
    };
    // A point counts only when it lies in a zone and on a row below the visible count. For
    // example, y 500 with scroll 100 gives (296 + 100) / 40 = 9.9, which is row 9, while y 630
    // gives row 10, past the 10 visible rows.
    const Case cases[] = {
        {100, 220, 0, name23, HoverCell::Name, false},
        {100, 220, 0, name24, HoverCell::Name, true},
        {48, 220, 0, cjk13, HoverCell::Name, false},
        {231.9f, 220, 0, cjk14, HoverCell::Name, true},
        {232, 220, 0, name24, HoverCell::None, false}, // the 8 right of the zone
        {239, 220, 0, name24, HoverCell::None, false},
        {47.9f, 220, 0, name24, HoverCell::None, false},
        {254, 220, 0, folder36, HoverCell::Folder, false},
        {493.9f, 220, 0, folder37, HoverCell::Folder, true},
        {494, 220, 0, folder37, HoverCell::None, false},
        {100, 190, 0, name24, HoverCell::None, false},  // header
        {100, 630, 0, name24, HoverCell::None, false},  // below the last row
        {100, 500, 100, name24, HoverCell::Name, true}, // row 9 after scrolling
        {900, 220, 0, name24, HoverCell::None, false},  // preview pane
    };
    const int visibleCount = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " scroll " << c.scroll);
        const HoverCellHit hit = HitTestHoverCell({c.x, c.y}, l, widths, c.scroll, visibleCount);
        EXPECT_EQ(hit.cell, c.cell);
        if (hit.cell != HoverCell::None) {
            // The hit's position uses the same row formula as RowAtY.
            EXPECT_EQ(hit.position, static_cast<int>((c.y - 204 + c.scroll) / 40));
        }
        // CellTooltip returns an empty string for a miss or for text that fits.
        EXPECT_EQ(CellTooltip(hit, c.text), c.shows ? c.text : u"");
    }
}

// The drive list's bands, as its painter draws them and its handlers read them: the top
// margin counts as the first item, each item's band maps back to it, nothing past the last.
TEST(DriveListGeometry, ItemBandsMatchThePainter) {
    const RectF search{100, 50, 600, 86};
    constexpr int kDrives = 3;
    // The list sits 18 right of the search rectangle and 6 below it. It has one item per drive
    // plus the "all drives" item 0, with a margin above and below.
    const RectF list = drive_list::ListRect(search, kDrives);
    EXPECT_EQ(list.left, 118);
    EXPECT_EQ(list.top, 92);
    EXPECT_EQ(list.Width(), drive_list::kWidth);
    EXPECT_EQ(list.Height(), 4 * drive_list::kItemHeight + 2 * drive_list::kMargin);
    // k runs through kDrives inclusive, because item 0 is the "all drives" entry ahead of the
    // drives.
    for (int k = 0; k <= kDrives; ++k) {
        const RectF item = drive_list::ItemRect(list, k);
        EXPECT_EQ(drive_list::ItemAt(item.top, list, kDrives), k) << k;
        EXPECT_EQ(drive_list::ItemAt(item.bottom - 0.5f, list, kDrives), k) << k;
    }
    const struct {
        float y;
        int item;
    } cases[] = {
        {list.top, 0},                                 // the top margin
        {list.bottom - 0.5f, -1},                      // the bottom margin, past the last item
        {list.bottom + 40, -1},                        // below the list
        {list.top - drive_list::kItemHeight - 10, -1}, // well above it
    };
    for (const auto& c : cases) EXPECT_EQ(drive_list::ItemAt(c.y, list, kDrives), c.item) << c.y;
}
