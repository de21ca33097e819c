/*
 * Computes the overlay scroll bar's track and thumb from the viewport, the content height and the
 * offset, and stores none of it. The drag handlers and the painter each recompute it from the same
 * inputs on every call. BeginDrag records where the pointer holds the thumb. UpdateDrag then maps
 * the pointer's y back to an offset, using the inverse of the thumb-position formula.
 */
#include "duic/core/ScrollBar.h"

#include "duic/render/Canvas.h"

#include <algorithm>

namespace duic {

ScrollBarGeometry ComputeScrollBar(const RectF& v, float contentHeight, float offset) {
    ScrollBarGeometry g;
    const float h = v.Height();
    g.exists = contentHeight > h + 0.5f;
    g.track = {v.right - 9, v.top, v.right, v.bottom};
    // The thumb is proportional to the visible share but at least 24 long: a viewport of 200 over
    // content of 800 gives 200 * 200 / 800 = 50.
    g.thumbLength = std::max(24.f, h * h / contentHeight);
    g.range = std::max(0.f, contentHeight - h);
    const float fraction = g.range > 0 ? offset / g.range : 0;
    // With h 200, thumb 50, range 600 and offset 300, fraction is 0.5 and thumbTop is top + 150 *
    // 0.5 = top + 75.
    g.thumbTop = v.top + (h - g.thumbLength) * fraction;
    return g;
}

bool ScrollBar::BeginDrag(PointF p, const RectF& v, float contentHeight) {
    const ScrollBarGeometry g = ComputeScrollBar(v, contentHeight, offset);
    // The hit zone is 11 units wide, 2 more than the 9-unit track.
    if (!g.exists || p.x < v.right - 11) return false;
    const bool onThumb = p.y >= g.thumbTop && p.y <= g.thumbTop + g.thumbLength;
    grab = onThumb ? p.y - g.thumbTop : g.thumbLength / 2;
    dragging = 1;
    // Applies the press position at once, so a press off the thumb jumps the content there.
    UpdateDrag(p.y, v, contentHeight);
    return true;
}

void ScrollBar::UpdateDrag(float pointerY, const RectF& v, float contentHeight) {
    const ScrollBarGeometry g = ComputeScrollBar(v, contentHeight, offset);
    const float length = g.exists ? g.thumbLength : 0;
    const float free = v.Height() - length;
    // Inverse of the thumb position: with grab 25, top 0 and free 150, pointer y 100 gives
    // fraction 0.5 and offset 300 of range 600.
    const float fraction = free > 0 ? (pointerY - grab - v.top) / free : 0;
    offset = std::clamp(fraction * g.range, 0.f, g.range);
}

void DrawScrollBar(ICanvas& canvas, const RectF& v, float contentHeight, float offset, bool hovered) {
    const ScrollBarGeometry g = ComputeScrollBar(v, contentHeight, offset);
    if (!g.exists) return;
    Paint paint;
    paint.color = Color{uint8_t(hovered ? 22 : 12), 0, 0, 0};
    canvas.DrawRect(g.track, paint);
    paint.color = Color::Hex(0x6E6E6E, hovered ? 235 : 160);
    canvas.DrawRoundRect({v.right - 7, g.thumbTop + 1, v.right - 1, g.thumbTop + g.thumbLength - 1}, 3, 3,
                         paint);
}

} // namespace duic
