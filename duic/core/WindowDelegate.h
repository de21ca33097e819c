#pragma once

#include "duic/core/Input.h"
#include "duic/render/Types.h"

#include <string_view>

namespace duic {

class ICanvas;

// How a host window hands its events on. Points and rectangles are client pixels.
class IWindowDelegate {
public:
    virtual ~IWindowDelegate() = default;
    virtual void OnResize(int width, int height) = 0;
    // dpi / 96.
    virtual void OnScaleChanged(float scale) = 0;
    virtual void OnPaint(ICanvas& canvas) = 0;
    virtual void OnMouseMove(PointF point) = 0;
    virtual void OnMouseDown(PointF point, MouseButton button) = 0;
    virtual void OnMouseUp(PointF point, MouseButton button) = 0;
    virtual void OnDoubleClick(PointF point) = 0;
    virtual void OnMouseLeave() = 0;
    // Positive away from the user.
    virtual void OnMouseWheel(PointF point, float notches) = 0;
    virtual void OnKeyDown(Key key, int modifiers) = 0;
    virtual void OnChar(char16_t ch) = 0;
    // The text being composed; empty when the composition ends.
    virtual void OnComposition(std::u16string_view text) = 0;
    // Timer 1, every 530 ms.
    virtual void OnTimer() = 0;
    // Timer 2, every 16 ms while animations run; false stops it.
    virtual bool OnAnimationTick() = 0;
    virtual bool GetCaretRect(RectF& out) = 0;
    // Another application became active.
    virtual void OnDeactivate() = 0;
    // This application became active again.
    virtual void OnActivate() = 0;
    // This window became the active one, or another window (of this application or another)
    // took that from it; told once too when a check first finds its state.
    virtual void OnWindowActive(bool active) { (void)active; }
    virtual CursorId GetCursorAt(PointF point) = 0;
    // The release of a press went elsewhere (a popup's grab, a modal loop, another window
    // with the focus): whatever waited for it lets go. A window without capture has
    // nothing to drop.
    virtual void OnCaptureLost() {}
};

} // namespace duic
