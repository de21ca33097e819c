/*
 * Tests the checkbox, radio button, switch and segmented control by driving their input handlers,
 * setting attributes and painting them into a RecordingCanvas. Kind picks recorded draws of one
 * kind, and Work turns each Act into the calls a user's action would make. The assertions check
 * state, callbacks and the rectangles and colours drawn. The switch tests share the
 * AnimationScheduler singleton, so each one cancels, completes or destroys every slide it starts
 * before the next check of HasAnimations.
 */
#include "duic/core/Animation.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxCheckBox.h"
#include "duic/widgets/FxRadioButton.h"
#include "duic/widgets/FxSegmented.h"
#include "duic/widgets/FxSwitch.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;
using Drawn = RecordingCanvas::Drawn;

// Copies the matching draws in recorded order, so index 0 is the first draw of that kind; it
// returns an empty vector when none match.
std::vector<Drawn> Kind(const RecordingCanvas& canvas, const std::string& kind) {
    std::vector<Drawn> out;
    for (const Drawn& d : canvas.drawn)
        if (d.kind == kind) out.push_back(d);
    return out;
}

// The ways a toggle is worked: a click (press and release at two points), Enter, a space.
enum class Act { Click, ClickOutside, PressOutsideReleaseInside, RightClick, Enter, Space, OtherChar };

// Works for any widget with these handlers and Width(). The points (5,5) and (6,6) lie inside
// every bounds the tests use, which are at least 60 by 20.
template <class W> void Work(W& w, Act act) {
    switch (act) {
    case Act::Click:
        w.OnMouseDown({5, 5}, MouseButton::Left);
        w.OnMouseUp({6, 6}, MouseButton::Left);
        break;
    case Act::ClickOutside: // released off the control: the host kept the capture
        w.OnMouseDown({5, 5}, MouseButton::Left);
        // The release lands at x == Width(), the first column past the right edge, and the tests
        // expect that to count as outside.
        w.OnMouseUp({w.Width(), 6}, MouseButton::Left);
        break;
    case Act::PressOutsideReleaseInside: // the release alone does nothing
        w.OnMouseUp({6, 6}, MouseButton::Left);
        break;
    case Act::RightClick:
        w.OnMouseDown({5, 5}, MouseButton::Right);
        w.OnMouseUp({6, 6}, MouseButton::Right);
        break;
    case Act::Enter:
        // The second argument is the modifier state; 0 means no modifier.
        w.OnKeyDown(Key::Enter, 0);
        break;
    case Act::Space:
        w.OnChar(u' ');
        break;
    case Act::OtherChar:
        w.OnChar(u'x');
        break;
    }
}

// Each case builds fresh widgets, so no state carries over between cases. An act takes effect only
// when it is a Click, Enter or Space on an enabled control. Starting unchecked, the checkbox then
// reports true exactly once.
TEST(Toggles, OnlyAPressAndReleaseInsideEnterOrSpaceActAndOnlyWhileEnabled) {
    const struct {
        Act act;
        bool enabled;
        bool acts;
    } cases[] = {
        {Act::Click, true, true},
        {Act::ClickOutside, true, false},
        {Act::PressOutsideReleaseInside, true, false},
        {Act::RightClick, true, false},
        {Act::Enter, true, true},
        {Act::Space, true, true},
        {Act::OtherChar, true, false},
        {Act::Click, false, false},
        {Act::Enter, false, false},
        {Act::Space, false, false},
    };
    for (const auto& c : cases) {
        FxCheckBox check(nullptr);
        check.bounds = {0, 0, 100, 20};
        check.enabled = c.enabled;
        std::vector<bool> changes;
        check.onChange = [&](bool v) { changes.push_back(v); };
        Work(check, c.act);
        EXPECT_EQ(check.checked, c.acts) << int(c.act) << c.enabled;
        EXPECT_EQ(changes, c.acts ? std::vector<bool>{true} : std::vector<bool>{}) << int(c.act);
        // pressed must be cleared in every case, including a release outside and a disabled
        // control.
        EXPECT_FALSE(check.pressed);

        FxRadioButton radio(nullptr);
        radio.bounds = {0, 0, 100, 20};
        radio.enabled = c.enabled;
        int checkedCalls = 0;
        radio.onChecked = [&] { ++checkedCalls; };
        Work(radio, c.act);
        EXPECT_EQ(radio.checked, c.acts) << int(c.act) << c.enabled;
        EXPECT_EQ(checkedCalls, c.acts ? 1 : 0);

        FxSwitch sw;
        sw.bounds = {0, 0, 60, 30};
        sw.enabled = c.enabled;
        Work(sw, c.act);
        EXPECT_EQ(sw.on, c.acts) << int(c.act) << c.enabled;
        // Turning the switch on starts a slide in the shared scheduler; cancelling it here keeps
        // it out of the next case and the later tests.
        AnimationScheduler::Instance().Cancel(&sw);
    }
}

TEST(CheckBox, AttributesAndTheDisabledCheckedBoxIsEmpty) {
    const ThemePalette& theme = GetTheme();
    FxCheckBox check(nullptr);
    check.bounds = {0, 0, 120, 30};
    // SetAttribute returns whether it recognised the name. Both "1" and "true" read as true, and
    // "no" reads as false further down.
    EXPECT_TRUE(check.SetAttribute("checked", "1"));
    EXPECT_TRUE(check.SetAttribute("enabled", "true"));
    EXPECT_TRUE(check.SetAttribute("text", "Start"));
    EXPECT_EQ(check.text, u"Start");
    EXPECT_FALSE(check.SetAttribute("boxSize", "20")); // no attribute sets it
    EXPECT_TRUE(check.checked);

    RecordingCanvas on;
    check.Paint(on);
    const auto marks = Kind(on, "Line");
    ASSERT_EQ(marks.size(), 2u);
    // The mark's points are scaled by 14/18, shifted right by 0.5 and down by t = 8, the top of a
    // 14-high box centred in 30 ((30 - 14) / 2). Worked: left = 3.5 * 14/18 + 0.5 ≈ 3.222 and top
    // = 9 * 14/18 + 8 = 15.
    const float k = 14.0f / 18, t = 8;
    EXPECT_FLOAT_EQ(marks[0].rect.left, 3.5f * k + 0.5f);
    EXPECT_FLOAT_EQ(marks[0].rect.top, 9 * k + t);
    EXPECT_FLOAT_EQ(marks[1].rect.right, 13.5f * k + 0.5f);
    EXPECT_FLOAT_EQ(marks[1].rect.bottom, 4 * k + t);
    EXPECT_EQ(marks[0].color, theme.accentText);
    // When checked and enabled, the first RoundRect is the box fill in the accent colour, and the
    // mark lines are drawn in accentText.
    EXPECT_EQ(Kind(on, "RoundRect")[0].color, theme.accent);

    check.SetAttribute("enabled", "no");
    EXPECT_FALSE(check.enabled);
    RecordingCanvas off;
    check.Paint(off);
    EXPECT_TRUE(Kind(off, "Line").empty());
    const auto box = Kind(off, "RoundRect");
    ASSERT_EQ(box.size(), 2u);
    // This is the 14-wide box at top 8, inset by half a pixel on every side: 0.5..13.5 and
    // 8.5..21.5. The fill comes first and the border second.
    EXPECT_EQ(box[0].rect, (RectF{0.5f, 8.5f, 13.5f, 21.5f}));
    EXPECT_EQ(box[0].color, Color::Hex(0xFFFFFF)); // the light palette's field fill
    EXPECT_EQ(box[1].color, theme.border);
    EXPECT_TRUE(off.texts.empty()); // no font, no text
}

TEST(RadioButton, GroupsAreExclusiveAmongSiblingsOnly) {
    Widget parent, otherParent;
    auto add = [](Widget& p, const char* group, bool checked) {
        // AddChild returns the added child as a Widget*, and it is cast back to the type just
        // created.
        auto* r = static_cast<FxRadioButton*>(p.AddChild(std::make_unique<FxRadioButton>(nullptr)));
        r->SetAttribute("group", group);
        r->SetAttribute("checked", checked ? "true" : "false");
        return r;
    };
    FxRadioButton* a1 = add(parent, "a", true);
    // Attributes check a button without unchecking the others; only SetChecked clears the rest of
    // the group.
    FxRadioButton* a2 = add(parent, "a", true); // two checked by attributes stay so
    FxRadioButton* a3 = add(parent, "a", false);
    FxRadioButton* b = add(parent, "b", true);
    FxRadioButton* none1 = add(parent, "", true);
    FxRadioButton* none2 = add(parent, "", false);
    FxRadioButton* elsewhere = add(otherParent, "a", true);
    // The group walk must skip this child, which is not a radio button.
    parent.AddChild(std::make_unique<Widget>()); // not a radio button
    EXPECT_TRUE(a1->checked && a2->checked);

    // SetChecked clears only siblings under the same parent with the same group name. b has
    // another group, none1 has the empty one and elsewhere has another parent, so all three stay
    // checked.
    a3->SetChecked();
    EXPECT_FALSE(a1->checked);
    EXPECT_FALSE(a2->checked);
    EXPECT_TRUE(a3->checked);
    EXPECT_TRUE(b->checked);
    EXPECT_TRUE(none1->checked);
    EXPECT_TRUE(elsewhere->checked);

    none2->SetChecked(); // buttons without a group share the empty one
    EXPECT_FALSE(none1->checked);
    EXPECT_TRUE(a3->checked && b->checked);

    // Checking again keeps it and tells again; "checked" false leaves it checked.
    int calls = 0;
    a3->onChecked = [&] { ++calls; };
    // onChecked runs on every SetChecked, even when the button is already checked, so calls
    // reaches 2.
    a3->SetChecked();
    a3->SetChecked();
    EXPECT_EQ(calls, 2);
    // "selected" is an accepted name, and a false value does not uncheck the button.
    EXPECT_TRUE(a3->SetAttribute("selected", "false"));
    EXPECT_TRUE(a3->checked);

    FxRadioButton lone(nullptr); // without a parent
    lone.SetChecked();
    EXPECT_TRUE(lone.checked);
}

TEST(RadioButton, ADisabledCheckedButtonKeepsItsDotInText3AndFocusShowsARing) {
    const ThemePalette& theme = GetTheme();
    FxRadioButton radio(nullptr);
    radio.bounds = {0, 0, 100, 40};
    radio.checked = true;
    radio.enabled = false;
    RecordingCanvas canvas;
    // The ovals come in paint order: fill, border, then the dot.
    radio.Paint(canvas);
    auto ovals = Kind(canvas, "Oval");
    ASSERT_EQ(ovals.size(), 3u);
    EXPECT_EQ(ovals[0].rect, (RectF{3.25f, 12.5f, 17.25f, 27.5f}));
    EXPECT_EQ(ovals[1].color, theme.border);
    EXPECT_EQ(ovals[2].rect, (RectF{7.25f, 16.5f, 13.25f, 23.5f}));
    EXPECT_EQ(ovals[2].color, theme.text3);

    radio.enabled = true;
    radio.focused = true;
    RecordingCanvas focused;
    radio.Paint(focused);
    ovals = Kind(focused, "Oval");
    // Focus adds a fourth oval, the ring, drawn last. Enabled, the border and the dot both turn to
    // accent.
    ASSERT_EQ(ovals.size(), 4u);
    EXPECT_EQ(ovals[1].color, theme.accent);
    EXPECT_EQ(ovals[2].color, theme.accent);
    // Its stroke, 1.5 wide, starts at the left edge: none of it is cut off.
    EXPECT_EQ(ovals[3].rect, (RectF{0.75f, 10, 19.75f, 30}));
}

TEST(Switch, TrackGeometryFollowsTheHeight) {
    const struct {
        float w, h;
        float e, f, x0, y0;
    } cases[] = {
        {60, 30, 22, 41.8f, 9.1f, 4},  {60, 40, 22, 41.8f, 9.1f, 9}, {60, 20, 14, 26.6f, 16.7f, 3},
        {60, 16, 16, 30.4f, 14.8f, 0}, {30, 30, 22, 24, 3, 4},
    };
    for (const auto& c : cases) {
        // In every row, f = 1.9 * e and x0 = (w - f) / 2, for example (60 - 41.8) / 2 = 9.1. y0 =
        // (h - e) / 2, so 30 high gives 4 and 40 high gives 9. At 30 wide, f drops to 24 and x0
        // becomes 3.
        const FxSwitch::Track t = FxSwitch::TrackFor(c.w, c.h);
        EXPECT_FLOAT_EQ(t.e, c.e) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(t.f, c.f) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(t.x0, c.x0) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(t.y0, c.y0) << c.w << "x" << c.h;
    }
    FxSwitch sw;
    sw.bounds = {0, 0, 60, 30};
    // With knob at 0 the left edge is x0 + 2 = 11.1. With knob at 1 it is x0 + f - 2 - 18 = 30.9,
    // where 18 is the knob width the paint test sees.
    EXPECT_NEAR(sw.KnobLeft(), 11.1f, 1e-4);
    sw.knob = 1;
    EXPECT_NEAR(sw.KnobLeft(), 30.9f, 1e-4);
}

TEST(Switch, TheCallbackRunsAtOnceAndTheKnobArrivesAfter140Ms) {
    AnimationScheduler& scheduler = AnimationScheduler::Instance();
    FxSwitch sw;
    sw.bounds = {0, 0, 60, 30};
    std::vector<std::string> log;
    sw.onChange = [&](bool v) {
        log.push_back(std::string(v ? "on" : "off") + " knob " + std::to_string(sw.knob));
    };
    // Setting the value the switch already has runs no callback and schedules no slide.
    sw.SetOn(false); // the current value: nothing at all
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(scheduler.HasAnimations());

    sw.SetOn(true);
    // onChange runs before any tick, so it still sees knob at 0; std::to_string prints six
    // decimals.
    EXPECT_EQ(log, std::vector<std::string>{"on knob 0.000000"});
    scheduler.Tick(70);
    // After half of the 140 ms the knob is past halfway, so the easing moves fastest at the start.
    EXPECT_GT(sw.knob, 0.5f); // eased: fast start
    EXPECT_LT(sw.knob, 1.0f);
    scheduler.Tick(70);
    EXPECT_EQ(sw.knob, 1.0f);
    EXPECT_FALSE(scheduler.HasAnimations());

    // Turning back halfway starts from where the knob is.
    sw.SetOn(false);
    scheduler.Tick(16);
    const float mid = sw.knob;
    sw.SetOn(true);
    scheduler.Tick(1);
    // The slide restarts from the knob's current place rather than from an end, so after one more
    // millisecond the knob has not moved back below mid.
    EXPECT_GE(sw.knob, mid);
    // The attribute sets both at once and stops the slide.
    EXPECT_TRUE(sw.SetAttribute("checked", "0"));
    EXPECT_FALSE(sw.on);
    EXPECT_EQ(sw.knob, 0);
    EXPECT_FALSE(scheduler.HasAnimations());
    EXPECT_TRUE(sw.SetAttribute("on", "1"));
    EXPECT_EQ(sw.knob, 1);
    // The log holds the three SetOn changes: on, off and on.
    EXPECT_EQ(log.size(), 3u); // attributes call nothing

    // Destroying a sliding switch ends its slide.
    {
        FxSwitch gone;
        gone.SetOn(true);
        EXPECT_TRUE(scheduler.HasAnimations());
    }
    // Leaving the scope destroys gone, and this removes its slide from the scheduler.
    EXPECT_FALSE(scheduler.HasAnimations());
}

TEST(Switch, PaintBlendsTheTrackAndFramesItWhenFocused) {
    ThemePalette palette;
    DefaultThemePalette(palette);
    FxSwitch sw;
    sw.bounds = {0, 0, 60, 30};
    sw.knob = 0.5f;
    sw.focused = true;
    RecordingCanvas canvas;
    sw.Paint(canvas);
    const auto rounds = Kind(canvas, "RoundRect");
    ASSERT_EQ(rounds.size(), 2u); // the track and the focus frame
    const Color b = palette.accent;
    EXPECT_EQ(rounds[1].color, palette.accent);
    // The track spans x0..x0 + f (9.1..50.9) and y0..y0 + e (4..26). The focus frame grows it by
    // 2.5 on each side.
    EXPECT_NEAR(rounds[1].rect.left, 9.1f - 2.5f, 1e-4);
    EXPECT_NEAR(rounds[1].rect.top, 4 - 2.5f, 1e-4);
    EXPECT_NEAR(rounds[1].rect.right, 50.9f + 2.5f, 1e-4);
    EXPECT_NEAR(rounds[1].rect.bottom, 26 + 2.5f, 1e-4);
    const Color off = Color::Hex(0xBEC3C8);
    // At knob 0.5 each channel is halfway from the off colour to accent, truncated to uint8.
    EXPECT_EQ(rounds[0].color,
              (Color{255, uint8_t(off.r + (b.r - off.r) * 0.5f), uint8_t(off.g + (b.g - off.g) * 0.5f),
                     uint8_t(off.b + (b.b - off.b) * 0.5f)}));
    const auto knob = Kind(canvas, "Oval");
    ASSERT_EQ(knob.size(), 1u);
    // The knob's left edge, 21.0, is the midpoint of 11.1 and 30.9. Its top is y0 + 2 = 6 and its
    // width is e - 4 = 18.
    EXPECT_NEAR(knob[0].rect.left, 21.0f, 1e-4);
    EXPECT_EQ(knob[0].rect.top, 6);
    EXPECT_NEAR(knob[0].rect.right - knob[0].rect.left, 18, 1e-4);
    EXPECT_EQ(knob[0].color, palette.knob);

    sw.enabled = false;
    RecordingCanvas disabled;
    sw.Paint(disabled);
    const auto track = Kind(disabled, "RoundRect");
    // focused is still true, but a disabled switch draws no frame and fills the track with the
    // field colour.
    ASSERT_EQ(track.size(), 1u); // no frame
    EXPECT_EQ(track[0].color, palette.field);
}

TEST(Segmented, ItemsGeometryAndHits) {
    FxSegmented seg(nullptr);
    seg.bounds = {0, 0, 200, 32};
    // Empty entries between, before and after the separators are dropped, which leaves "a" and
    // "b".
    EXPECT_TRUE(seg.SetAttribute("items", ";a;;b;"));
    ASSERT_EQ(seg.items.size(), 2u);
    EXPECT_EQ(seg.items[1].text, u"b");
    EXPECT_EQ(seg.selected, 0);

    seg.SetAttribute("items", "a;b;c;d");
    EXPECT_EQ(seg.selected, 0);
    // The padding is 3 on every side and there is no gap: (200 - 2 * 3) / 4 = 48.5. Segment 1
    // starts at 3 + 48.5 = 51.5 and the last ends at 197, which is excluded. Rows run from 3 up to
    // 29, also excluded, as the hits below show.
    EXPECT_FLOAT_EQ(seg.SegmentRect(0).Width(), 48.5f);
    const struct {
        PointF p;
        int segment;
    } hits[] = {{{51.5f, 10}, 1}, {{51.4f, 10}, 0},  {{3, 3}, 0},       {{2.9f, 10}, -1}, {{196.9f, 10}, 3},
                {{197, 10}, -1},  {{100, 2.9f}, -1}, {{100, 28.9f}, 2}, {{100, 29}, -1}};
    for (const auto& c : hits) EXPECT_EQ(seg.SegmentAt(c.p), c.segment) << c.p.x << "," << c.p.y;

    seg.SetAttribute("segGap", "4");
    seg.SetAttribute("padding", "0");
    // With a gap of 4 and no padding each segment is (200 - 3 * 4) / 4 = 47 wide, so segment 1
    // starts at 47 + 4 = 51 and x = 49 falls in the gap.
    EXPECT_FLOAT_EQ(seg.SegmentRect(1).left, 51);
    EXPECT_EQ(seg.SegmentAt({49, 10}), -1); // in a gap
    EXPECT_EQ(seg.SegmentAt({51, 10}), 1);
    EXPECT_TRUE(seg.SetAttribute("iconSize", "20"));
    EXPECT_EQ(seg.iconSize, 20);

    // "selected" takes any number; out of range shows none.
    seg.SetAttribute("selected", "9");
    // The index is stored as given, with no check against the item count.
    EXPECT_EQ(seg.selected, 9);
    // New items drop indexes into the old ones.
    seg.SetAttribute("items", "x;y");
    EXPECT_EQ(seg.selected, 0);
    seg.SetAttribute("items", "");
    EXPECT_TRUE(seg.items.empty());
    EXPECT_EQ(seg.SegmentAt({50, 10}), -1);
}

TEST(Segmented, PressAndReleaseMustMatchAndKeysStopAtTheEnds) {
    FxSegmented seg(nullptr);
    seg.bounds = {0, 0, 200, 32};
    seg.SetAttribute("items", "a;b;c;d");
    std::vector<int> changes;
    seg.onChange = [&](int i) { changes.push_back(i); };

    // The press is on segment 0 and the release on segment 1, so nothing is selected. Only the
    // second pair, both on segment 1, reports a change.
    seg.OnMouseDown({20, 10}, MouseButton::Left);
    seg.OnMouseUp({60, 10}, MouseButton::Left); // another segment
    seg.OnMouseDown({60, 10}, MouseButton::Left);
    seg.OnMouseUp({60, 10}, MouseButton::Left);
    seg.OnMouseDown({60, 10}, MouseButton::Right);
    // The right-button press leaves no pressIndex, so this left release selects nothing.
    seg.OnMouseUp({110, 10}, MouseButton::Left); // the right press left nothing pressed
    EXPECT_EQ(changes, std::vector<int>{1});
    EXPECT_EQ(seg.pressIndex, -1);
    EXPECT_EQ(seg.GetCursor({60, 10}), CursorId::Hand);
    // x = 1 lies in the padding, outside every segment.
    EXPECT_EQ(seg.GetCursor({1, 10}), CursorId::Arrow);

    seg.OnKeyDown(Key::Right, 0);
    seg.OnKeyDown(Key::Right, 0);
    seg.OnKeyDown(Key::Right, 0); // on the last: nothing
    seg.OnKeyDown(Key::Up, 0);
    // Up adds no change.
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 3}));
    seg.selected = -1;
    seg.OnKeyDown(Key::Left, 0);
    // With no selection, Left selects the first segment and reports 0.
    EXPECT_EQ(seg.selected, 0);
    seg.SetSelectedIndex(4);
    seg.SetSelectedIndex(-2);
    // Out-of-range indexes change nothing and run no callback.
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 3, 0}));

    seg.OnMouseMove({110, 10});
    EXPECT_EQ(seg.hoverIndex, 2);
    seg.OnMouseLeave();
    EXPECT_EQ(seg.hoverIndex, -1);
}

TEST(Segmented, PaintRaisesTheSelectionAndCentresTheTexts) {
    const ThemePalette& theme = GetTheme();
    FxSegmented seg(nullptr);
    seg.bounds = {0, 0, 200, 32};
    seg.SetAttribute("items", "ab;c");
    seg.hoverIndex = 1;
    RecordingCanvas canvas;
    seg.Paint(canvas);
    const auto rounds = Kind(canvas, "RoundRect");
    ASSERT_EQ(rounds.size(), 4u); // track, shadow, selected, hover
    EXPECT_EQ(rounds[0].color, theme.windowBg);
    // With two items each segment is 97 wide. The shadow is segment 0's rectangle, 3..100 by
    // 3..29, moved down by 1.
    EXPECT_EQ(rounds[1].rect, (RectF{3, 4, 100, 30}));
    EXPECT_EQ(rounds[1].color, Color::Rgb(0, 0, 0, 30));
    EXPECT_EQ(rounds[2].color, theme.panel);
    EXPECT_EQ(rounds[3].color, theme.accent.WithAlpha(16));

    seg.useCustomColors = true;
    seg.trackColor = Color::Hex(0x112233);
    // The painter draws one Rect per item, so the rectangles it leaves in the recording are the
    // icons.
    seg.iconPainter = [](ICanvas& c, int, const RectF& r, Color color) { c.DrawRect(r, FillPaint(color)); };
    RecordingCanvas custom;
    seg.Paint(custom);
    EXPECT_EQ(Kind(custom, "RoundRect")[0].color, Color::Hex(0x112233));
    const auto icons = Kind(custom, "Rect");
    ASSERT_EQ(icons.size(), 2u);
    // No text without a font: the icon alone is centred.
    EXPECT_EQ(icons[0].rect, (RectF{42.5f, 7, 60.5f, 25}));
    EXPECT_EQ(icons[0].color, Color::Hex(0x000000)); // the custom selected text colour
}

} // namespace
} // namespace duic
