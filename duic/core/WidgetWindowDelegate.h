/*
 * Declares the IWindowDelegate that binds one window to one WidgetHost, forwarding every event to
 * it.
 */
#pragma once

#include "duic/core/WindowDelegate.h"

namespace duic {

class WidgetHost;

// Forwards every window event to a widget host (not owned). Input is dropped while the
// clipboard waits in a nested loop (IsInputBlocked).
class WidgetWindowDelegate final : public IWindowDelegate {
public:
    // Every method dereferences host without a check, so it must be non-null and outlive the
    // delegate.
    explicit WidgetWindowDelegate(WidgetHost* host) : m_host(host) {}
    WidgetHost* host() const { return m_host; }

    void OnResize(int width, int height) override;
    void OnScaleChanged(float scale) override;
    void OnPaint(ICanvas& canvas) override;
    void OnMouseMove(PointF point) override;
    void OnMouseDown(PointF point, MouseButton button) override;
    void OnMouseUp(PointF point, MouseButton button) override;
    void OnDoubleClick(PointF point) override;
    void OnMouseLeave() override;
    void OnMouseWheel(PointF point, float notches) override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;
    void OnComposition(std::u16string_view text) override;
    void OnTimer() override;
    bool OnAnimationTick() override;
    bool GetCaretRect(RectF& out) override;
    void OnDeactivate() override;
    void OnActivate() override;
    void OnWindowActive(bool active) override;
    CursorId GetCursorAt(PointF point) override;
    void OnCaptureLost() override;

private:
    // A non-owning pointer, set once and never reset.
    WidgetHost* m_host;
};

} // namespace duic
