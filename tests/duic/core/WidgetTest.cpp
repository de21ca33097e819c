/*
 * Tests for the widget base class: attribute parsing, hit testing and coordinate mapping,
 * painting, tree search and relayout, repaint requests sent to a host, and what destroying a
 * widget does to focus and animations. Each tree is built from Probe widgets, which write their
 * events to a shared log, and the tests compare that log or a RecordingCanvas call list with an
 * expected list. The destruction tests read the host's focus and the global animation scheduler
 * after a widget is erased from its parent's children.
 */
#include "Probe.h"

#include "duic/core/Animation.h"
#include "duic/core/Theme.h"
#include "duic/core/WidgetHost.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using duic::PointF;
using duic::RectF;
using duic::Widget;
using test_tree::Probe;
using testing_support::RecordingCanvas;
using Lines = std::vector<std::string>;

// One table row: attributes applied in order, then the bounds, visibility and dock value expected
// afterwards; the defaults match a freshly built Widget.
struct AttrCase {
    std::vector<std::pair<std::string, std::string>> attrs;
    RectF bounds;
    bool visible = true;
    int dock = 0;
};

TEST(WidgetAttributes, GeometryVisibilityAndDock) {
    // Rect cases: "10,20,30" fills x, y and width, and the missing height stays 0, giving {10, 20,
    // 40, 20}; a fifth number is ignored. Setting x or width in either order gives the same box,
    // so width keeps the left edge. In the last geometry case the negative width puts the right
    // edge at 16777216 - 16777216 = 0.
    const AttrCase cases[] = {
        {{{"rect", "10,20,30"}}, {10, 20, 40, 20}},
        {{{"rect", "1,2,3,4,5"}}, {1, 2, 4, 6}},
        {{{"rect", ""}}, {0, 0, 0, 0}},
        {{{"x", "5"}, {"width", "50"}}, {5, 0, 55, 0}},
        {{{"width", "50"}, {"x", "5"}}, {5, 0, 55, 0}},
        {{{"height", "8"}, {"y", "2.5"}}, {0, 2.5f, 0, 10.5f}},
        {{{"y", "abc"}, {"height", "12px"}}, {0, 0, 0, 12}},
        // Numbers no layout can use leave the geometry as it was.
        {{{"x", "5"}, {"width", "50"}, {"width", "1e39"}, {"x", "nan"}}, {5, 0, 55, 0}},
        {{{"height", "8"}, {"y", "-inf"}, {"height", "1e38"}}, {0, 0, 0, 8}},
        {{{"rect", "1,2,3,4"}, {"rect", "1,2,inf,4"}, {"rect", "3e7"}}, {1, 2, 4, 6}},
        {{{"x", "16777216"}, {"width", "-16777216"}}, {16777216, 0, 0, 0}},
        {{{"visible", "true"}}, {}, true},
        {{{"visible", "1"}}, {}, true},
        {{{"visible", "True"}}, {}, false},
        {{{"visible", "yes"}}, {}, false},
        {{{"visible", "0"}}, {}, false},
        {{{"dock", "top"}}, {}, true, 1},
        {{{"dock", "bottom"}}, {}, true, 2},
        {{{"dock", "left"}}, {}, true, 3},
        {{{"dock", "right"}}, {}, true, 4},
        {{{"dock", "fill"}}, {}, true, 5},
        {{{"dock", "center"}}, {}, true, 0},
        {{{"dock", "Fill"}}, {}, true, 0},
    };
    // Every name is known, so SetAttribute must return true even when it refuses the value; the
    // joined text labels any failure.
    for (const AttrCase& c : cases) {
        Widget w;
        std::string what;
        for (const auto& [n, v] : c.attrs) {
            EXPECT_TRUE(w.SetAttribute(n, v)) << n;
            what += n + "=" + v + " ";
        }
        EXPECT_EQ(w.bounds, c.bounds) << what;
        EXPECT_EQ(w.visible, c.visible) << what;
        EXPECT_EQ(w.dock, c.dock) << what;
    }
}

// Parses names, text, a UTF-8 tooltip into UTF-16, colours and margins, and shows that attribute
// names are matched case-sensitively.
TEST(WidgetAttributes, TextColoursMarginsAndUnknownNames) {
    Widget w;
    for (auto [n, v] : std::initializer_list<std::pair<const char*, const char*>>{{"name", "Main"},
                                                                                  {"bind", "b.c"},
                                                                                  {"weight", "2.5"},
                                                                                  {"tooltip", "h\xC3\xA9llo"},
                                                                                  {"background", "#102030"},
                                                                                  {"borderLess", "1"},
                                                                                  {"marginTop", "1"},
                                                                                  {"marginBottom", "2"},
                                                                                  {"marginLeft", "3"},
                                                                                  {"marginRight", "4"}})
        EXPECT_TRUE(w.SetAttribute(n, v)) << n;
    EXPECT_EQ(w.name, "Main");
    EXPECT_EQ(w.bind, "b.c");
    EXPECT_EQ(w.weight, 2.5f);
    EXPECT_EQ(w.tooltip, u"h\u00e9llo");
    EXPECT_EQ(w.background, duic::Color::Hex(0x102030));
    EXPECT_TRUE(w.borderLess);
    // Packs the four margins into one number: 1 + 2*10 + 3*100 + 4*1000 = 4321, so any margin that
    // is wrong or swapped changes it.
    EXPECT_EQ(w.marginTop + w.marginBottom * 10 + w.marginLeft * 100 + w.marginRight * 1000, 4321.0f);
    EXPECT_FALSE(w.hasDarkBackground);
    // 1e39 does not fit in a float; the name is still recognised, but the old values must stay.
    for (const char* name : {"weight", "marginTop", "marginBottom", "marginLeft", "marginRight"})
        EXPECT_TRUE(w.SetAttribute(name, "1e39")) << name; // known, but refused
    EXPECT_EQ(w.weight, 2.5f);
    EXPECT_EQ(w.marginTop + w.marginBottom * 10 + w.marginLeft * 100 + w.marginRight * 1000, 4321.0f);

    const Widget before;
    // Unknown or wrongly cased names return false and change nothing.
    EXPECT_FALSE(w.SetAttribute("Name", "x"));
    EXPECT_FALSE(w.SetAttribute("opacity", "0.5"));
    EXPECT_EQ(w.name, "Main");
    EXPECT_EQ(w.opacity, 1.0f);

    // The dark background applies only while the palette is dark.
    EXPECT_TRUE(w.SetAttribute("darkBackground", "#405060"));
    // Setting darkBackground also sets this flag; GetBackgroundColor uses the dark colour only
    // while the dark palette is active.
    EXPECT_TRUE(w.hasDarkBackground);
    EXPECT_EQ(w.GetBackgroundColor(), duic::Color::Hex(0x102030));
    duic::ThemePalette saved = duic::GetTheme(), dark;
    duic::DarkThemePalette(dark);
    duic::SetThemePalette(dark);
    EXPECT_EQ(w.GetBackgroundColor(), duic::Color::Hex(0x405060));
    Widget plain;
    plain.background = duic::Color::Hex(0x111111);
    EXPECT_EQ(plain.GetBackgroundColor(), duic::Color::Hex(0x111111));
    // The palette is global, so it is restored for the tests that follow.
    duic::SetThemePalette(saved);
}

class WidgetTree : public testing::Test {
protected:
    Lines log;
    std::unique_ptr<Probe> root = std::make_unique<Probe>(&log, "root", RectF{0, 0, 200, 200});

    // Returns the name of the widget hit at p, and optionally the point in that widget's own
    // coordinates.
    std::string HitName(PointF p, PointF* localOut = nullptr) {
        PointF local{-1, -1};
        Widget* hit = root->HitTest(p, local);
        if (localOut) *localOut = local;
        // Dereferenced without a check; every case here expects at least the root to answer, even
        // outside its bounds.
        return hit->name;
    }
};

// Later siblings win where they overlap. Right and bottom edges are exclusive. Hidden widgets are
// skipped even when they come later.
TEST_F(WidgetTree, HitTestEdgesOverlapScrollAndVisibility) {
    Probe* a = root->Add("a", {0, 0, 100, 100});
    root->Add("b", {50, 50, 150, 150}); // later: wins where they overlap
    Probe* hidden = root->Add("hidden", {0, 0, 20, 20});
    hidden->visible = false;
    PointF local;
    EXPECT_EQ(HitName({0, 0}, &local), "a");
    EXPECT_EQ(local, (PointF{0, 0}));
    EXPECT_EQ(HitName({99.5f, 10}), "a");
    EXPECT_EQ(HitName({100, 10}), "root"); // right edge is open
    EXPECT_EQ(HitName({10, 100}), "root"); // bottom edge is open
    EXPECT_EQ(HitName({60, 60}, &local), "b");
    EXPECT_EQ(local, (PointF{10, 10}));
    EXPECT_EQ(HitName({170, 5}, &local), "root");
    EXPECT_EQ(local, (PointF{170, 5}));
    // Outside the root itself the root still answers.
    EXPECT_EQ(HitName({-5, 500}), "root");

    // A scrolled container: the child at top 60 sits at y 10 on screen.
    a->scroll = {0, -50};
    // With the parent scrolled by -50, the row's top of 60 shows at window y 10, so window (5, 10)
    // maps to local (5, 0).
    Probe* row = a->Add("row", {0, 60, 100, 80});
    EXPECT_EQ(HitName({5, 10}, &local), "row");
    EXPECT_EQ(local, (PointF{5, 0}));
    EXPECT_EQ(Widget::LocalToWindow(row, {5, 0}), (PointF{5, 10}));
    EXPECT_EQ(Widget::WindowToLocal(row, {5, 10}), (PointF{5, 0}));
    // The container's own point is not shifted by its own offset.
    EXPECT_EQ(HitName({5, 40}, &local), "a");
    // The container's scroll shifts only its children, so its own local point equals the window
    // point here.
    EXPECT_EQ(local, (PointF{5, 40}));
    EXPECT_EQ(Widget::LocalToWindow(nullptr, {3, 4}), (PointF{3, 4}));
}

// The expected call list traces the painting: background rect, own paint, then a clip to the child
// area, a translate by the scroll offset, and for each child a translate to its origin and a clip
// to its size; the widget's overlay comes after its children.
TEST_F(WidgetTree, PaintOrderClipsScrollCullingAndLayers) {
    root->background = duic::Color::Hex(0x102030);
    Probe* panel = root->Add("panel", {10, 20, 110, 120});
    panel->scroll = {0, -30};
    // The panel clips its children to 0..100 after the scroll of 30 is applied, i.e. to child y
    // 30..130 in child coordinates.
    panel->Add("above", {0, 0, 100, 30}); // scrolled out: bottom 30 <= clip top 30
    panel->Add("faded", {0, 30, 100, 60})->opacity = 0.5f;
    // Opacity 0.5 opens a layer with alpha 127, while 0.9995 paints with no layer at all.
    panel->Add("solid", {0, 60, 100, 90})->opacity = 0.9995f;
    panel->Add("hidden", {0, 60, 100, 90})->visible = false;
    panel->Add("below", {0, 130, 100, 150}); // top 130 >= clip bottom 130
    root->Add("gone", {0, 0, 10, 10})->visible = false;

    RecordingCanvas canvas;
    root->PaintTree(canvas);
    const Lines expected = {
        "Rect 0 0 200 200 #ff102030",
        "root paint",
        "Save",
        "Clip 0 0 200 200",
        "Save",
        "Save",
        "Translate 10 20",
        "Clip 0 0 100 100",
        "panel paint",
        "Save",
        "Clip 0 0 100 100",
        "Save",
        "Translate 0 -30",
        "Save",
        "Translate 0 30",
        "Clip 0 0 100 30",
        "Layer 127",
        "faded paint",
        "faded overlay",
        "Restore 6",
        "Save",
        "Translate 0 60",
        "Clip 0 0 100 30",
        "solid paint",
        "solid overlay",
        "Restore 6",
        "Restore 5",
        "panel overlay",
        "Restore 4",
        "Restore 3",
        "Restore 2",
        "root overlay",
        "Restore 1",
    };
    EXPECT_EQ(canvas.calls, expected);
    // Every Save has a matching Restore, so the canvas ends at depth 1.
    EXPECT_EQ(canvas.Depth(), 1);

    RecordingCanvas none;
    // A hidden root paints nothing, not even its background.
    root->visible = false;
    root->PaintTree(none);
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(WidgetTree, FindCollectFocusableAndRelayoutOrder) {
    // Logs the name of each widget whose Layout runs, to show the order RelayoutTree calls them
    // in.
    struct Laid : Probe {
        using Probe::Probe;
        void Layout() override { order->push_back(name); }
        Lines* order = nullptr;
    };
    Lines order;
    auto add = [&](Widget* parent, const char* tag, bool focusable) {
        auto w = std::make_unique<Laid>(&log, tag, RectF{});
        w->order = &order;
        w->focusable = focusable;
        // AddChild returns the widget it adopted, which was created as a Laid, so the downcast
        // holds.
        return static_cast<Laid*>(parent->AddChild(std::move(w)));
    };
    Laid top(&log, "top", {});
    top.order = &order;
    Laid* panel = add(&top, "panel", false);
    add(panel, "edit1", true);
    Laid* hiddenPanel = add(&top, "hiddenPanel", true);
    hiddenPanel->visible = false;
    add(hiddenPanel, "edit2", true);
    add(&top, "edit3", true)->visible = true;
    add(&top, "dup", false);
    add(panel, "dup", false)->bind = "first";

    std::vector<Widget*> focus;
    top.CollectFocusable(focus);
    Lines names;
    for (Widget* w : focus) names.push_back(w->name);
    // Only visible, focusable widgets are collected, depth first; the hidden panel and its
    // focusable child are left out entirely.
    EXPECT_EQ(names, (Lines{"edit1", "edit3"}));

    EXPECT_EQ(top.FindByName("edit2")->name, "edit2"); // hidden widgets are found
    // The search goes depth first, so panel's "dup" is found before the later sibling "dup" under
    // top; names are case-sensitive.
    EXPECT_EQ(top.FindByName("dup")->bind, "first");   // depth first
    EXPECT_EQ(top.FindByName("top"), &top);
    EXPECT_EQ(top.FindByName("Edit1"), nullptr);

    top.RelayoutTree();
    // Parent before children, with hidden widgets included.
    EXPECT_EQ(order, (Lines{"top", "panel", "edit1", "dup", "hiddenPanel", "edit2", "edit3", "dup"}));
}

// Records the rectangles a widget asks the host to repaint.
class SinkStub : public duic::IWidgetHostSink {
public:
    void RequestRepaint() override { ++repaints; }
    void InvalidateRect(const RectF& r) override { rects.push_back(r); }
    void OnWidgetRemoved(Widget* w) override { removed.push_back(w->name); }
    // Scale 1 keeps invalidated rectangles in logical units.
    float GetScale() override { return 1; }
    int repaints = 0;
    std::vector<RectF> rects;
    Lines removed;
};

TEST_F(WidgetTree, InvalidateAndHostPropagation) {
    Probe* panel = root->Add("panel", {10, 10, 110, 110});
    panel->scroll = {0, -20};
    Probe* child = panel->Add("child", {5, 40, 25, 50});
    child->Invalidate(); // no host yet: nothing to call, nothing breaks

    SinkStub sink;
    root->SetHostRecursive(&sink);
    EXPECT_EQ(child->host, &sink);
    child->Invalidate();
    ASSERT_EQ(sink.rects.size(), 1u);
    // The child maps to window {15, 30, 35, 40}: panel origin 10,10 plus scroll -20. The rectangle
    // sent to the sink is that box grown by 2 on every side.
    EXPECT_EQ(sink.rects[0], (RectF{13, 28, 37, 42}));

    // A subtree added later takes the host over.
    auto sub = std::make_unique<Probe>(&log, "sub", RectF{});
    sub->Add("leaf", {});
    // Adding a subtree sets its parent link and hands the host down to every descendant.
    Widget* leaf = root->AddChild(std::move(sub))->children[0].get();
    EXPECT_EQ(leaf->host, &sink);
    EXPECT_EQ(leaf->parent->parent, root.get());

    // Destruction reports the widget before its children.
    root.reset();
    // Removal is reported in pre-order: each widget is reported before its children.
    EXPECT_EQ(sink.removed, (Lines{"root", "panel", "child", "sub", "leaf"}));
}

// The host takes ownership of the tree, so the fixture's root pointer is empty from here on.
TEST_F(WidgetTree, DestroyingAFocusedWidgetLeavesNoDanglingFocus) {
    Probe* edit = root->Add("edit", {0, 0, 50, 20});
    edit->focusable = true;
    duic::WidgetHost host(std::move(root));
    host.SetFocus(edit);
    ASSERT_EQ(host.focused(), edit);
    log.clear();
    // Destroying the children destroys the edit, and the host must clear its focus pointer.
    host.root()->children.clear();
    EXPECT_EQ(host.focused(), nullptr);
    // The subclass is gone by then; only the base OnFocusOut runs.
    EXPECT_TRUE(log.empty());
}

TEST_F(WidgetTree, DestroyedWidgetCancelsItsAnimations) {
    auto& sched = duic::AnimationScheduler::Instance();
    Probe* a = root->Add("a", {});
    Probe* b = root->Add("b", {});
    int updatesA = 0, updatesB = 0;
    // The callback for a writes through a; it must never run after a is destroyed.
    sched.Animate(a, 100, [&, a](float) { ++updatesA, a->opacity = 0.5f; });
    sched.Animate(b, 100, [&](float) { ++updatesB; });
    root->children.erase(root->children.begin());
    // a's animation was cancelled with it; b, 16 of its 100 units in, runs once and keeps the
    // scheduler busy.
    EXPECT_TRUE(sched.Tick(16));
    EXPECT_EQ(updatesA, 0);
    EXPECT_EQ(updatesB, 1);
    root.reset();
    // Destroying the root destroys b too, which removes the last animation.
    EXPECT_FALSE(sched.HasAnimations());
}

} // namespace
