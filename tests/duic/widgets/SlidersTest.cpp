/*
 * Drives the track bar, the two-handle range slider and the star rater through presses, drags,
 * wheel notches, keys and attributes. Each test then reads back the widget's value, the values its
 * onChange received and the shapes recorded on a RecordingCanvas. The Track and Range fixtures fix
 * the width and collect every reported value, so a test can check both the new value and whether a
 * change was reported at all. The painting tests compare rectangles derived from the bounds with
 * colours from the palette that PaletteScope selects.
 */
#include "duic/core/Theme.h"
#include "duic/widgets/FxRangeSlider.h"
#include "duic/widgets/FxRater.h"
#include "duic/widgets/FxTrackBar.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace duic {
namespace {

using namespace widget_kit;

// Fixture with a 218-wide bar; the paint test shows an inset of 9 on each side, leaving 200 units
// of usable track, so one unit of x is half a unit of value on the default 0 to 100 range.
struct Track {
    Track() {
        bar.bounds = {0, 0, 218, 24};
        bar.SetOnChange([this](float v) { changes.push_back(v); });
    }
    FxTrackBar bar;
    std::vector<float> changes;
};

TEST(TrackBar, PressDragWheelAndKeysGoThroughSetValue) {
    Track t;
    // (109 - 9) / 200 = 0.5 of the range gives 50, and a left press also starts a drag.
    t.bar.OnMouseDown({109, 12}, MouseButton::Left); // the middle of the usable track
    EXPECT_EQ(t.bar.value, 50);
    EXPECT_TRUE(t.bar.dragging);
    t.bar.OnMouseMove({0, 40}); // t is negative; SetValue clamps
    EXPECT_EQ(t.bar.value, 0);
    t.bar.OnMouseMove({500, 0});
    EXPECT_EQ(t.bar.value, 100);
    t.bar.OnMouseUp({500, 0}, MouseButton::Right); // any button ends the drag
    EXPECT_FALSE(t.bar.dragging);
    // With no drag in progress, a move leaves the value alone.
    t.bar.OnMouseMove({109, 12});
    EXPECT_EQ(t.bar.value, 100);
    // A right press neither sets the value nor starts a drag.
    t.bar.OnMouseDown({109, 12}, MouseButton::Right);
    EXPECT_FALSE(t.bar.dragging);

    t.bar.SetValue(50);
    t.changes.clear();
    // Each wheel notch moves by the step (1 by default) and the call reports itself as handled: +1
    // from 50 gives 51, then -3 gives 48.
    EXPECT_TRUE(t.bar.OnMouseWheel(1));
    EXPECT_EQ(t.bar.value, 51);
    EXPECT_TRUE(t.bar.OnMouseWheel(-3));
    EXPECT_EQ(t.bar.value, 48);
    // Right and Left move by one step, End and Home jump to the bounds, and Up changes nothing. A
    // key that leaves the value where it was (Right at 100, Left at 0) reports nothing, so two
    // wheel moves and seven keys leave six entries in changes.
    const struct {
        Key key;
        float value;
    } keys[] = {{Key::Right, 49}, {Key::Left, 48}, {Key::End, 100}, {Key::Right, 100},
                {Key::Home, 0},   {Key::Up, 0},    {Key::Left, 0}};
    for (const auto& k : keys) {
        t.bar.OnKeyDown(k.key, 0);
        EXPECT_EQ(t.bar.value, k.value) << int(k.key);
    }
    EXPECT_EQ(t.changes, (std::vector<float>{51, 48, 49, 48, 100, 0}));

    // A track too narrow to measure reads every press as its start.
    t.bar.bounds = {0, 0, 18, 24};
    // Width 18 leaves no track between the insets of 9, so the press maps to the minimum even
    // though the value was 40.
    t.bar.SetValue(40);
    t.bar.OnMouseDown({10, 5}, MouseButton::Left);
    EXPECT_EQ(t.bar.value, 0);
}

// Each attribute clamps against the min and max set so far, so the order of the attributes decides
// the result.
TEST(TrackBar, AttributesClampWithTheBoundsKnownSoFar) {
    const struct {
        std::vector<std::pair<const char*, const char*>> attributes;
        float value;
    } cases[] = {
        {{{"value", "150"}, {"max", "200"}}, 100}, // the later max does not raise it
        {{{"max", "200"}, {"value", "150"}}, 150},
        {{{"min", "60"}, {"max", "40"}, {"value", "50"}}, 60}, // min wins
        {{{"min", "-5"}, {"value", "-9"}}, -5},
        {{{"step", "2.5"}, {"value", "inf"}}, 100},
    };
    // Each case uses a fresh bar on the default range; "2.5" and "inf" are read as floats, and the
    // infinite value still clamps to max.
    for (const auto& c : cases) {
        FxTrackBar bar;
        for (const auto& [name, value] : c.attributes) EXPECT_TRUE(bar.SetAttribute(name, value)) << name;
        EXPECT_EQ(bar.value, c.value);
    }
    Track t;
    // Setting the value the bar already holds calls no onChange.
    t.bar.SetValue(0); // the current value
    EXPECT_TRUE(t.changes.empty());
    // With step 2.5, a single Right moves 0 to 2.5.
    t.bar.SetAttribute("step", "2.5");
    t.bar.OnKeyDown(Key::Right, 0);
    EXPECT_EQ(t.changes, std::vector<float>{2.5f});
}

// Both palettes are checked, and in the dark pass the bar is also focused, so the outline colour
// covers focus and palette together.
TEST(TrackBar, PaintsTrackFillAndThumb) {
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& theme = GetTheme();
        FxTrackBar bar;
        bar.bounds = {0, 0, 218, 30};
        // Value 25 puts the thumb at 9 + 0.25 * 200 = 59; the 4-high track sits on the vertical
        // centre 15 of the 30-high bounds.
        bar.SetValue(25);
        bar.focused = dark;
        RecordingCanvas canvas;
        bar.Paint(canvas);
        const std::vector<Drawn> rounds = Kind(canvas, "RoundRect");
        ASSERT_EQ(rounds.size(), 2u);
        EXPECT_EQ(rounds[0].rect, (RectF{9, 13, 209, 17}));
        EXPECT_EQ(rounds[0].color, dark ? theme.field : Color::Hex(0xD8DCE2));
        EXPECT_EQ(rounds[1].rect, (RectF{9, 13, 59, 17}));
        EXPECT_EQ(rounds[1].color, theme.accent);
        // The thumb is an oval of radius 8 around (59, 15), followed by a 1.5-wide outline.
        const std::vector<Drawn> ovals = Kind(canvas, "Oval");
        ASSERT_EQ(ovals.size(), 2u);
        EXPECT_EQ(ovals[0].rect, (RectF{51, 7, 67, 23}));
        EXPECT_EQ(ovals[0].color, theme.knob);
        EXPECT_EQ(ovals[1].strokeWidth, 1.5f);
        EXPECT_EQ(ovals[1].color, dark ? theme.accent : theme.borderStrong);
    }
}

// Fixture with a 220-wide slider whose track runs from 10 to 210 (see the paint test), with
// default lo 20 and hi 80, recording every (lo, hi) pair reported.
struct Range {
    Range() {
        slider.bounds = {0, 0, 220, 24};
        slider.SetOnChange([this](float lo, float hi) { changes.emplace_back(lo, hi); });
    }
    FxRangeSlider slider;
    std::vector<std::pair<float, float>> changes;
};

TEST(RangeSlider, PressTakesTheNearerHandleAndDragStopsAtTheOther) {
    const struct {
        float x;
        int handle;
        float lo, hi;
    } presses[] = {
        {110, FxRangeSlider::kLoHandle, 50, 80}, // equally near both: lo, at the press
        {111, FxRangeSlider::kHiHandle, 20, 50.5f}, {0, FxRangeSlider::kLoHandle, 0, 80}, // t held to 0
        {300, FxRangeSlider::kHiHandle, 20, 100},                                         // t held to 1
        {170, FxRangeSlider::kHiHandle, 20, 80}, // on the hi handle: unchanged, still reported
    };
    // Each case uses a fresh slider with its handles at x 50 and 170. A press picks the nearer
    // handle, with ties going to lo, moves it to the value under the press and reports once even
    // when nothing moved. At 111 the distances are 61 and 59, so hi takes (111 - 10) / 200 * 100 =
    // 50.5.
    for (const auto& p : presses) {
        Range r;
        r.slider.OnMouseDown({p.x, 12}, MouseButton::Left);
        EXPECT_EQ(r.slider.dragHandle, p.handle) << p.x;
        EXPECT_FLOAT_EQ(r.slider.lo, p.lo) << p.x;
        EXPECT_FLOAT_EQ(r.slider.hi, p.hi) << p.x;
        EXPECT_EQ(r.changes.size(), 1u) << p.x;
    }
    Range r;
    EXPECT_EQ(r.slider.XOf(r.slider.lo), 50);
    EXPECT_EQ(r.slider.XOf(r.slider.hi), 170);
    // A press on the lo handle followed by a drag past hi stops lo at 80 instead of letting it
    // cross; the press and the drag give two reports.
    r.slider.OnMouseDown({50, 12}, MouseButton::Left);
    r.slider.OnMouseMove({210, 12}); // past the hi handle: lo stops at hi
    EXPECT_EQ(r.slider.lo, 80);
    r.slider.OnMouseUp({210, 12}, MouseButton::Left);
    EXPECT_EQ(r.slider.dragHandle, FxRangeSlider::kNoHandle);
    // Moves after the release change nothing.
    r.slider.OnMouseMove({10, 12});
    EXPECT_EQ(r.slider.lo, 80);
    EXPECT_EQ(r.changes.size(), 2u);
    // A right press takes no handle.
    r.slider.OnMouseDown({10, 12}, MouseButton::Right);
    EXPECT_EQ(r.slider.dragHandle, FxRangeSlider::kNoHandle);
}

// The keys move the thumb pressed last (lo at first) by step, held to the track and never
// past the other thumb; a key that moves nothing reports nothing.
TEST(RangeSlider, LeftAndRightMoveTheActiveThumb) {
    struct Step {
        Key key;
        float lo, hi;
    };
    // pressX makes a thumb active by a press and release before the keys run. changes is cleared
    // afterwards, so only the reports from keys are counted. The step goes through std::to_string,
    // so 25 arrives as "25.000000".
    const struct {
        const char* what;
        float pressX; // < 0: no press
        float step;
        std::vector<Step> keys;
        size_t reports;
    } cases[] = {
        {"lo at first", -1, 1, {{Key::Right, 21, 80}, {Key::Left, 20, 80}, {Key::Up, 20, 80}}, 2},
        {"lo stops at min", -1, 15, {{Key::Left, 5, 80}, {Key::Left, 0, 80}, {Key::Left, 0, 80}}, 2},
        {"lo stops at hi", -1, 25, {{Key::Right, 45, 80}, {Key::Right, 70, 80}, {Key::Right, 80, 80}}, 3},
        {"hi once pressed", 170, 1, {{Key::Right, 20, 81}, {Key::Left, 20, 80}}, 2},
        {"hi stops at max and at lo",
         170,
         50,
         {{Key::Right, 20, 100}, {Key::Left, 20, 50}, {Key::Left, 20, 20}},
         3},
        {"lo again once pressed", 50, 1, {{Key::Right, 21, 80}}, 1},
    };
    // For step 50 from hi 80: Right stops at max 100, Left gives 50, and the next Left stops at lo
    // 20.
    for (const auto& c : cases) {
        Range r;
        r.slider.SetAttribute("step", std::to_string(c.step));
        if (c.pressX >= 0) {
            r.slider.OnMouseDown({c.pressX, 12}, MouseButton::Left);
            r.slider.OnMouseUp({c.pressX, 12}, MouseButton::Left);
        }
        r.changes.clear();
        for (const Step& k : c.keys) {
            r.slider.OnKeyDown(k.key, 0);
            EXPECT_FLOAT_EQ(r.slider.lo, k.lo) << c.what << " " << int(k.key);
            EXPECT_FLOAT_EQ(r.slider.hi, k.hi) << c.what << " " << int(k.key);
        }
        EXPECT_EQ(r.changes.size(), c.reports) << c.what;
    }
}

// lo and hi are normalised after each attribute. lo 90 above hi 80 swaps them, and hi 95 then
// leaves 80 to 95; a min above max wins and pulls both handles up to 50.
TEST(RangeSlider, AttributesNormaliseTheRange) {
    const struct {
        std::vector<std::pair<const char*, const char*>> attributes;
        float lo, hi;
    } cases[] = {
        {{{"lo", "90"}, {"hi", "95"}}, 80, 95}, // the first normalisation swapped 90 and 80
        {{{"lo", "-10"}, {"hi", "500"}}, 0, 100},
        {{{"min", "50"}, {"max", "10"}, {"lo", "30"}}, 50, 50}, // min wins
        {{{"max", "60"}, {"hi", "70"}}, 20, 60},
    };
    for (const auto& c : cases) {
        FxRangeSlider slider;
        for (const auto& [name, value] : c.attributes) EXPECT_TRUE(slider.SetAttribute(name, value)) << name;
        EXPECT_EQ(slider.lo, c.lo);
        EXPECT_EQ(slider.hi, c.hi);
    }
}

// On a 220 by 24 slider with the default range: a 4-high track centred at 12, a fill from XOf(20)
// = 50 to XOf(80) = 170, and two ovals per thumb, the first of each being a radius-8 thumb.
TEST(RangeSlider, PaintsTheRangeBetweenTwoThumbs) {
    PaletteScope light(false);
    Range r;
    RecordingCanvas canvas;
    r.slider.Paint(canvas);
    const std::vector<Drawn> rounds = Kind(canvas, "RoundRect");
    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(rounds[0].rect, (RectF{10, 10, 210, 14}));
    EXPECT_EQ(rounds[1].rect, (RectF{50, 10, 170, 14}));
    const std::vector<Drawn> ovals = Kind(canvas, "Oval");
    ASSERT_EQ(ovals.size(), 4u);
    EXPECT_EQ(ovals[0].rect, (RectF{42, 4, 58, 20}));
    EXPECT_EQ(ovals[2].rect, (RectF{162, 4, 178, 20}));
}

// Stars are square cells as wide as the bounds are high, 24 here, so x / 24 picks the star.
TEST(Rater, ClicksSetOrClearAndHoverPreviews) {
    FxRater rater(TestFont());
    rater.bounds = {0, 0, 200, 24}; // cells of 24
    std::vector<int> changes;
    rater.SetOnChange([&](int v) { changes.push_back(v); });
    rater.SetAttribute("value", "3");
    const struct {
        float x;
        int value;
    } clicks[] = {{60, 0}, {60, 3}, {30, 2}, {0, 1}, {0, 0}, {119.9f, 5}, {120, 5}};
    // Clicking the star equal to the value clears it to 0: 60 lies in the third cell, so the first
    // click clears 3 and the second sets it back. 120 falls in a sixth cell that doesn't exist, so
    // nothing changes and nothing is reported.
    for (const auto& c : clicks) {
        rater.OnMouseDown({c.x, 5}, MouseButton::Left);
        EXPECT_EQ(rater.value, c.value) << c.x;
    }
    EXPECT_EQ(changes, (std::vector<int>{0, 3, 2, 1, 0, 5}));
    // Right presses are ignored.
    rater.OnMouseDown({30, 5}, MouseButton::Right);
    EXPECT_EQ(rater.value, 5);

    PaletteScope light(false);
    rater.SetAttribute("value", "1");
    // Hovering over the third star previews three filled stars even though the value is 1.
    rater.OnMouseMove({50, 5});
    EXPECT_EQ(rater.hoverIndex, 2);
    RecordingCanvas canvas;
    rater.Paint(canvas);
    const std::vector<Drawn> stars = Kind(canvas, "Text");
    ASSERT_EQ(stars.size(), 5u);
    for (size_t i = 0; i < stars.size(); ++i) {
        EXPECT_EQ(stars[i].text, i < 3 ? u"\u2605" : u"\u2606") << i;
        EXPECT_EQ(stars[i].color, i < 3 ? Color::Hex(0xF5B50C) : Color::Hex(0xC8CDD4)) << i;
        EXPECT_EQ(stars[i].rect, (RectF{24.0f * float(i), 0, 24.0f * float(i) + 24, 24}));
        EXPECT_EQ(stars[i].flags, 0x22u);
    }
    // 150 lies past the five cells, which end at 120, so no star is hovered.
    rater.OnMouseMove({150, 5});
    EXPECT_EQ(rater.hoverIndex, -1);
    rater.OnMouseMove({10, 5});
    rater.OnMouseLeave();
    EXPECT_EQ(rater.hoverIndex, -1);
}

// count is truncated and held between 1 and kMaxCount; value is held to 0..count, and a later
// count pulls an earlier value down.
TEST(Rater, CountAndValueAttributes) {
    const struct {
        std::vector<std::pair<const char*, const char*>> attributes;
        int count, value;
    } cases[] = {
        {{{"count", "0"}}, 1, 0},
        {{{"count", "1"}}, 1, 0},
        {{{"count", "2.9"}}, 2, 0},
        {{{"value", "9"}}, 5, 5},
        {{{"value", "4"}, {"count", "3"}}, 3, 3},
        {{{"value", "-2"}}, 5, 0},
        {{{"count", "1e9"}, {"value", "1e9"}}, FxRater::kMaxCount, FxRater::kMaxCount},
    };
    for (const auto& c : cases) {
        FxRater rater(nullptr);
        for (const auto& [name, value] : c.attributes) EXPECT_TRUE(rater.SetAttribute(name, value)) << name;
        EXPECT_EQ(rater.count, c.count);
        EXPECT_EQ(rater.value, c.value);
    }
    // One star: the cell is the height, whatever the width.
    FxRater one(nullptr);
    one.bounds = {0, 0, 300, 20};
    one.SetAttribute("count", "0");
    // With one star the cell is 20 wide, the height, so x 19 hits it and 20 lies past it, even
    // with 300 units of width.
    EXPECT_EQ(one.StarAt(19), 0);
    EXPECT_EQ(one.StarAt(20), -1);
    // At zero width no star is hit at all.
    one.bounds = {0, 0, 0, 20};
    EXPECT_EQ(one.StarAt(0), -1);
    RecordingCanvas none;
    one.Paint(none); // no font: nothing
    EXPECT_TRUE(none.calls.empty());
}

} // namespace
} // namespace duic
