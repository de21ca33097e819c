/*
 * Tests the window rules that need no display. They cover hit-testing a frame point into resize
 * edges, caption or client; sorting presses on a menu popup; rejecting undersized saved
 * placements; scaling and centring sizes; moving saved rectangles back onto work areas; keeping
 * the restored rectangle while the window manager reports maximize, minimize and move sequences;
 * deriving the display scale; and turning wheel deltas into whole notches.
 */
#include "duic/core/DisplayScale.h"
#include "duic/core/WheelAccumulator.h"
#include "duic/core/WindowFrame.h"
#include "duic/core/WindowPlacement.h"

#include <gtest/gtest.h>

namespace duic {
namespace {

// The cases show an 8 px resize band: on a 400-wide window, x = 7 is Left and x = 8 is Client, and
// x = 392 (400 - 8) is Right. A maximized window loses the edges but keeps the caption, so (5,
// 295) is Client while (5, 20) is Caption.
TEST(FrameHitTest, EdgesOfARestoredWindowThenCaption) {
    const int w = 400, h = 300;
    // Any nonzero result marks a caption point; here that is the top 40 px.
    CaptionHitTestFn caption = [](PointF p) { return p.y < 40 ? 1 : 0; };
    struct Case {
        float x, y;
        bool maximized;
        FrameHit expected;
    } cases[] = {
        {5, 295, false, FrameHit::BottomLeft}, {5, 295, true, FrameHit::Client},
        {5, 20, true, FrameHit::Caption},      {7, 150, false, FrameHit::Left},
        {8, 150, false, FrameHit::Client},     {0, 0, false, FrameHit::TopLeft},
        {399, 0, false, FrameHit::TopRight},   {392, 150, false, FrameHit::Right},
        {391, 150, false, FrameHit::Client},   {399, 299, false, FrameHit::BottomRight},
        {200, 7, false, FrameHit::Top},        {200, 8, false, FrameHit::Caption},
        {200, 292, false, FrameHit::Bottom},   {200, 291, false, FrameHit::Client},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestFrame({c.x, c.y}, w, h, c.maximized, false, caption), c.expected)
            << c.x << "," << c.y << " maximized " << c.maximized;
    // Without a caption callback, and for menu popups, inner points are client.
    EXPECT_EQ(HitTestFrame({200, 20}, w, h, false, false, {}), FrameHit::Client);
    // With the popup flag set, even a corner point counts as client.
    EXPECT_EQ(HitTestFrame({0, 0}, w, h, false, true, caption), FrameHit::Client);
}

TEST(FrameHitTest, MenuPopupPressesInsideOutsideAndWhileHidden) {
    // The popup bounds are half-open: x = 99.5 is inside a 100-wide popup, while x = 100 or y = 50
    // is outside. When the popup is hidden, outside presses are ignored, not turned into a hide.
    EXPECT_EQ(ClassifyPopupPress({0, 0}, 100, 50, true), PopupPress::Deliver);
    EXPECT_EQ(ClassifyPopupPress({99.5f, 49}, 100, 50, true), PopupPress::Deliver);
    EXPECT_EQ(ClassifyPopupPress({100, 10}, 100, 50, true), PopupPress::Hide);
    EXPECT_EQ(ClassifyPopupPress({-1, 10}, 100, 50, true), PopupPress::Hide);
    EXPECT_EQ(ClassifyPopupPress({10, 50}, 100, 50, true), PopupPress::Hide);
    EXPECT_EQ(ClassifyPopupPress({-1, 10}, 100, 50, false), PopupPress::Ignore);
    EXPECT_EQ(ClassifyPopupPress({10, 10}, 100, 50, false), PopupPress::Deliver);
}

TEST(PlacementTest, UsableSavedPlacements) {
    // A saved placement needs width above 100 and height above 80: 100 x 600 and 600 x 80 are
    // rejected, 101 x 81 is accepted.
    EXPECT_FALSE(IsPlacementUsable({0, 0, 100, 600, false, 0}));
    EXPECT_FALSE(IsPlacementUsable({0, 0, 600, 80, false, 0}));
    EXPECT_TRUE(IsPlacementUsable({0, 0, 101, 81, false, 0}));
}

TEST(PlacementTest, ScaledSizeAndCentringAt144Dpi) {
    // Scaling rounds halves up and saturates at INT32_MAX instead of overflowing.
    EXPECT_EQ(ScaleLength(1200, 1.5f), 1800);
    EXPECT_EQ(ScaleLength(770, 1.5f), 1155);
    EXPECT_EQ(ScaleLength(3, 1.5f), 5); // 4.5 rounds up
    EXPECT_EQ(ScaleLength(2000000000, 8.0f), INT32_MAX);
    const ScreenRect wa{0, 0, 1920, 1050};
    // Offsets are halved and truncated toward zero: x = (1920 - 1800) / 2 = 60 and y = (1050 -
    // 1155) / 2 = -52.5, giving -52. The result may extend above the work area.
    EXPECT_EQ(CenterInWorkArea(wa, 1800, 1155), (ScreenRect{60, -52, 1800, 1155}));
    // Offsets from the work area's origin: x = 100 + 701 / 2 = 450 and y = 30 + 499 / 2 = 279.
    EXPECT_EQ(CenterInWorkArea({100, 30, 1001, 700}, 300, 201), (ScreenRect{450, 279, 300, 201}));
}

TEST(PlacementTest, OffScreenRectanglesComeBackToTheNearestWorkArea) {
    // A rectangle with too little of itself visible is moved wholly inside the nearest area. For
    // example, x = 5000 becomes 1920 + 1280 - 800 = 2400, and y = 3000 becomes 1050 - 600 = 450. A
    // rectangle larger than the area takes the area's size.
    const std::vector<ScreenRect> areas{{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
    struct Case {
        ScreenRect saved, expected;
    } cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},     // on the first monitor
        {{1800, 100, 800, 600}, {1800, 100, 800, 600}},   // spans both
        {{-790, 100, 800, 600}, {0, 100, 800, 600}},      // 10 px visible is not enough
        {{5000, 200, 800, 600}, {2400, 200, 800, 600}},   // a monitor that is gone, right
        {{100, 3000, 800, 600}, {100, 450, 800, 600}},    // below everything
        {{-3000, -3000, 3000, 2000}, {0, 0, 1920, 1050}}, // too big: shrunk to fit
        {{1800, 1040, 800, 600}, {1120, 450, 800, 600}},  // 10 px of height visible
    };
    for (const Case& c : cases) {
        const ScreenRect r = ClampToWorkAreas(c.saved, areas);
        EXPECT_EQ(r, c.expected) << c.saved.x << "," << c.saved.y << " -> " << r.x << "," << r.y << " "
                                 << r.width << "x" << r.height;
    }
    // With no work areas at all, the saved rectangle comes back unchanged.
    EXPECT_EQ(ClampToWorkAreas({-5000, 0, 10, 10}, {}), (ScreenRect{-5000, 0, 10, 10}));
}

TEST(PlacementTest, TheMaximizedRectangleNeverBecomesTheNormalOne) {
    const ScreenRect placed{100, 80, 300, 200}, moved{140, 90, 300, 200}, full{0, 0, 1920, 1080};
    struct Report {
        ScreenRect rect;
        bool maximized = false;
        bool minimized = false;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        ScreenRect expected;
    } cases[] = {
        {"moved while restored", {{moved}}, moved},
        {"maximized, state first", {{full, true}}, placed},
        {"maximized, size before the state", {{full}, {full, true}}, placed},
        {"maximized, the state before the size", {{moved}, {placed}, {placed, true}, {full, true}}, placed},
        {"restored", {{full, true}, {placed}}, placed},
        // A window manager ending a move begun while maximized puts that size back.
        {"state dropped, size kept", {{full, true}, {placed}, {full}}, placed},
        {"moved after a restore", {{full, true}, {placed}, {moved}}, moved},
        {"minimized", {{{0, 0, 1, 1}, false, true}}, placed},
    };
    // Each case starts from the placed rectangle and feeds the reports in order. Maximized or
    // minimized reports, and a full-size report arriving just before or just after a maximized
    // one, leave the placed rectangle. A plain move while restored replaces it.
    for (const Case& c : cases) {
        NormalRect normal;
        normal.Place(placed);
        for (const Report& r : c.reports) normal.Report(r.rect, r.maximized, r.minimized);
        EXPECT_EQ(normal.rect(), c.expected) << c.name;
    }
}

TEST(DisplayScaleTest, OverrideThenResolutionTimesUserScale) {
    // A positive numeric override wins outright.
    EXPECT_FLOAT_EQ(ComputeDisplayScale("1.5", 96, nullptr), 1.5f);
    // An unreadable, zero or negative override falls back to the resolution over 96: 144 / 96 =
    // 1.5.
    EXPECT_FLOAT_EQ(ComputeDisplayScale("abc", 144, nullptr), 1.5f);
    EXPECT_FLOAT_EQ(ComputeDisplayScale("0", 96, nullptr), 1.0f);
    EXPECT_FLOAT_EQ(ComputeDisplayScale("-2", 96, nullptr), 1.0f);
    // A negative resolution gives 1.
    EXPECT_FLOAT_EQ(ComputeDisplayScale(nullptr, -1, nullptr), 1.0f);
    // 120 / 96 = 1.25 is multiplied by the user scale 2, giving 2.5. An unreadable user scale
    // leaves 1.
    EXPECT_FLOAT_EQ(ComputeDisplayScale(nullptr, 120, "2"), 2.5f);
    EXPECT_FLOAT_EQ(ComputeDisplayScale("", 96, "x"), 1.0f);
}

TEST(WheelTest, NotchesAndSmoothDeltas) {
    // The returned notches have the opposite sign to the delta.
    WheelAccumulator wheel;
    // Two wheel steps toward the user.
    EXPECT_EQ(wheel.Add(1.0), -1);
    EXPECT_EQ(wheel.Add(1.0), -1);
    EXPECT_EQ(wheel.Add(-2.0), 2);
    // A touchpad: fractions gather into whole notches.
    EXPECT_EQ(wheel.Add(-0.4), 0);
    EXPECT_EQ(wheel.Add(-0.4), 0);
    // -0.4 three times adds up to -1.2, which returns one notch and leaves -0.2.
    EXPECT_EQ(wheel.Add(-0.4), 1);
    // Turning back discards what was left over.
    EXPECT_EQ(wheel.Add(0.9), 0);
    // The -0.2 left over is dropped when 0.9 turns the direction, so 0.9 + 0.2 = 1.1 gives a
    // notch. Had the leftover been kept, the sum would have been 0.9 and there would be no notch.
    EXPECT_EQ(wheel.Add(0.2), -1);
}

} // namespace
} // namespace duic
