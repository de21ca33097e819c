/*
 * Checks how the container widgets lay out, paint and route input for their children. Most tests
 * build a container with AddBox children, set its bounds and attributes, call Layout or Paint, and
 * compare child bounds or the entries a RecordingCanvas captured. Child bounds are in the
 * container's own coordinates, so a panel at {5,5,105,55} fills its child to {0,0,100,50}. Colour
 * checks run inside a PaletteScope so GetTheme answers for the chosen light or dark palette. The
 * scroll view and splitter tests drive mouse and wheel events in sequence, because each step
 * depends on the drag state and offset the previous step left.
 */
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxDockPanel.h"
#include "duic/widgets/FxGroupBox.h"
#include "duic/widgets/FxPanel.h"
#include "duic/widgets/FxScrollView.h"
#include "duic/widgets/FxSplitter.h"
#include "duic/widgets/LinearLayout.h"
#include "tests/duic/widgets/WidgetKit.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace duic {

namespace {

using namespace widget_kit;

// Builds a plain child with the given bounds and weight and moves ownership into parent. The
// returned pointer stays valid only while parent holds the child.
Widget* AddBox(Widget& parent, RectF bounds, float weight = 0) {
    auto child = std::make_unique<Widget>();
    child->bounds = bounds;
    child->weight = weight;
    return parent.AddChild(std::move(child));
}

// FxPanel stretches a child only when it is the one visible child. Hiding it, or adding a second
// one, leaves every child's bounds as they were set.
TEST(Panel, OneVisibleChildFillsIt) {
    FxPanel panel;
    panel.bounds = {5, 5, 105, 55};
    Widget* only = AddBox(panel, {1, 2, 3, 4});
    panel.Layout();
    EXPECT_EQ(only->bounds, (RectF{0, 0, 100, 50}));

    only->bounds = {1, 2, 3, 4};
    only->visible = false;
    panel.Layout();
    EXPECT_EQ(only->bounds, (RectF{1, 2, 3, 4}));

    only->visible = true;
    Widget* second = AddBox(panel, {7, 7, 8, 8});
    panel.Layout();
    // With two visible children neither one is stretched, including the one that filled the panel
    // before.
    EXPECT_EQ(only->bounds, (RectF{1, 2, 3, 4}));
    EXPECT_EQ(second->bounds, (RectF{7, 7, 8, 8}));
}

// Fill precedence: an explicit background beats bgToken, and bgToken beats the empty default
// Color{}. Under the dark palette, darkBackground takes the place of background. An unknown token
// name such as nope resolves to Color{}.
TEST(Panel, ColoursFollowThePaletteAndTheirPrecedence) {
    const Color red = Color::Hex(0xFF0000), blue = Color::Hex(0x0000FF);
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        FxPanel panel;
        EXPECT_EQ(panel.FillColor(), Color{});
        panel.SetAttribute("bgToken", "accent");
        panel.SetAttribute("borderToken", "nope");
        EXPECT_EQ(panel.FillColor(), GetTheme().accent);
        EXPECT_EQ(panel.BorderColor(), Color{});
        panel.SetAttribute("background", "#FF0000");
        panel.SetAttribute("darkBackground", "#0000FF");
        panel.SetAttribute("border", "#0000FF");
        EXPECT_EQ(panel.FillColor(), dark ? blue : red);
        EXPECT_EQ(panel.BorderColor(), blue);
        EXPECT_EQ(panel.GetBackgroundColor(), Color{}); // the base keys stay clear
    }
}

// With bounds at the origin the fill covers {0,0,100,40}. The width-1 border stroke sits half a
// unit in. bottomLine draws a horizontal line at 40 - 0.5 = 39.5 in the theme colour its token
// names.
TEST(Panel, PaintsFillBorderAndEdgeLines) {
    PaletteScope palette(false);
    FxPanel panel;
    panel.bounds = {0, 0, 100, 40};
    for (auto [n, v] : {std::pair{"background", "#102030"},
                        {"border", "#405060"},
                        {"round", "6"},
                        {"bottomLine", "border"},
                        {"topLine", "nope"}})
        EXPECT_TRUE(panel.SetAttribute(n, v)) << n;
    RecordingCanvas canvas;
    panel.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 3u); // the unknown token draws nothing
    EXPECT_EQ(canvas.drawn[0].rect, (RectF{0, 0, 100, 40}));
    EXPECT_EQ(canvas.drawn[0].color, Color::Hex(0x102030));
    EXPECT_EQ(canvas.drawn[1].rect, (RectF{0.5f, 0.5f, 99.5f, 39.5f}));
    EXPECT_EQ(canvas.drawn[1].strokeWidth, 1);
    EXPECT_EQ(canvas.drawn[2].rect, (RectF{0, 39.5f, 100, 39.5f}));
    EXPECT_EQ(canvas.drawn[2].color, GetTheme().border);
}

// Vertical trace: padding 10 leaves 10..90, and the fixed child takes 20 (10..30) followed by a 5
// gap. Of the 55 left, the gap between the weighted pair takes 5. The remaining 50 splits 1:3 into
// 12.5 (35..47.5) and 37.5 (52.5..90). The hidden child takes no room and no gap, and keeps its
// bounds.
TEST(LinearLayout, WeightsShareTheFreeSpaceAfterPaddingGapsAndFixedChildren) {
    LinearLayout box(LinearLayout::kVertical);
    box.bounds = {0, 0, 200, 100};
    box.SetAttribute("padding", "10");
    box.SetAttribute("spacing", "5");
    Widget* fixed = AddBox(box, {0, 0, 50, 20});
    Widget* one = AddBox(box, {}, 1);
    Widget* three = AddBox(box, {}, 3);
    Widget* hidden = AddBox(box, {1, 1, 2, 2});
    hidden->visible = false;
    box.Layout();
    EXPECT_EQ(fixed->bounds, (RectF{10, 10, 190, 30}));
    EXPECT_EQ(one->bounds, (RectF{10, 35, 190, 47.5f}));
    EXPECT_EQ(three->bounds, (RectF{10, 52.5f, 190, 90}));
    EXPECT_EQ(hidden->bounds, (RectF{1, 1, 2, 2}));

    // Margins: the main-axis pair takes room, the cross-axis pair narrows the child.
    LinearLayout row(LinearLayout::kHorizontal);
    row.bounds = {0, 0, 100, 30};
    Widget* a = AddBox(row, {0, 0, 20, 10});
    a->marginLeft = 5;
    a->marginRight = 3;
    a->marginTop = 2;
    a->marginBottom = 4;
    Widget* b = AddBox(row, {}, 1);
    row.Layout();
    // a keeps its width of 20 after marginLeft 5, giving 5..25. On the cross axis it is stretched
    // to 30 - 2 - 4, giving 2..26. b starts after marginRight 3, at 28, and takes the rest.
    EXPECT_EQ(a->bounds, (RectF{5, 2, 25, 26}));
    EXPECT_EQ(b->bounds, (RectF{28, 0, 100, 30}));

    // Fixed children that need more than there is overflow; weighted ones shrink to 0.
    LinearLayout tight(LinearLayout::kVertical);
    // big needs 50 of the 30 available, so it keeps its size past the bottom. The weighted child
    // gets zero height, starting at 50.
    tight.bounds = {0, 0, 10, 30};
    Widget* big = AddBox(tight, {0, 0, 10, 50});
    Widget* squeezed = AddBox(tight, {}, 1);
    tight.Layout();
    EXPECT_EQ(big->bounds.bottom, 50);
    EXPECT_EQ(squeezed->bounds, (RectF{0, 50, 10, 50}));
}

// alignItems is matched case-sensitively, so Center is not recognised and the leaf is stretched
// over the 180 inner width. center gives 10 + (180 - 50) / 2 = 75, and end gives 190 - 50 = 140.
// The nested layout and the weighted child fill all 180 whatever the value.
TEST(LinearLayout, AlignItemsMovesOnlyLeavesWithoutWeight) {
    const struct {
        const char* align;
        float left, width;
    } cases[] = {{"center", 75, 50}, {"start", 10, 50}, {"end", 140, 50}, {"Center", 10, 180}};
    for (const auto& c : cases) {
        LinearLayout box(LinearLayout::kVertical);
        box.bounds = {0, 0, 200, 300};
        box.SetAttribute("padding", "10");
        box.SetAttribute("alignItems", c.align);
        Widget* leaf = AddBox(box, {0, 0, 50, 20});
        Widget* nested = box.AddChild(std::make_unique<LinearLayout>(LinearLayout::kHorizontal));
        AddBox(*nested, {0, 0, 10, 10});
        nested->bounds = {0, 0, 30, 20};
        Widget* weighted = AddBox(box, {0, 0, 30, 0}, 1);
        box.Layout();
        EXPECT_EQ(leaf->bounds.left, c.left) << c.align;
        EXPECT_EQ(leaf->bounds.Width(), c.width) << c.align;
        EXPECT_EQ(nested->bounds.Width(), 180) << c.align;
        EXPECT_EQ(weighted->bounds.Width(), 180) << c.align;
    }
}

// Only the exact lowercase horizontal selects kHorizontal. Any other value, Horizontal included,
// sets kVertical.
TEST(LinearLayout, OrientationIsVerticalUnlessHorizontal) {
    LinearLayout box(LinearLayout::kHorizontal);
    box.SetAttribute("orientation", "vertical");
    EXPECT_EQ(box.orientation, LinearLayout::kVertical);
    box.SetAttribute("orientation", "Horizontal");
    EXPECT_EQ(box.orientation, LinearLayout::kVertical);
    box.SetAttribute("orientation", "horizontal");
    EXPECT_EQ(box.orientation, LinearLayout::kHorizontal);
}

// Sides take their strips in child order from the room still free: top takes 40 of the full width,
// and left takes 100 over 40..300. bottom takes 30 to the right of left, and right takes 50
// between top and bottom. fill gets the rest, 100..350 by 40..270. center is not a side, so that
// child is untouched.
TEST(DockPanel, SidesInChildOrderThenFill) {
    FxDockPanel dock;
    dock.bounds = {0, 0, 400, 300};
    auto docked = [&](const char* side, RectF r) {
        Widget* w = AddBox(dock, r);
        w->SetAttribute("dock", side);
        return w;
    };
    Widget* fill = docked("fill", {});
    Widget* top = docked("top", {0, 0, 10, 40});
    Widget* left = docked("left", {0, 0, 100, 10});
    Widget* bottom = docked("bottom", {0, 0, 10, 30});
    Widget* right = docked("right", {0, 0, 50, 10});
    Widget* none = docked("center", {3, 3, 4, 4});
    // Hidden side children are skipped; placed, this 1000-tall top strip would take the whole
    // height.
    Widget* hiddenTop = docked("top", {0, 0, 10, 1000});
    hiddenTop->visible = false;
    fill->visible = false; // a hidden fill child is placed all the same
    dock.Layout();
    EXPECT_EQ(top->bounds, (RectF{0, 0, 400, 40}));
    EXPECT_EQ(left->bounds, (RectF{0, 40, 100, 300}));
    EXPECT_EQ(bottom->bounds, (RectF{100, 270, 400, 300}));
    EXPECT_EQ(right->bounds, (RectF{350, 40, 400, 270}));
    EXPECT_EQ(fill->bounds, (RectF{100, 40, 350, 270}));
    EXPECT_EQ(none->bounds, (RectF{3, 3, 4, 4}));
}

// A 200 by 300 scroll view over one 150-wide child whose bottom sets the content height. The
// Layout in the constructor measures it before any test step.
struct ScrollFixture {
    ScrollFixture(float contentBottom) {
        view.bounds = {0, 0, 200, 300};
        child = AddBox(view, {0, 0, 150, contentBottom});
        view.Layout();
    }
    FxScrollView view;
    Widget* child;
};

// One wheel notch of -1 moves the view 40 down. Offsets clamp to 0..contentHeight - 300, so -10
// stops at 500 - 300 = 200 and +20 returns to 0. GetScrollOffset reports the offset negated on y.
TEST(ScrollView, OffsetsStayWithinTheContent) {
    ScrollFixture f(500);
    EXPECT_EQ(f.view.contentHeight, 500);
    EXPECT_TRUE(f.view.OnMouseWheel(-1)); // towards the user
    EXPECT_EQ(f.view.bar.offset, 40);
    EXPECT_EQ(f.view.GetScrollOffset(), (PointF{0, -40}));
    EXPECT_TRUE(f.view.OnMouseWheel(-10));
    EXPECT_EQ(f.view.bar.offset, 200);
    EXPECT_TRUE(f.view.OnMouseWheel(20));
    EXPECT_EQ(f.view.bar.offset, 0);

    // Content that shrinks pulls the offset back at the next layout.
    f.view.bar.offset = 200;
    // Content of 350 allows an offset of at most 50, so the next Layout clamps the stale 200 to
    // 50.
    f.child->bounds.bottom = 350;
    f.view.Layout();
    EXPECT_EQ(f.view.bar.offset, 50);

    // Children below a scrolled view are hit where they are drawn.
    PointF local;
    // With offset 50, view point {10,10} maps to child point {10,60}.
    EXPECT_EQ(f.view.HitTest({10, 10}, local), f.child);
    EXPECT_EQ(local, (PointF{10, 60}));
}

// Content only 0.5 taller than the 300 viewport does not count as overflow. The wheel reports the
// event as unhandled, no bar zone captures x 195, and PaintOverlay draws no bar.
TEST(ScrollView, HalfAUnitMoreIsNotScrollable) {
    ScrollFixture f(300.5f);
    EXPECT_FALSE(f.view.Scrollable());
    EXPECT_FALSE(f.view.OnMouseWheel(-1));
    EXPECT_EQ(f.view.bar.offset, 0);
    f.child->bounds.right = 200;
    PointF local;
    EXPECT_EQ(f.view.HitTest({195, 10}, local), f.child); // no bar zone
    RecordingCanvas canvas;
    f.view.PaintOverlay(canvas);
    EXPECT_TRUE(canvas.drawn.empty());
}

// Thumb length is 300 * 300 / 600 = 150. From x 189 to the right edge, the bar zone takes hits for
// the view itself ahead of any child. Left of it, a point with no child under it also falls to the
// view.
TEST(ScrollView, TheBarZoneDragsTheThumb) {
    ScrollFixture f(600); // thumb 150 of a 300 track
    PointF local;
    EXPECT_EQ(f.view.HitTest({189, 10}, local), &f.view);
    EXPECT_EQ(f.view.HitTest({188.9f, 10}, local), &f.view); // no child there
    f.child->bounds.right = 200;
    EXPECT_EQ(f.view.HitTest({188.9f, 10}, local), f.child);
    EXPECT_EQ(f.view.HitTest({189, 10}, local), &f.view);

    // A press below the thumb centres it under the pointer: thumb top 225 - 75 = 150 of 150.
    f.view.OnMouseDown({195, 225}, MouseButton::Left);
    EXPECT_TRUE(f.view.bar.dragging);
    // Thumb top 150 is the end of its 0..150 travel, so the offset is the full 600 - 300.
    EXPECT_FLOAT_EQ(f.view.bar.offset, 300);
    f.view.OnMouseMove({195, 150}); // thumb top 75: halfway
    EXPECT_FLOAT_EQ(f.view.bar.offset, 150);
    // Any button release ends the drag, so later moves leave the offset alone.
    f.view.OnMouseUp({195, 150}, MouseButton::Right);
    EXPECT_FALSE(f.view.bar.dragging);
    f.view.OnMouseMove({195, 0});
    EXPECT_FLOAT_EQ(f.view.bar.offset, 150);

    // A press on the thumb keeps its hold point; the right button and the content do nothing.
    f.view.OnMouseDown({195, 80}, MouseButton::Left);
    // At offset 150 the thumb spans 75..225, so a press at 80 grabs it 5 below its top and the
    // thumb does not jump.
    EXPECT_FLOAT_EQ(f.view.bar.grab, 5);
    EXPECT_FLOAT_EQ(f.view.bar.offset, 150);
    f.view.OnMouseUp({}, MouseButton::Left);
    f.view.OnMouseDown({195, 290}, MouseButton::Right);
    f.view.OnMouseDown({100, 290}, MouseButton::Left);
    // Neither the right-button press in the bar nor a left press at x 100 over the content starts
    // a drag.
    EXPECT_FALSE(f.view.bar.dragging);
}

// Drag positions are taken in the parent's coordinates along the axis. Local x 2 plus left 98
// gives lastPos 100, and the move to x 5 reports 103 - 100 = 3. The next move changes only y, so
// no delta is reported. Moves before the press or after any button release report nothing.
TEST(Splitter, ReportsMovementsAlongItsAxis) {
    Widget root;
    root.bounds = {0, 0, 500, 500};
    auto* splitter = static_cast<FxSplitter*>(root.AddChild(std::make_unique<FxSplitter>()));
    splitter->bounds = {98, 0, 104, 500};
    std::vector<float> deltas;
    splitter->SetOnDrag([&](float d) { deltas.push_back(d); });
    EXPECT_EQ(splitter->GetCursor({}), CursorId::SizeWE);
    splitter->OnMouseMove({2, 5}); // not dragging
    splitter->OnMouseDown({2, 5}, MouseButton::Left);
    EXPECT_EQ(splitter->lastPos, 100);
    splitter->OnMouseMove({5, 9});
    splitter->OnMouseMove({5, 40});
    EXPECT_EQ(deltas, std::vector<float>{3});
    splitter->OnMouseUp({5, 40}, MouseButton::Right);
    splitter->OnMouseMove({50, 40});
    EXPECT_EQ(deltas, std::vector<float>{3});

    // orient h makes the splitter horizontal, so the cursor becomes SizeNS and deltas follow y,
    // here 1 - 5 = -4.
    splitter->SetAttribute("orient", "h");
    EXPECT_FALSE(splitter->vertical);
    EXPECT_EQ(splitter->GetCursor({}), CursorId::SizeNS);
    splitter->OnMouseDown({2, 5}, MouseButton::Left);
    splitter->OnMouseMove({2, 1});
    EXPECT_EQ(deltas, (std::vector<float>{3, -4}));
}

// Paint draws the background in panel2, or in rowHover once the pointer has entered. It then draws
// three 3 by 3 dots centred on x 3 of the 6-wide bar, with the outer two centred at y 45 and 55.
TEST(Splitter, PaintsHoverAndThreeGripDots) {
    PaletteScope palette(false);
    FxSplitter splitter;
    splitter.bounds = {0, 0, 6, 100};
    RecordingCanvas canvas;
    splitter.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 4u);
    EXPECT_EQ(canvas.drawn[0].color, GetTheme().panel2);
    EXPECT_EQ(canvas.drawn[1].rect, (RectF{1.5f, 43.5f, 4.5f, 46.5f}));
    EXPECT_EQ(canvas.drawn[3].rect, (RectF{1.5f, 53.5f, 4.5f, 56.5f}));
    splitter.OnMouseEnter();
    canvas.drawn.clear();
    splitter.Paint(canvas);
    EXPECT_EQ(canvas.drawn[0].color, GetTheme().rowHover);
}

TEST(GroupBox, TitleSitsInTheFrameLine) {
    PaletteScope palette(false);
    FxGroupBox untitled(nullptr);
    untitled.bounds = {0, 0, 100, 60};
    untitled.SetAttribute("title", "Ignored without a font");
    RecordingCanvas canvas;
    untitled.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].rect, (RectF{0.5f, 0.5f, 99.5f, 59.5f}));

    std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    FxGroupBox titled(device->CreateFont(FontDesc{u"Sans", 12, false, false, false, false}));
    titled.bounds = {0, 0, 100, 60};
    titled.SetAttribute("text", "Group"); // 35 wide on the recording canvas
    titled.SetAttribute("color", "#123456");
    canvas.drawn.clear();
    titled.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 3u);
    EXPECT_EQ(canvas.drawn[0].rect, (RectF{0.5f, 9.5f, 99.5f, 59.5f}));
    EXPECT_EQ(canvas.drawn[1].rect, (RectF{8, 8, 51, 11}));
    EXPECT_EQ(canvas.drawn[1].color, GetTheme().panel);
    EXPECT_EQ(canvas.drawn[2].rect, (RectF{12, 0, 55, 18}));
    EXPECT_EQ(canvas.drawn[2].color, Color::Hex(0x123456));
    EXPECT_EQ(canvas.drawn[2].flags, 0x21u);
}

} // namespace
} // namespace duic
