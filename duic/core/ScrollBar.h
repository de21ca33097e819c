#pragma once

#include "duic/render/Types.h"

#include <cstdint>

namespace duic {

class ICanvas;

// Geometry of the overlay scroll bar of a viewport V showing content of height C.
struct ScrollBarGeometry {
    bool exists = false; // only when C > H + 0.5
    RectF track;         // the 9 units at V's right edge
    float thumbTop = 0;
    float thumbLength = 0; // max(24, H * H / C)
    float range = 0;       // max(0, C - H)
};

ScrollBarGeometry ComputeScrollBar(const RectF& viewport, float contentHeight, float offset);

// The state a scrolling widget keeps for its vertical overlay scroll bar. Wheel scrolling and
// clamping outside a drag are the owner's.
struct ScrollBar {
    float offset = 0;     // content units scrolled up, 0 at the top
    int32_t dragging = 0; // 1 while the thumb is dragged; the owner clears it on release
    float grab = 0;       // pointer distance from the thumb's top at the start of the drag

    // Starts a drag when the bar exists and the pointer is within 11 units of the right
    // edge; a press on the thumb keeps its hold point, elsewhere the thumb centres under it.
    bool BeginDrag(PointF pointer, const RectF& viewport, float contentHeight);
    // Moves the offset with the pointer, clamped to 0..range.
    void UpdateDrag(float pointerY, const RectF& viewport, float contentHeight);
};

// Draws track and thumb after the content, unscrolled; nothing when the bar does not exist.
void DrawScrollBar(ICanvas& canvas, const RectF& viewport, float contentHeight, float offset, bool hovered);

} // namespace duic
