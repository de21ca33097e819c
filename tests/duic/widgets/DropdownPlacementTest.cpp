/*
 * Pins down DropdownHeight and PlaceDropdown with table cases. DropdownHeight sizes a list from
 * its row count, row height and gap. PlaceDropdown turns an anchor rect in the owner's scaled
 * coordinates into a screen rect for the list window, kept inside an optional work area. Each case
 * carries its inputs or a name into the failure message.
 */
#include "duic/widgets/DropdownPlacement.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace duic {

// Lets gtest print a MenuWindowRect as {x,y,width,height} when an expectation fails.
inline std::ostream& operator<<(std::ostream& os, const MenuWindowRect& r) {
    return os << "{" << r.x << "," << r.y << "," << r.width << "," << r.height << "}";
}

namespace {

// Rows are capped at 8, and height is rows * itemHeight + (rows - 1) * gap + 4. So 3 rows give 72
// + 4 + 4 = 80, 12 rows give 192 + 14 + 4 = 210, and no rows give 0. A negative or NaN gap counts
// as 0, and a row is at least 1 tall, so 3 zero-height rows give 7. The 1e30 sizes are capped, so
// the result is the finite 15004.
TEST(DropdownPlacement, HeightShowsAtMostEightRowsWithGapsAndAFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int count;
        float itemHeight, gap;
        float height;
    } cases[] = {
        {3, 24, 2, 80}, {12, 24, 2, 210}, {8, 24, 2, 210},  {1, 24, 2, 28},
        {0, 24, 2, 0},  {0, 24, 10, 0},   {3, 24, -30, 76}, {3, 24, nan, 76},
        {3, 0, 0, 7},   {3, -4, 2, 11},   {2, nan, 0, 6},   {100000, 1e30f, 1e30f, 8 * 2000 - 1000 + 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropdownHeight(c.count, c.itemHeight, c.gap), c.height)
            << c.count << " " << c.itemHeight << " " << c.gap;
}

// The list's left is originX + anchor.left * ownerScale and its top is below the anchor's bottom:
// 200 + 100 = 300 and 100 + 78 = 178. At scale 1.5 its size becomes 240 by 120. It flips above
// when its bottom would pass 1040 (950 + 78 + 80 = 1108), and it is pushed left or right and
// narrowed to the 1920 width. When neither side fits, it takes the side with more room, shortened
// to that room: 710 below beats 300 above.
TEST(DropdownPlacement, OpensBelowAndStaysInsideTheWorkArea) {
    const ScreenRect work{0, 0, 1920, 1040};
    const struct {
        const char* what;
        RectF anchor;
        float ownerScale;
        int originX, originY;
        float listScale;
        float height;
        MenuWindowRect expected;
    } cases[] = {
        {"below", {100, 50, 260, 78}, 1, 200, 100, 1, 80, {300, 178, 160, 80}},
        {"scaled", {100, 50, 260, 78}, 1.5f, 200, 100, 1.5f, 80, {350, 217, 240, 120}},
        {"flips above near the bottom", {100, 50, 260, 78}, 1, 200, 950, 1, 80, {300, 920, 160, 80}},
        {"just fits below", {100, 50, 260, 78}, 1, 200, 882, 1, 80, {300, 960, 160, 80}},
        {"moves left at the right edge", {1800, 50, 1960, 78}, 1, 0, 0, 1, 80, {1760, 78, 160, 80}},
        {"wider than the screen", {-50, 50, 2500, 78}, 1, 0, 0, 1, 80, {0, 78, 1920, 80}},
        {"left of the screen", {-90, 50, 70, 78}, 1, 0, 0, 1, 80, {0, 78, 160, 80}},
        // Fits on neither side: the side with more room, shortened to it.
        {"more room below", {0, 300, 100, 330}, 1, 0, 0, 1, 900, {0, 330, 100, 710}},
        {"more room above", {0, 700, 100, 730}, 1, 0, 0, 1, 900, {0, 0, 100, 700}},
        {"taller than the screen", {0, 10, 100, 40}, 1, 0, 0, 1, 5000, {0, 40, 100, 1000}},
        // An anchor below the screen still gets its list on it.
        {"anchor off screen", {0, 2000, 100, 2030}, 1, 0, 0, 1, 80, {0, 960, 100, 80}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceDropdown(c.anchor, c.ownerScale, c.originX, c.originY, c.listScale, c.height, work),
                  c.expected)
            << c.what;

    // Without a work area the list stays at the anchor's corner; absurd anchors saturate.
    EXPECT_EQ(PlaceDropdown({100, 50, 260, 78}, 1, 0, 9000, 1, 80, std::nullopt),
              (MenuWindowRect{100, 9078, 160, 80}));
    const MenuWindowRect far = PlaceDropdown({-1e30f, 0, 1e30f, 1e30f}, 1, 0, 0, 1, 80, std::nullopt);
    // The far anchor's left saturates at -100000000 rather than wrapping the int.
    EXPECT_EQ(far.x, -100000000);
    EXPECT_EQ(PlaceDropdown({10, 0, 10, 20}, 1, 0, 0, 1, 80, work).width, 1); // never empty
}

} // namespace
} // namespace duic
