/*
 * Pure functions that classify points of a borderless window and of a menu popup. HitTestFrame
 * checks the resize border first, then the caption callback. ClassifyPopupPress uses PopupContains
 * to decide whether a press reaches the delegate.
 */
#include "duic/core/WindowFrame.h"

namespace duic {

FrameHit HitTestFrame(PointF point, int width, int height, bool maximized, bool menuPopup,
                      const CaptionHitTestFn& caption) {
    if (menuPopup) return FrameHit::Client;
    if (!maximized) {
        const float x = point.x;
        const float y = point.y;
        const float right = float(width) - kResizeBorder;
        const float bottom = float(height) - kResizeBorder;
        // Corners are tested first. At width 400 the right edge starts at 392, so point (395, 3)
        // is TopRight.
        if (y < kResizeBorder && x < kResizeBorder) return FrameHit::TopLeft;
        if (y < kResizeBorder && x >= right) return FrameHit::TopRight;
        if (x < kResizeBorder) return y >= bottom ? FrameHit::BottomLeft : FrameHit::Left;
        if (x >= right) return y >= bottom ? FrameHit::BottomRight : FrameHit::Right;
        if (y < kResizeBorder) return FrameHit::Top;
        if (y >= bottom) return FrameHit::Bottom;
    }
    // A point is caption only when the callback returns exactly 1. A maximized window has no
    // resize border.
    if (caption && caption(point) == 1) return FrameHit::Caption;
    return FrameHit::Client;
}

bool PopupContains(PointF point, int bufferWidth, int bufferHeight) {
    return point.x >= 0 && point.x < float(bufferWidth) && point.y >= 0 && point.y < float(bufferHeight);
}

PopupPress ClassifyPopupPress(PointF point, int bufferWidth, int bufferHeight, bool popupShown) {
    if (PopupContains(point, bufferWidth, bufferHeight)) return PopupPress::Deliver;
    return popupShown ? PopupPress::Hide : PopupPress::Ignore;
}

} // namespace duic
