/*
 * Adapts window events to a WidgetHost by forwarding each override to the matching host call.
 * Mouse, key, character and composition input is dropped while IsInputBlocked holds. Paint,
 * resize, scale, timers, activation, cursor queries and capture loss pass through regardless.
 * Characters and composition text go straight to the host's focused widget.
 */
#include "duic/core/WidgetWindowDelegate.h"

#include "duic/core/Hooks.h"
#include "duic/core/Widget.h"
#include "duic/core/WidgetHost.h"

namespace duic {

void WidgetWindowDelegate::OnResize(int width, int height) {
    m_host->OnResize(width, height);
}
void WidgetWindowDelegate::OnScaleChanged(float scale) {
    m_host->SetScale(scale);
}
void WidgetWindowDelegate::OnPaint(ICanvas& canvas) {
    m_host->OnPaint(canvas);
}

void WidgetWindowDelegate::OnMouseMove(PointF point) {
    // Blocked input is discarded, not queued.
    if (!IsInputBlocked()) m_host->OnMouseMove(point);
}

void WidgetWindowDelegate::OnMouseDown(PointF point, MouseButton button) {
    if (!IsInputBlocked()) m_host->OnMouseDown(point, button);
}

void WidgetWindowDelegate::OnMouseUp(PointF point, MouseButton button) {
    if (!IsInputBlocked()) m_host->OnMouseUp(point, button);
}

void WidgetWindowDelegate::OnDoubleClick(PointF point) {
    if (!IsInputBlocked()) m_host->OnDoubleClick(point);
}

void WidgetWindowDelegate::OnMouseLeave() {
    if (!IsInputBlocked()) m_host->OnMouseLeave();
}

void WidgetWindowDelegate::OnMouseWheel(PointF point, float notches) {
    if (!IsInputBlocked()) m_host->OnMouseWheel(point, notches);
}

void WidgetWindowDelegate::OnKeyDown(Key key, int modifiers) {
    if (!IsInputBlocked()) m_host->OnKeyDown(key, modifiers);
}

void WidgetWindowDelegate::OnChar(char16_t ch) {
    if (IsInputBlocked()) return;
    // With no focused widget, the character is lost.
    if (Widget* focused = m_host->focused()) focused->OnChar(ch);
}

void WidgetWindowDelegate::OnComposition(std::u16string_view text) {
    if (IsInputBlocked()) return;
    // Empty text ends the composition in the focused widget.
    if (Widget* focused = m_host->focused()) focused->SetCompositionText(text);
}

void WidgetWindowDelegate::OnTimer() {
    m_host->OnTimer();
}
bool WidgetWindowDelegate::OnAnimationTick() {
    return m_host->OnAnimationTick();
}
bool WidgetWindowDelegate::GetCaretRect(RectF& out) {
    return m_host->GetCaretRect(out);
}
void WidgetWindowDelegate::OnDeactivate() {
    m_host->Deactivate();
}
void WidgetWindowDelegate::OnActivate() {
    m_host->Reactivate();
}
void WidgetWindowDelegate::OnWindowActive(bool active) {
    m_host->SetWindowActive(active);
}
CursorId WidgetWindowDelegate::GetCursorAt(PointF point) {
    return m_host->GetCursorAt(point);
}
void WidgetWindowDelegate::OnCaptureLost() {
    // This is not gated by IsInputBlocked, so a lost capture ends even while input is dropped.
    m_host->CancelCapture();
}

} // namespace duic
