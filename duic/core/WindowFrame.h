#pragma once

#include "duic/render/Types.h"

#include <functional>

namespace duic {

// What a point of a borderless window stands for: the client area, the caption (drags the
// window) or one of the eight resize edges.
enum class FrameHit {
    Client,
    Caption,
    Left,
    Right,
    Top,
    TopLeft,
    TopRight,
    Bottom,
    BottomLeft,
    BottomRight,
};

// Client pixels; 1 marks a caption point.
using CaptionHitTestFn = std::function<int(PointF point)>;

inline constexpr int kResizeBorder = 8;

// Hit test of a borderless window of the given client size: an 8-pixel resize border while
// the window is restored, then the caption callback. Menu popups are client everywhere.
FrameHit HitTestFrame(PointF point, int width, int height, bool maximized, bool menuPopup,
                      const CaptionHitTestFn& caption);

// The inside of a menu popup is its buffer: 0 <= x < width and 0 <= y < height.
bool PopupContains(PointF point, int bufferWidth, int bufferHeight);

enum class PopupPress {
    Deliver, // to the delegate
    Hide,    // an outside press on a shown popup: hide it, tell nobody
    Ignore,  // an outside press while hidden
};
PopupPress ClassifyPopupPress(PointF point, int bufferWidth, int bufferHeight, bool popupShown);

} // namespace duic
