/*
 * Tests the scroll bar: ComputeScrollBar's thumb and track geometry, ScrollBar's press-and-drag
 * handling with clamping, and the alpha values DrawScrollBar paints for the track and the thumb,
 * both idle and hovered.
 */
#include "duic/core/ScrollBar.h"
#include "duic/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace duic {
namespace {

TEST(ScrollBarTest, Geometry) {
    struct Case {
        RectF viewport;
        float content, offset;
        bool exists;
        float thumbTop, thumbLength, range;
    };
    // Worked case: viewport 50 to 450 (400 high) and content 800 give a thumb of 400 * 400 / 800 =
    // 200 and a range of 800 - 400 = 400; offset 200 is half the range, so the thumb top is 50 +
    // 0.5 * (400 - 200) = 150. An overflow of 0.4 makes no bar but 0.6 does, and a thumb of 100 *
    // 100 / 10000 = 1 is raised to 24.
    const Case cases[] = {
        {{0, 0, 10, 100}, 100.4f, 0, false, 0, 99.6f, 0.4f},
        {{0, 0, 10, 100}, 100.6f, 0, true, 0, 99.4036f, 0.6f},
        {{0, 0, 10, 100}, 10000, 0, true, 0, 24, 9900},
        {{0, 50, 10, 450}, 800, 200, true, 150, 200, 400},
        {{0, 0, 10, 20}, 1000, 0, true, 0, 24, 980}, // longer than the viewport
    };
    for (const Case& k : cases) {
        const ScrollBarGeometry g = ComputeScrollBar(k.viewport, k.content, k.offset);
        EXPECT_EQ(g.exists, k.exists) << k.content;
        if (!k.exists) continue;
        EXPECT_FLOAT_EQ(g.thumbTop, k.thumbTop) << k.content;
        EXPECT_NEAR(g.thumbLength, k.thumbLength, 1e-3) << k.content;
        EXPECT_NEAR(g.range, k.range, 1e-3) << k.content;
        // The track is the rightmost 9 units of the viewport, at full height.
        EXPECT_EQ(g.track,
                  (RectF{k.viewport.right - 9, k.viewport.top, k.viewport.right, k.viewport.bottom}));
    }
}

TEST(ScrollBarTest, Dragging) {
    const RectF v{0, 0, 100, 400}; // content 800: thumb 200 long, range 400
    struct Case {
        const char* name;
        float startOffset;
        PointF press;
        bool starts;
        float offsetAfterPress;
        float moveTo;
        float offsetAfterMove;
    };
    // The hit strip starts at x 89, two units left of the track at 91. Thumb travel is 400 - 200 =
    // 200, so moving 100 moves the offset by 100 / 200 * 400 = 200. A press on the track at 300
    // centres the thumb there: top 200, offset 400. Drags far up or down clamp to 0 and 400.
    const Case cases[] = {
        {"edge of the hit strip", 0, {89, 50}, true, 0, 150, 200},
        {"left of the strip", 0, {88.5f, 50}, false, 0, 0, 0},
        {"thumb keeps its hold", 100, {95, 60}, true, 100, 60, 100},
        {"track press centres", 0, {95, 300}, true, 400, 200, 200},
        {"far above", 200, {95, 150}, true, 200, -5000, 0},
        {"far below", 0, {95, 10}, true, 0, 5000, 400},
    };
    for (const Case& k : cases) {
        ScrollBar bar;
        bar.offset = k.startOffset;
        EXPECT_EQ(bar.BeginDrag(k.press, v, 800), k.starts) << k.name;
        // dragging is an int that is set to 1 only when BeginDrag starts a drag.
        EXPECT_EQ(bar.dragging, k.starts ? 1 : 0) << k.name;
        EXPECT_FLOAT_EQ(bar.offset, k.offsetAfterPress) << k.name;
        if (!k.starts) continue;
        bar.UpdateDrag(k.moveTo, v, 800);
        EXPECT_FLOAT_EQ(bar.offset, k.offsetAfterMove) << k.name;
    }

    ScrollBar none;
    // Content only 0.4 over the viewport makes no bar, so there is nothing to drag.
    EXPECT_FALSE(none.BeginDrag({95, 50}, {0, 0, 100, 100}, 100.4f));
    ScrollBar tiny;
    EXPECT_TRUE(tiny.BeginDrag({95, 10}, {0, 0, 100, 20}, 1000));
    // The 24-unit thumb is longer than the 20-unit viewport, leaving no travel, and the drag
    // leaves the offset at 0.
    tiny.UpdateDrag(500, {0, 0, 100, 20}, 1000);
    EXPECT_EQ(tiny.offset, 0);
}

TEST(ScrollBarTest, PainterAlphas) {
    auto device = CreateCairoRenderDevice();
    for (bool hovered : {false, true}) {
        auto canvas = device->CreateCanvas(20, 100);
        // With content 400 in a 100-high viewport, the thumb is 100 * 100 / 400 = 25 long.
        DrawScrollBar(*canvas, {0, 0, 20, 100}, 400, 0, hovered); // thumb 0..25
        PixelAccess px;
        ASSERT_TRUE(canvas->GetPixels(&px));
        auto alpha = [&](int x, int y) {
            // Alpha is byte 3 of each 4-byte pixel, and rows are rowBytes apart.
            return int(px.pixels[size_t(y) * px.rowBytes + size_t(x) * 4 + 3]);
        };
        const int track = hovered ? 22 : 12;
        const int thumb = hovered ? 235 : 160;
        EXPECT_EQ(alpha(15, 80), track);
        // The thumb is drawn over the track with source-over blending, so the alphas combine as
        // thumb + track * (255 - thumb) / 255; hovered, that is 235 + 22 * 20 / 255, about 236.7.
        EXPECT_NEAR(alpha(16, 12), thumb + track * (255 - thumb) / 255.0, 1.0);
        EXPECT_EQ(alpha(10, 80), 0);     // left of the track
        EXPECT_EQ(alpha(16, 40), track); // below the thumb
    }
    auto canvas = device->CreateCanvas(20, 100);
    DrawScrollBar(*canvas, {0, 0, 20, 100}, 100, 0, true);
    PixelAccess px;
    canvas->GetPixels(&px);
    EXPECT_EQ(px.pixels[size_t(50) * px.rowBytes + 15 * 4 + 3], 0); // no bar, nothing drawn
}

} // namespace
} // namespace duic
