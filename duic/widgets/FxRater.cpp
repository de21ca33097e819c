/*
 * Draws a row of star characters in square cells and turns clicks into a rating from 0 to count.
 * CellSize gives the side of each cell, and StarAt maps an x to its star index. OnMouseMove keeps
 * hoverIndex for the preview that Paint draws in place of value, and OnMouseLeave clears it.
 * OnMouseDown sets value and calls a copy of onChange.
 */
#include "duic/widgets/FxRater.h"

#include "duic/core/Parse.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Saturate.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

constexpr Color kFilledStar = Color::Hex(0xF5B50C);
constexpr Color kEmptyStar = Color::Hex(0xC8CDD4);

} // namespace

FxRater::FxRater(Ref<Font> starFont) : font(std::move(starFont)) {}

FxRater::~FxRater() = default;

bool FxRater::SetAttribute(std::string_view attrName, std::string_view text) {
    if (attrName == "count") {
        const int n = ParseTruncatedInt(text);
        // Example: 0 or 1 give 1, 7 gives 7, and 500 gives 100. The value is then held within the
        // new count.
        count = n < 2 ? 1 : std::min(n, kMaxCount);
        value = std::clamp(value, 0, count);
        Invalidate();
    } else if (attrName == "value") {
        value = std::clamp(ParseTruncatedInt(text), 0, count);
    } else {
        return Widget::SetAttribute(attrName, text);
    }
    return true;
}

float FxRater::CellSize() const {
    // Example: width 200, height 30 and five stars give min(40, 30) = 30.
    return std::min(Width() / float(count >= 2 ? count : 1), Height());
}

int FxRater::StarAt(float x) const {
    const float cell = CellSize();
    // A zero, negative or NaN cell size means no star lies under any x.
    if (!(cell > 0)) return -1;
    // Example: with cell 30, x = 65 gives index 2, the third star.
    const int i = TruncateToInt(double(x) / cell);
    return i >= 0 && i < count ? i : -1;
}

void FxRater::OnMouseMove(PointF local) {
    const int i = StarAt(local.x);
    if (i == hoverIndex) return;
    hoverIndex = i;
    Invalidate();
}

void FxRater::OnMouseLeave() {
    if (hoverIndex == -1) return;
    hoverIndex = -1;
    Invalidate();
}

void FxRater::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    const int i = StarAt(local.x);
    if (i < 0) return;
    // Clicking the star equal to the rating clears it: with value 3, a click on index 2 gives 0,
    // and a click on index 4 gives 5.
    value = std::clamp(i + 1 == value ? 0 : i + 1, 0, count);
    if (onChange) {
        // A copy: the callback may replace it.
        const std::function<void(int)> fn = onChange;
        fn(value);
    }
    Invalidate();
}

void FxRater::Paint(ICanvas& canvas) {
    if (!font) return;
    const float cell = CellSize();
    const float bottom = std::min(Height(), cell);
    // While hovering, the row previews the rating that a click would give.
    const int filled = hoverIndex >= 0 ? hoverIndex + 1 : value;
    for (int i = 0; i < count; ++i) {
        const float x = float(i) * cell;
        const bool on = i < filled;
        DrawTextIn(canvas, on ? u"\u2605" : u"\u2606", {x, 0, x + cell, bottom}, font.get(),
                   on ? kFilledStar : kEmptyStar, kTextCentered);
    }
}

} // namespace duic
