/*
 * Checks the geometry of a screen-area selection. Two drag corners become a rectangle, that
 * rectangle is mapped to device pixels and clipped to the screen, and a tracker turns press,
 * motion, release and escape events into a final selection. The tracker cases cover a drag, a
 * plain click, a release with another button, an escape, and events that come without a left
 * press.
 */
#include "obpublic/ScreenSelection.h"

#include <gtest/gtest.h>

namespace {

using obpublic::PixelRect;
using obpublic::SelectionTracker;

TEST(ScreenSelection, RectangleFromEitherDirection) {
    struct Case {
        int32_t x0, y0, x1, y1;
        std::optional<PixelRect> rect;
    };
    // PixelRect is x, y, width, height. Whichever corner the drag starts from, the rectangle
    // starts at the smaller coordinates, and a zero width or height gives none.
    const Case cases[] = {
        {10, 20, 110, 70, PixelRect{10, 20, 100, 50}}, // down right
        {110, 70, 10, 20, PixelRect{10, 20, 100, 50}}, // up left
        {110, 20, 10, 70, PixelRect{10, 20, 100, 50}}, // down left
        {10, 70, 110, 20, PixelRect{10, 20, 100, 50}}, // up right
        {10, 20, 10, 70, std::nullopt},                // no width
        {10, 20, 110, 20, std::nullopt},               // no height
        {5, 5, 5, 5, std::nullopt},                    // a click
    };
    for (const Case& c : cases)
        EXPECT_EQ(obpublic::SelectionRect(c.x0, c.y0, c.x1, c.y1), c.rect) << c.x0 << c.y0;
}

TEST(ScreenSelection, DeviceCrop) {
    struct Case {
        PixelRect selection;
        int32_t scale, width, height;
        std::optional<PixelRect> crop;
    };
    // The selection is multiplied by the scale, so 2 turns 10,20,100,50 into 20,40,200,100. It is
    // then clipped to the device: 1900 + 100 on a width of 1920 leaves 20. At scale 2, -10,-10
    // becomes -20,-20 and keeps 20 of its 40 pixels each way. A crop wholly off screen is nullopt,
    // and scale 0 acts like 1.
    const Case cases[] = {
        {{10, 20, 100, 50}, 1, 1920, 1080, PixelRect{10, 20, 100, 50}},
        {{10, 20, 100, 50}, 2, 3840, 2160, PixelRect{20, 40, 200, 100}},
        {{1900, 1000, 100, 200}, 1, 1920, 1080, PixelRect{1900, 1000, 20, 80}}, // cut at the edge
        {{-10, -10, 20, 20}, 2, 100, 100, PixelRect{0, 0, 20, 20}},
        {{2000, 0, 10, 10}, 1, 1920, 1080, std::nullopt},
        {{10, 20, 100, 50}, 0, 1920, 1080, PixelRect{10, 20, 100, 50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(obpublic::DeviceCrop(c.selection, c.scale, c.width, c.height), c.crop)
            << c.scale << " " << c.selection.x;
}

TEST(ScreenSelection, TrackerRules) {
    {
        SelectionTracker drag;
        drag.Press(1, 50, 60);
        EXPECT_FALSE(drag.selection());
        // While dragging, Motion returns true to ask for a repaint, and selection is the live
        // rectangle from the press point to the pointer.
        EXPECT_TRUE(drag.Motion(10, 10));
        EXPECT_EQ(drag.selection(), (PixelRect{10, 10, 40, 50}));
        drag.Release(1, 0, 0);
        EXPECT_TRUE(drag.done());
        // The release point is the final corner, so the result spans 0,0 to the press at 50,60.
        EXPECT_EQ(drag.Result(), (PixelRect{0, 0, 50, 60}));
    }
    {
        SelectionTracker click;
        click.Press(1, 50, 60);
        click.Release(1, 50, 60);
        EXPECT_TRUE(click.done());
        EXPECT_FALSE(click.Result());
    }
    {
        SelectionTracker right;
        right.Press(1, 0, 0);
        right.Motion(40, 40);
        // A release with a button other than the one pressed ends the selection with no result.
        right.Release(3, 40, 40);
        EXPECT_TRUE(right.done());
        EXPECT_FALSE(right.Result());
        right.Release(1, 80, 80); // after the end nothing changes
        EXPECT_FALSE(right.Result());
    }
    {
        SelectionTracker escape;
        escape.Press(1, 0, 0);
        escape.Motion(40, 40);
        escape.Escape();
        EXPECT_TRUE(escape.done());
        EXPECT_FALSE(escape.Result());
    }
    {
        SelectionTracker idle;
        EXPECT_FALSE(idle.Motion(5, 5)); // moving without a press paints nothing
        idle.Press(3, 0, 0);             // a right press starts no drag
        EXPECT_FALSE(idle.dragging());
        idle.Release(1, 9, 9);
        EXPECT_FALSE(idle.done());
    }
}

} // namespace
