/*
 * Turns a drop-down list's logical sizes into screen pixels and fits the list into an optional
 * work area. DropdownHeight gives the logical height that PlaceDropdown then scales by the list's
 * own scale.
 */
#include "duic/widgets/DropdownPlacement.h"

#include "duic/render/Saturate.h"
#include "duic/widgets/FxListBox.h"

#include <algorithm>

namespace duic {

namespace {

// Pixels far beyond any screen are of no use; the bound keeps the sums below in range.
constexpr double kFarPixels = 1e8;

// Clamping before truncating keeps each value, and the sum with a screen origin, inside int32_t.
int32_t Pixels(double v) {
    return TruncateToInt(std::clamp(v, -kFarPixels, kFarPixels));
}

} // namespace

float DropdownHeight(int count, float itemHeight, float gap) {
    if (count <= 0) return 0;
    const float h = FxListBox::ClampItemHeight(itemHeight);
    const float g = gap > 0 ? std::min(gap, FxListBox::kMaxItemHeight) : 0.0f; // NaN too
    const int rows = std::min(count, kDropdownVisibleRows);
    // The last gap is taken off and the frame added: 3 rows of 20 with gap 2 give 3 × 22 − 2 + 4 =
    // 68; 10 rows are capped at 8, giving 178.
    return float(rows) * (h + g) - g + kDropdownFrame;
}

MenuWindowRect PlaceDropdown(const RectF& anchor, float ownerScale, int32_t originX, int32_t originY,
                             float listScale, float listHeight, const std::optional<ScreenRect>& workArea) {
    const int32_t below = Pixels(double(anchor.bottom) * ownerScale) + originY;
    const int32_t above = Pixels(double(anchor.top) * ownerScale) + originY;
    // Position uses the owner's scale, because the anchor is in the owner's units, while size uses
    // the list's scale.
    MenuWindowRect r{Pixels(double(anchor.left) * ownerScale) + originX, below,
                     std::max(Pixels(double(anchor.right - anchor.left) * listScale), 1),
                     std::max(Pixels(double(listHeight) * listScale), 1)};
    if (!workArea || workArea->width <= 0 || workArea->height <= 0) return r;
    const int32_t left = workArea->x, right = workArea->x + workArea->width;
    const int32_t top = workArea->y, bottom = workArea->y + workArea->height;

    r.width = std::min(r.width, workArea->width);
    if (r.x + r.width > right) r.x = right - r.width;
    r.x = std::max(r.x, left);

    r.height = std::min(r.height, workArea->height);
    // Work area 0 to 1000, anchor bottom 900, top 870, list 300 high: below fails (1200 > 1000),
    // above gives y = 570.
    if (below + r.height <= bottom) {
        r.y = below;
    } else if (above - r.height >= top) {
        r.y = above - r.height;
    } else if (bottom - below >= above - top) {
        r.y = below;
        r.height = std::max(bottom - below, 1);
    } else {
        r.height = std::max(above - top, 1);
        r.y = above - r.height;
    }
    // An anchor off the work area still gets its list on it.
    r.y = std::clamp(r.y, top, std::max(top, bottom - r.height));
    return r;
}

} // namespace duic
