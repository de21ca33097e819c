/*
 * Works out where a dialog's rectangle goes on screen, from its owner's rectangle and the work
 * area, or by centring it in the work area when there is no owner.
 */
#include "app/DialogPlacement.h"

#include <algorithm>

duic::ScreenRect PlaceDialog(const std::optional<duic::ScreenRect>& owner, const duic::ScreenRect& workArea,
                             int width, int height) {
    if (!owner) return duic::CenterInWorkArea(workArea, width, height);
    int left = owner->x + owner->width / 2 - width / 2;
    int top = owner->y + owner->height / 2 - height / 2;
    left = std::max(left, workArea.x);
    top = std::max(top, workArea.y);
    const int right = workArea.x + workArea.width;
    const int bottom = workArea.y + workArea.height;
    // The right and bottom pushes run last, so a dialog wider or taller than the work area ends
    // with its right or bottom edge on the work area's, and its left or top edge lies outside it.
    if (left + width > right) left = right - width;
    if (top + height > bottom) top = bottom - height;
    return {left, top, width, height};
}
