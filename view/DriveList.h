// Geometry of the drive drop-down, shared by its painter and the mouse handlers: a list
// under the search row, 214 wide, one 34-unit item per drive after "all drives" (item 0),
// inside a 6-unit margin.
#pragma once

#include "duic/render/Types.h"

namespace drive_list {

constexpr float kWidth = 214;
constexpr float kItemHeight = 34;
constexpr float kMargin = 6;

// The open list below the search frame, for `drives` drives.
inline duic::RectF ListRect(const duic::RectF& searchFrame, int drives) {
    const float left = searchFrame.left + 18, top = searchFrame.bottom + 6;
    return {left, top, left + kWidth, top + kItemHeight * static_cast<float>(drives + 1) + 2 * kMargin};
}

// Item k's band inside the list.
inline duic::RectF ItemRect(const duic::RectF& list, int k) {
    const float top = list.top + kMargin + kItemHeight * static_cast<float>(k);
    return {list.left + kMargin, top, list.right - kMargin, top + kItemHeight};
}

// The item under y (0 is all drives; counted towards zero, so the top margin is item 0), or
// -1 past the items of a list of `drives` drives.
inline int ItemAt(float y, const duic::RectF& list, int drives) {
    const int item = static_cast<int>((y - list.top - kMargin) / kItemHeight);
    return item >= 0 && item <= drives ? item : -1;
}

} // namespace drive_list
