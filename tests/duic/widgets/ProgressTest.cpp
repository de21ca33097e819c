/*
 * Tests three indicator widgets by painting them into a RecordingCanvas and checking the recorded
 * calls. For FxProgressBar it covers clamping of value or percent and the drawing of track, free
 * part, fill and percentage text. For FxCircleProgress it covers ring geometry from CircleRing and
 * clamping of position between min and max. For FxPulseDot it covers geometry and the breathing
 * animation driven by the shared AnimationScheduler. PaletteScope pins the light or dark theme so
 * colours can be compared with GetTheme(). Because the scheduler is a singleton, the tests tick it
 * by hand and check that no animation is left once a dot stops or is destroyed.
 */
#include "duic/core/Animation.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxCircleProgress.h"
#include "duic/widgets/FxProgressBar.h"
#include "duic/widgets/FxPulseDot.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace duic {
namespace {

using namespace widget_kit;

TEST(ProgressBar, ValuesAreClampedAndShownAsPercentages) {
    PaletteScope light(false);
    const ThemePalette& theme = GetTheme();
    const struct {
        const char* name;
        const char* value;
        float stored;
        const char16_t* text;
        bool accentText;
    } cases[] = {
        {"percent", "150", 1, u"100%", true},       {"value", "-1", 0, u"0%", false},
        {"value", "0.5", 0.5f, u"50%", false},      {"value", "0.51", 0.51f, u"51%", true},
        {"percent", "33.4", 0.334f, u"33%", false}, {"value", "nan", 0, u"0%", false},
    };
    for (const auto& c : cases) {
        FxProgressBar bar(TestFont());
        bar.bounds = {0, 0, 200, 16};
        EXPECT_TRUE(bar.SetAttribute("showText", "true"));
        EXPECT_TRUE(bar.SetAttribute(c.name, c.value));
        EXPECT_FLOAT_EQ(bar.value, c.stored) << c.value;
        RecordingCanvas canvas;
        bar.Paint(canvas);
        const std::vector<Drawn> texts = Kind(canvas, "Text");
        ASSERT_EQ(texts.size(), 1u) << c.value;
        EXPECT_EQ(texts[0].text, c.text) << c.value;
        EXPECT_EQ(texts[0].color, c.accentText ? theme.accentText : theme.text) << c.value;
        EXPECT_EQ(texts[0].flags, 0x22u);
    }
}

TEST(ProgressBar, PaintsTrackFreePartAndFillInsideThePill) {
    PaletteScope light(false);
    FxProgressBar bar(nullptr);
    bar.bounds = {0, 0, 200, 10};
    bar.SetAttribute("value", "0.25");
    bar.SetAttribute("freeColor", "#112233");
    RecordingCanvas canvas;
    bar.Paint(canvas);
    // A value of 0.25 on a bar 200 wide puts the fill at 0 to 50 and the free part at 50 to 200.
    // Each is drawn between Save and Restore, clipped to the pill's round rect.
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{
                                "RoundRect 0 0 200 10", "Save", "ClipRound 0 0 200 10",
                                "Rect 50 0 200 10 #ff112233", "Restore 1", "Save", "ClipRound 0 0 200 10",
                                "Rect 0 0 50 10 " + std::string("#ff") + "2563eb", "Restore 1"}));
    // By default the track pill takes the theme's field colour.
    EXPECT_EQ(Kind(canvas, "RoundRect")[0].color, GetTheme().field);

    // Too thin to draw anything at all; a full bar has no free part; custom colours.
    FxProgressBar thin(TestFont());
    thin.bounds = {0, 0, 200, 1};
    thin.SetAttribute("showText", "1");
    RecordingCanvas none;
    thin.Paint(none);
    EXPECT_TRUE(none.calls.empty());

    FxProgressBar full(nullptr);
    full.bounds = {0, 0, 100, 8};
    full.SetAttribute("percent", "100");
    full.SetAttribute("freeColor", "#112233");
    full.SetAttribute("trackColor", "#010203");
    full.SetAttribute("fillColor", "#0A0B0C");
    full.SetAttribute("round", "2");
    RecordingCanvas one;
    full.Paint(one);
    const std::vector<Drawn> rects = Kind(one, "Rect");
    // The only Rect is the fill, in fillColor, and trackColor replaces the field colour on the
    // pill.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].color, Color::Hex(0x0A0B0C));
    EXPECT_EQ(Kind(one, "RoundRect")[0].color, Color::Hex(0x010203));
    // The fill is still clipped to the whole bounds.
    EXPECT_EQ(one.calls[2], "ClipRound 0 0 100 8");
}

TEST(CircleProgress, RingGeometry) {
    const struct {
        float w, h, stroke, radius;
    } cases[] = {{20, 20, 4, 6}, {100, 60, 6.6f, 24.7f}, {8, 8, 4, 0}, {200, 200, 22, 87}};
    for (const auto& c : cases) {
        const RingGeometry g = CircleRing(c.w, c.h);
        EXPECT_FLOAT_EQ(g.stroke, c.stroke) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g.radius, c.radius) << c.w << "x" << c.h;
    }
    // The oval is the radius square around the centre: 50 +/- 24.7 across and 30 +/- 24.7 down.
    const RectF oval = CircleRing(100, 60).oval;
    EXPECT_NEAR(oval.left, 25.3f, 1e-4);
    EXPECT_NEAR(oval.top, 5.3f, 1e-4);
    EXPECT_NEAR(oval.right, 74.7f, 1e-4);
    EXPECT_NEAR(oval.bottom, 54.7f, 1e-4);

    // With a radius of 0 at 8x8, nothing is painted.
    FxCircleProgress tiny(TestFont());
    tiny.bounds = {0, 0, 8, 8};
    RecordingCanvas canvas;
    tiny.Paint(canvas);
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(CircleProgress, PositionIsClampedAndDrawnFromTheTop) {
    PaletteScope light(false);
    const struct {
        std::vector<std::pair<const char*, const char*>> attributes;
        int position;
        float sweep; // 0: no progress arc
        const char16_t* text;
    } cases[] = {
        {{{"min", "10"}, {"max", "20"}, {"position", "15"}}, 15, 180, u"50%"},
        {{{"min", "5"}, {"max", "5"}, {"value", "9"}}, 5, 0, u"0%"},
        {{{"position", "80"}, {"max", "50"}}, 50, 360, u"100%"},
        {{{"min", "30"}, {"max", "10"}, {"value", "20"}}, 30, 0, u"0%"}, // min wins
        {{{"value", "-3"}}, 0, 0, u"0%"},
        {{{"value", "33.9"}}, 33, 118.8f, u"33%"},
        // Extremes: truncation saturates and the span is computed wide.
        {{{"min", "-1e30"}, {"max", "1e30"}, {"value", "0"}}, 0, 180, u"50%"},
        {{{"min", "nan"}, {"value", "7"}}, 7, 25.2f, u"7%"},
    };
    for (const auto& c : cases) {
        FxCircleProgress ring(TestFont());
        ring.bounds = {0, 0, 100, 100};
        for (const auto& [name, value] : c.attributes) EXPECT_TRUE(ring.SetAttribute(name, value)) << name;
        EXPECT_EQ(ring.position, c.position) << "case " << (&c - cases);
        RecordingCanvas canvas;
        ring.Paint(canvas);
        const std::vector<Drawn> arcs = Kind(canvas, "Arc");
        // The first Arc is always the full 360 track. A second arc, starting at -90 (the top),
        // appears only when there is progress.
        ASSERT_EQ(arcs.size(), c.sweep > 0 ? 2u : 1u) << "case " << (&c - cases);
        EXPECT_EQ(arcs[0].sweep, 360);
        EXPECT_EQ(arcs[0].color, Color::Hex(0xE4E8EE));
        // A stroke of 11 follows from 0.11 x 100.
        EXPECT_FLOAT_EQ(arcs[0].strokeWidth, 11);
        if (c.sweep > 0) {
            EXPECT_EQ(arcs[1].start, -90);
            EXPECT_NEAR(arcs[1].sweep, c.sweep, 1e-3) << "case " << (&c - cases);
            EXPECT_EQ(arcs[1].color, GetTheme().accent);
        }
        const std::vector<Drawn> texts = Kind(canvas, "Text");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.text);
        EXPECT_EQ(texts[0].color, GetTheme().text2);
    }
    // In the dark palette the track takes the theme's field colour. A ring built with nullptr
    // instead of TestFont() draws no text.
    PaletteScope dark(true);
    FxCircleProgress ring(nullptr);
    ring.bounds = {0, 0, 40, 40};
    RecordingCanvas canvas;
    ring.Paint(canvas);
    EXPECT_EQ(Kind(canvas, "Arc")[0].color, GetTheme().field);
    EXPECT_TRUE(canvas.texts.empty());
}

TEST(PulseDot, GeometryKeepsTheDotLeftOfItsRing) {
    const struct {
        float w, h;
        const char* radius;
        float dot, ring, cx;
    } cases[] = {
        {100, 20, "4", 4, 10, 10}, // wide: the dot sits at half the height
        {100, 20, "0", 9, 10, 10}, // automatic radius: half the shorter side less 1
        {20, 20, "0", 9, 10, 10},  // not wider than 3 g: the middle
        {30, 60, "4", 4, 11.2f, 11.2f}, {10, 40, "2", 2, 5, 5},
    };
    for (const auto& c : cases) {
        FxPulseDot dot;
        dot.bounds = {0, 0, c.w, c.h};
        dot.SetAttribute("radius", c.radius);
        const PulseGeometry g = dot.Geometry();
        EXPECT_FLOAT_EQ(g.dotRadius, c.dot) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g.ringRadius, c.ring) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g.centre.x, c.cx) << c.w << "x" << c.h;
        // In every case cx equals the ring radius, so the ring's left edge sits at x = 0.
        EXPECT_FLOAT_EQ(g.centre.y, c.h / 2);
    }
}

TEST(PulseDot, AttributesClampAndAutoplayStartsTheBreathing) {
    FxPulseDot dot;
    dot.bounds = {0, 0, 100, 20};
    const struct {
        const char* name;
        const char* value;
        float FxPulseDot::*member;
        float expected;
    } numbers[] = {
        {"period", "0", &FxPulseDot::period, 1800},       {"period", "-5", &FxPulseDot::period, 1800},
        {"period", "400", &FxPulseDot::period, 400},      {"minAlpha", "2", &FxPulseDot::minAlpha, 1},
        {"minAlpha", "0.5", &FxPulseDot::minAlpha, 0.5f}, {"ringScale", "0.5", &FxPulseDot::ringScale, 1},
        {"ringWidth", "-1", &FxPulseDot::ringWidth, 0},   {"ringMaxAlpha", "7", &FxPulseDot::ringMaxAlpha, 1},
        {"radius", "3", &FxPulseDot::radius, 3},
    };
    for (const auto& n : numbers) {
        EXPECT_TRUE(dot.SetAttribute(n.name, n.value)) << n.name;
        EXPECT_EQ(dot.*n.member, n.expected) << n.name << "=" << n.value;
    }

    // A ring without autoplay is never drawn and the dot stays opaque.
    dot.SetAttribute("ring", "true");
    dot.SetAttribute("autoplay", "no");
    EXPECT_FALSE(dot.autoplay);
    // The value "no" parses as false, so no animation is registered.
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
    RecordingCanvas still;
    dot.Paint(still);
    const std::vector<Drawn> ovals = Kind(still, "Oval");
    ASSERT_EQ(ovals.size(), 1u);
    EXPECT_EQ(ovals[0].color.a, 255);
    EXPECT_EQ(ovals[0].rect, (RectF{0, 7, 6, 13})); // ringScale 1: the centre at x = 3

    // Breathing: opaque at the ends of a period, minAlpha in its middle, for ever.
    dot.SetAttribute("ringScale", "3");
    dot.SetAttribute("autoplay", "1");
    ASSERT_TRUE(AnimationScheduler::Instance().HasAnimations());
    AnimationScheduler::Instance().Tick(200); // half of the 400 ms period
    EXPECT_FLOAT_EQ(dot.alpha, 0.5f);
    EXPECT_FLOAT_EQ(dot.phase, 0.5f);
    RecordingCanvas half;
    dot.Paint(half);
    const std::vector<Drawn> both = Kind(half, "Oval");
    ASSERT_EQ(both.size(), 2u);
    // Ring: radius 3 + (9 - 3) x 0.5, alpha (1 - 0.5) x 1 x 255, stroked 0 wide: filled.
    EXPECT_EQ(both[0].rect, (RectF{3, 4, 15, 16}));
    EXPECT_EQ(both[0].color.a, 127);
    EXPECT_EQ(both[0].strokeWidth, 0);
    EXPECT_EQ(both[1].color.a, 127); // the dot at alpha 0.5
    AnimationScheduler::Instance().Tick(200);
    // At the end of the period alpha is back at 1 and, because autoplay is still on, a new period
    // starts. 100 ms into it the phase is 0.25.
    EXPECT_FLOAT_EQ(dot.alpha, 1);
    EXPECT_TRUE(AnimationScheduler::Instance().HasAnimations()); // the next period
    AnimationScheduler::Instance().Tick(100);
    EXPECT_FLOAT_EQ(dot.phase, 0.25f);

    dot.autoplay = false; // the running period ends, and no other follows
    // 300 ms finishes the running 400 ms period that began 100 ms earlier.
    AnimationScheduler::Instance().Tick(300);
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
}

// The dot's destructor must remove its animation from the shared scheduler. Otherwise the final
// Tick would call into a freed dot.
TEST(PulseDot, DestroyedWhileBreathingNothingCallsBack) {
    {
        auto dot = std::make_unique<FxPulseDot>();
        dot->SetAttribute("autoplay", "true");
        ASSERT_TRUE(AnimationScheduler::Instance().HasAnimations());
    }
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
    AnimationScheduler::Instance().Tick(2000);
}

} // namespace
} // namespace duic
