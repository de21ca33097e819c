/*
 * Tests the shared press rule of clickable widgets: the pure functions that decide whether a
 * release activates, the Clickable base's handling of hover, press, release, focus and keys
 * together with the repaints it asks for, and that every clickable widget kind behaves the same
 * way. RepaintCounter stands as the host sink and counts repaint requests; Apply turns each Step
 * into one event call at local points chosen for a widget 40 wide and 20 high. Activations are
 * counted through each widget's own callback or through the hook that its activation calls.
 */
#include "duic/widgets/PressRule.h"
#include "duic/core/Animation.h"
#include "duic/core/Hooks.h"
#include "duic/core/WidgetHostSink.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCheckBox.h"
#include "duic/widgets/FxColorPicker.h"
#include "duic/widgets/FxDateTimePicker.h"
#include "duic/widgets/FxMenuButton.h"
#include "duic/widgets/FxRadioButton.h"
#include "duic/widgets/FxSwitch.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

// Counts what the widget asks the host to repaint.
struct RepaintCounter : IWidgetHostSink {
    // Both repaint paths add to one count, so the tests only check whether a repaint was asked
    // for.
    void RequestRepaint() override { ++repaints; }
    void InvalidateRect(const RectF&) override { ++repaints; }
    void OnWidgetRemoved(Widget*) override {}
    float GetScale() override { return 1; }
    int repaints = 0;
};

// The base alone: activation only counts.
class Probe : public Clickable {
public:
    int activations = 0;

protected:
    // Counting here shows what the base class itself decides to activate, with no widget behaviour
    // on top.
    void Activate() override { ++activations; }
};

enum class Step {
    Enter,
    Leave,
    Down,
    RightDown,
    UpInside,
    UpOnRightEdge, // the right edge is outside
    UpOutside,
    RightUp,
    FocusIn,
    FocusOut,
    EnterKey,
    OtherKey,
    Space,
    OtherChar,
};

void Apply(Widget& w, Step step) {
    switch (step) {
    case Step::Enter:
        w.OnMouseEnter();
        break;
    case Step::Leave:
        w.OnMouseLeave();
        break;
    case Step::Down:
        w.OnMouseDown({5, 5}, MouseButton::Left);
        break;
    case Step::RightDown:
        w.OnMouseDown({5, 5}, MouseButton::Right);
        break;
    case Step::UpInside:
        // (39.9,19.9) is just inside the bottom-right corner, because the right and bottom edges
        // are excluded.
        w.OnMouseUp({39.9f, 19.9f}, MouseButton::Left);
        break;
    case Step::UpOnRightEdge:
        w.OnMouseUp({40, 5}, MouseButton::Left);
        break;
    case Step::UpOutside:
        // x -1 lies just left of the widget.
        w.OnMouseUp({-1, 5}, MouseButton::Left);
        break;
    case Step::RightUp:
        w.OnMouseUp({5, 5}, MouseButton::Right);
        break;
    case Step::FocusIn:
        w.OnFocusIn();
        break;
    case Step::FocusOut:
        w.OnFocusOut();
        break;
    case Step::EnterKey:
        w.OnKeyDown(Key::Enter, 0);
        break;
    case Step::OtherKey:
        // Escape stands for any key that is not Enter.
        w.OnKeyDown(Key::Escape, 0);
        break;
    case Step::Space:
        w.OnChar(u' ');
        break;
    case Step::OtherChar:
        // 'x' stands for any character that is not a space.
        w.OnChar(u'x');
        break;
    }
}

// ReleaseActivates needs a prior press and the enabled state, and the point must lie in [0,40) by
// [0,20) for width 40 and height 20, so (0,0) hits while (40,5) and (5,20) miss.
TEST(PressRule, ReleaseInsideAndOnThePressedItem) {
    const struct {
        bool wasPressed;
        PointF at;
        bool enabled;
        bool acts;
    } releases[] = {
        {true, {0, 0}, true, true},   {true, {39.9f, 19.9f}, true, true}, {true, {40, 5}, true, false},
        {true, {5, 20}, true, false}, {true, {-0.1f, 5}, true, false},    {true, {5, -0.1f}, true, false},
        {false, {5, 5}, true, false}, {true, {5, 5}, false, false},
    };
    for (const auto& r : releases)
        EXPECT_EQ(ReleaseActivates(r.wasPressed, r.at, 40, 20, r.enabled), r.acts)
            << r.wasPressed << " " << r.at.x << "," << r.at.y << " " << r.enabled;

    // Items are indices with -1 for none; a release activates only on the same non-negative index
    // that was pressed.
    const struct {
        int pressed;
        int released;
        bool acts;
    } items[] = {{0, 0, true}, {3, 3, true}, {2, 3, false}, {3, -1, false}, {-1, -1, false}, {-1, 0, false}};
    for (const auto& c : items)
        EXPECT_EQ(ReleaseHitsPressedItem(c.pressed, c.released), c.acts) << c.pressed << " " << c.released;
}

TEST(Clickable, HoverPressReleaseAndKeys) {
    // lastRepaints tells whether the final step alone asked for a repaint; the cases show that a
    // disabled widget still tracks hover and repaints on release but never presses or activates,
    // that Enter and space activate without a repaint, and that a right release leaves a left
    // press in place.
    const struct {
        const char* what;
        bool enabled;
        std::vector<Step> steps;
        int activations;
        bool hovered;
        bool pressed;
        bool lastRepaints;
    } cases[] = {
        {"hover", true, {Step::Enter}, 0, true, false, true},
        {"unhover", true, {Step::Enter, Step::Leave}, 0, false, false, true},
        {"press", true, {Step::Enter, Step::Down}, 0, true, true, true},
        {"click", true, {Step::Enter, Step::Down, Step::UpInside}, 1, true, false, true},
        {"release on the right edge", true, {Step::Down, Step::UpOnRightEdge}, 0, false, false, true},
        {"release outside", true, {Step::Down, Step::UpOutside}, 0, false, false, true},
        {"release without a press", true, {Step::UpInside}, 0, false, false, true},
        {"leaving drops the press",
         true,
         {Step::Enter, Step::Down, Step::Leave, Step::UpInside},
         0,
         false,
         false,
         true},
        {"right press", true, {Step::RightDown}, 0, false, false, false},
        {"right release keeps the press", true, {Step::Down, Step::RightUp}, 0, false, true, false},
        {"... and the left release clicks",
         true,
         {Step::Down, Step::RightUp, Step::UpInside},
         1,
         false,
         false,
         true},
        {"focus in", true, {Step::FocusIn}, 0, false, false, true},
        {"focus out", true, {Step::FocusOut}, 0, false, false, true},
        {"keys",
         true,
         {Step::EnterKey, Step::Space, Step::OtherKey, Step::OtherChar},
         2,
         false,
         false,
         false},
        {"disabled hovers", false, {Step::Enter}, 0, true, false, true},
        {"disabled press", false, {Step::Down}, 0, false, false, false},
        {"disabled click", false, {Step::Down, Step::UpInside}, 0, false, false, true},
        {"disabled keys", false, {Step::EnterKey, Step::Space}, 0, false, false, false},
    };
    for (const auto& c : cases) {
        RepaintCounter sink;
        Probe probe;
        // The events use points such as (5,5), which lie inside only relative to the widget's own
        // origin, so handlers take local coordinates.
        probe.bounds = {100, 100, 140, 120};
        probe.enabled = c.enabled;
        probe.SetHostRecursive(&sink);
        // before is taken just ahead of each step, so after the loop it holds the count from
        // before the last step.
        int before = 0;
        for (Step step : c.steps) {
            before = sink.repaints;
            Apply(probe, step);
        }
        EXPECT_EQ(probe.activations, c.activations) << c.what;
        EXPECT_EQ(probe.hovered, c.hovered) << c.what;
        EXPECT_EQ(probe.pressed, c.pressed) << c.what;
        EXPECT_EQ(sink.repaints > before, c.lastRepaints) << c.what;
        probe.SetHostRecursive(nullptr);
    }
    Probe probe;
    // A bare Clickable is focusable, accepts "enabled" and "name", and rejects "checked".
    EXPECT_TRUE(probe.focusable);
    EXPECT_TRUE(probe.SetAttribute("enabled", "false"));
    EXPECT_FALSE(probe.enabled);
    EXPECT_TRUE(probe.SetAttribute("name", "p"));
    EXPECT_FALSE(probe.SetAttribute("checked", "true"));
}

// The button and the toggles used to differ: only the button repainted on a press and
// dropped it on leaving. The menu button took a right press, kept a press it left and opened
// on a release without one; the pickers opened on a release without a press and ignored
// Enter and space.
TEST(Clickable, EveryClickableFollowsOneRule) {
    // Counts of hook calls, which the menu button and the pickers use as their activations.
    int menus = 0, colourPicks = 0, datePicks = 0;
    using widget_kit::HookScope;
    HookScope<ShowWidgetMenuFn> menuHook(
        ShowWidgetMenuHook, [&](const Widget*, const RectF&, const std::vector<MenuItemDesc>&) { ++menus; });
    HookScope<ShowColorPickerFn> colourHook(
        ShowColorPickerHook, [&](const RectF&, Color, std::function<void(Color)>) { ++colourPicks; });
    HookScope<ShowDatePickerFn> dateHook(ShowDatePickerHook,
                                         [&](const RectF&, int, std::function<void(int)>) { ++datePicks; });
    struct Subject {
        const char* what;
        // make builds a widget wired to bump the counter passed in; that counter lives for the
        // whole iteration, so the captured reference stays valid.
        std::function<std::unique_ptr<Clickable>(int& activations)> make;
    };
    const Subject subjects[] = {
        {"button",
         [](int& n) {
             auto b = std::make_unique<FxButton>(nullptr);
             b->SetOnClick([&n] { ++n; });
             return b;
         }},
        {"check box",
         [](int& n) {
             auto b = std::make_unique<FxCheckBox>(nullptr);
             b->onChange = [&n](bool) { ++n; };
             return b;
         }},
        {"radio button",
         [](int& n) {
             auto b = std::make_unique<FxRadioButton>(nullptr);
             b->onChecked = [&n] { ++n; };
             return b;
         }},
        {"switch",
         [](int& n) {
             auto b = std::make_unique<FxSwitch>();
             b->onChange = [&n](bool) { ++n; };
             return b;
         }},
        {"menu button",
         [](int&) {
             auto b = std::make_unique<FxMenuButton>(nullptr);
             b->SetItems({MenuItemDesc{}});
             return b;
         }},
        {"colour picker", [](int&) { return std::make_unique<FxColorPicker>(nullptr); }},
        {"date picker", [](int&) { return std::make_unique<FxDateTimePicker>(nullptr); }},
    };
    for (const Subject& s : subjects) {
        RepaintCounter sink;
        int own = 0;
        menus = colourPicks = datePicks = 0;
        std::unique_ptr<Clickable> w = s.make(own);
        // What the subject's activation does: its own callback, or the hook it calls.
        const int& activations = dynamic_cast<FxMenuButton*>(w.get())       ? menus
                                 : dynamic_cast<FxColorPicker*>(w.get())    ? colourPicks
                                 : dynamic_cast<FxDateTimePicker*>(w.get()) ? datePicks
                                                                            : own;
        // Bounds at the origin so that Apply's local points fall inside or outside as in the Probe
        // cases.
        w->bounds = {0, 0, 40, 20};
        w->SetHostRecursive(&sink);

        Apply(*w, Step::RightDown);
        EXPECT_FALSE(w->pressed) << s.what;
        Apply(*w, Step::UpInside); // a release without a press
        EXPECT_EQ(activations, 0) << s.what;

        // A left press must set pressed and ask for exactly one repaint.
        const int repaints = sink.repaints;
        Apply(*w, Step::Down);
        EXPECT_TRUE(w->pressed) << s.what;
        EXPECT_EQ(sink.repaints, repaints + 1) << s.what;
        // Leaving drops the press, so the release that follows activates nothing.
        Apply(*w, Step::Leave);
        EXPECT_FALSE(w->pressed) << s.what;
        Apply(*w, Step::UpInside);
        EXPECT_EQ(activations, 0) << s.what;

        // A click, Enter and space activate once each, giving 3.
        for (Step step : {Step::Down, Step::UpInside, Step::EnterKey, Step::Space}) Apply(*w, step);
        EXPECT_EQ(activations, 3) << s.what;

        w->enabled = false;
        // Once disabled, the same four steps add nothing.
        for (Step step : {Step::Down, Step::UpInside, Step::EnterKey, Step::Space}) Apply(*w, step);
        EXPECT_EQ(activations, 3) << s.what;
        // The widget is passed to Cancel while it still exists, since w is destroyed at the end of
        // the iteration.
        AnimationScheduler::Instance().Cancel(w.get());
        w->SetHostRecursive(nullptr);
    }
}

} // namespace
} // namespace duic
