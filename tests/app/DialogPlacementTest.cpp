#include "app/DialogPlacement.h"

#include <gtest/gtest.h>

namespace {

using duic::ScreenRect;

TEST(DialogPlacement, CentredOnTheOwnerAndKeptInsideTheWorkArea) {
    const ScreenRect work{0, 30, 1920, 1050}; // a panel above
    struct Case {
        std::optional<ScreenRect> owner;
        int width, height;
        int x, y;
    };
    const Case cases[] = {
        {ScreenRect{100, 100, 1200, 770}, 540, 450, 430, 260},   // centred
        {ScreenRect{100, 100, 1201, 771}, 541, 451, 430, 260},   // halves rounded toward zero
        {ScreenRect{-900, 100, 1200, 770}, 540, 450, 0, 260},    // owner off the left edge
        {ScreenRect{1500, 900, 1200, 770}, 540, 450, 1380, 630}, // off the right and bottom
        {ScreenRect{100, -700, 1200, 770}, 540, 450, 430, 30},   // above the work area's top
        {ScreenRect{0, 30, 100, 80}, 540, 450, 0, 30},           // a small owner in the corner
        {ScreenRect{0, 0, 1920, 1080}, 2000, 1100, -80, -20},    // larger than the work area:
                                                                 // its right and bottom edges win
        {std::nullopt, 540, 450, 690, 330},                      // no owner: the work area's centre
    };
    for (const Case& c : cases) {
        const ScreenRect r = PlaceDialog(c.owner, work, c.width, c.height);
        EXPECT_EQ(r, (ScreenRect{c.x, c.y, c.width, c.height}))
            << (c.owner ? c.owner->x : -1) << "," << (c.owner ? c.owner->y : -1) << " " << c.width;
    }
}

} // namespace
