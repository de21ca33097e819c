/*
 * Routes a window's events, given in client pixels, into one widget tree. Each entry point divides
 * by the scale to get logical coordinates, hit-tests from the root, and calls the captured,
 * hovered or focused widget. Hover, capture, focus, the focus to restore after deactivation and
 * the tooltip widget are raw pointers that OnWidgetRemoved clears when a widget's destructor
 * reports it. Pointers local to one dispatch are registered with a Watch so they are cleared the
 * same way while a callback runs. Rectangles sent back out (invalidation, caret) are multiplied by
 * the scale again.
 */
#include "duic/core/WidgetHost.h"

#include "duic/core/Animation.h"
#include "duic/core/Hooks.h"
#include "duic/core/Widget.h"
#include "duic/render/Canvas.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

// A fixed step handed to the animation scheduler on every tick, matching the 16 ms animation timer
// rather than measuring elapsed time.
constexpr float kAnimationStepMs = 16.0f;

// Inverted rectangles count as empty too, so GetCaretRect treats them as no caret.
bool IsEmpty(const RectF& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

} // namespace

// Every widget gets this host as its sink, so their destructors reach OnWidgetRemoved.
WidgetHost::WidgetHost(std::unique_ptr<Widget> root) : m_root(std::move(root)) {
    if (m_root) m_root->SetHostRecursive(this);
}

WidgetHost::~WidgetHost() {
    // The tree must go while every member is still alive. In the default order m_watched, declared
    // last, is destroyed before m_root, yet the widget destructors still call OnWidgetRemoved,
    // which walks it.
    m_root.reset();
}

void WidgetHost::RequestRepaint() {
    if (m_repaint) m_repaint();
}

// The tree sends logical units and the callback takes pixels: at scale 1.5, a rect from 10 to 20
// becomes 15 to 30. Without a rectangle callback the whole window repaints.
void WidgetHost::InvalidateRect(const RectF& rect) {
    if (m_invalidateRect)
        m_invalidateRect(
            RectF{rect.left * m_scale, rect.top * m_scale, rect.right * m_scale, rect.bottom * m_scale});
    else
        RequestRepaint();
}

// Drops every host reference to a dying widget, including dispatch locals registered by Watch, so
// no later step calls into it. A focused widget still gets OnFocusOut, with its flag cleared
// first.
void WidgetHost::OnWidgetRemoved(Widget* widget) {
    if (m_hovered == widget) m_hovered = nullptr;
    if (m_captured == widget) m_captured = nullptr;
    if (m_focusBeforeDeactivate == widget) m_focusBeforeDeactivate = nullptr;
    if (m_focused == widget) {
        m_focused = nullptr;
        widget->focused = false;
        widget->OnFocusOut();
    }
    if (m_tooltipWidget == widget) {
        m_tooltipWidget = nullptr;
        m_tooltipText.clear();
        m_tooltipCountdown = 0;
    }
    for (Widget** p : m_watched)
        if (*p == widget) *p = nullptr;
}

void WidgetHost::LayoutRoot() {
    if (!m_root) return;
    // The root fills the client area in logical units: 1200 x 800 pixels at scale 1.5 gives 800 x
    // 533.33.
    m_root->bounds = RectF{0, 0, m_clientWidth / m_scale, m_clientHeight / m_scale};
    m_root->RelayoutTree();
}

void WidgetHost::OnResize(int width, int height) {
    m_clientWidth = width;
    m_clientHeight = height;
    LayoutRoot();
}

void WidgetHost::SetScale(float scale) {
    // This keeps the divisions in ToLogical and LayoutRoot away from zero or a flipped sign.
    m_scale = scale > 0 ? scale : 1.0f;
    LayoutRoot();
}

void WidgetHost::OnPaint(ICanvas& canvas) {
    // The scale is applied between Save and Restore so it does not outlive this paint.
    const int depth = canvas.Save();
    if (m_scale != 1.0f) canvas.Scale(m_scale, m_scale);
    if (m_root) m_root->PaintTree(canvas);
    canvas.Restore(depth);
}

void WidgetHost::SetFocus(Widget* widget) {
    if (widget == m_focused) return;
    // If the old widget's OnFocusOut destroys the new one, widget becomes null here.
    Watch watch(*this, widget);
    if (Widget* old = m_focused) {
        // Focus is cleared before the callback, so a SetFocus made from inside OnFocusOut finds
        // nothing to take away.
        m_focused = nullptr;
        old->focused = false;
        old->OnFocusOut();
    }
    // The old widget's callback may have destroyed the new one or moved the focus itself.
    if (widget && !m_focused) {
        m_focused = widget;
        widget->focused = true;
        widget->OnFocusIn();
    }
    RequestRepaint();
}

void WidgetHost::Deactivate() {
    Widget* focused = m_focused;
    // Told twice (the window, then the application): the focus to come back to stays.
    if (!focused) return;
    // The focus-out callback may destroy the widget: then there is nothing to come back to.
    Watch watch(*this, focused);
    SetFocus(nullptr);
    // There is a target to restore only if the focused widget survived and its callback set no
    // other focus.
    m_focusBeforeDeactivate = focused && m_focused == nullptr ? focused : nullptr;
}

void WidgetHost::Reactivate() {
    // The application is back, but another of its windows is the active one.
    if (!m_windowActive) return;
    // The exchange clears the saved target, so a second activation does not restore it again.
    Widget* widget = std::exchange(m_focusBeforeDeactivate, nullptr);
    // A focus set in the meantime wins over the saved one.
    if (widget && !m_focused) SetFocus(widget);
}

void WidgetHost::SetWindowActive(bool active) {
    m_windowActive = active;
    if (active)
        Reactivate();
    else
        Deactivate();
}

Widget* WidgetHost::HitTest(PointF logical, PointF& local) {
    local = logical;
    return m_root ? m_root->HitTest(logical, local) : nullptr;
}

CursorId WidgetHost::GetCursorAt(PointF pixel) {
    const PointF p = ToLogical(pixel);
    // While captured, the captured widget picks the cursor even when the pointer is outside it.
    if (m_captured) return m_captured->GetCursor(Widget::WindowToLocal(m_captured, p));
    PointF local;
    Widget* hit = HitTest(p, local);
    return hit ? hit->GetCursor(local) : CursorId::Arrow;
}

bool WidgetHost::GetCaretRect(RectF& out) {
    if (!m_focused) return false;
    const RectF r = m_focused->GetCaretRect();
    if (IsEmpty(r)) return false;
    const PointF tl = Widget::LocalToWindow(m_focused, PointF{r.left, r.top});
    const PointF br = Widget::LocalToWindow(m_focused, PointF{r.right, r.bottom});
    // Widget-local caret corners go to window logical units, then to pixels.
    out = RectF{tl.x * m_scale, tl.y * m_scale, br.x * m_scale, br.y * m_scale};
    return true;
}

void WidgetHost::SetHovered(Widget* widget) {
    // If the old widget's OnMouseLeave destroys the new one, OnMouseEnter is skipped.
    Watch watch(*this, widget);
    if (Widget* old = m_hovered) {
        m_hovered = nullptr;
        old->OnMouseLeave();
    }
    m_hovered = widget;
    if (widget) widget->OnMouseEnter();
}

void WidgetHost::OnMouseMove(PointF pixel) {
    const PointF p = ToLogical(pixel);
    // Hover and tooltip stay as they are while a press holds the capture.
    if (m_captured) {
        m_captured->OnMouseMove(Widget::WindowToLocal(m_captured, p));
        return;
    }
    HoverAt(p);
}

void WidgetHost::HoverAt(PointF logical) {
    PointF local;
    Widget* hit = HitTest(logical, local);
    // Callbacks in SetHovered may destroy hit. The watch then nulls it for the move and the
    // tooltip.
    Watch watch(*this, hit);
    if (hit != m_hovered) SetHovered(hit);
    if (hit) hit->OnMouseMove(local);
    UpdateTooltip(hit);
}

void WidgetHost::HideTooltip() {
    // HideTooltipHook runs only when a tooltip is shown, so repeated hides cost nothing.
    if (!m_tooltipShown) return;
    m_tooltipShown = false;
    if (HideTooltipHook) HideTooltipHook();
}

void WidgetHost::OnMouseDown(PointF pixel, MouseButton button) {
    if (mouseDownHook) mouseDownHook();
    HideTooltip();
    // With m_tooltipWidget cleared, the next hover, even over the same widget, starts a fresh
    // countdown.
    m_tooltipWidget = nullptr;
    m_tooltipText.clear();
    m_tooltipCountdown = 0;

    // A press decides the focus itself.
    m_focusBeforeDeactivate = nullptr;
    PointF local;
    Widget* hit = HitTest(ToLogical(pixel), local);
    Watch watch(*this, hit);
    m_captured = hit;
    if (button == MouseButton::Left) {
        // Only the left button moves focus. A null target, as on a press over no widget, clears
        // the focus.
        Widget* newFocus = hit ? hit->PressFocusTarget() : nullptr;
        if (newFocus != m_focused) SetFocus(newFocus);
    }
    // hit is watched, so if a focus callback destroyed it, no OnMouseDown follows.
    if (hit) hit->OnMouseDown(local, button);
}

void WidgetHost::OnMouseUp(PointF pixel, MouseButton button) {
    const PointF p = ToLogical(pixel);
    // The capture ends before the release is handed on: a click may open a modal loop.
    if (Widget* captured = m_captured) {
        m_captured = nullptr;
        captured->OnMouseUp(Widget::WindowToLocal(captured, p), button);
    }
    // Hover was frozen during the capture, so it is worked out again at the release point.
    HoverAt(p);
}

void WidgetHost::OnDoubleClick(PointF pixel) {
    PointF local;
    // A double click goes by hit test alone, without touching capture or focus.
    if (Widget* hit = HitTest(ToLogical(pixel), local)) hit->OnDoubleClick(local);
}

void WidgetHost::OnMouseLeave() {
    // While a press holds the capture, leaving the window keeps the hover. CancelCapture clears
    // the capture first and then comes here.
    if (m_captured) return;
    if (Widget* old = m_hovered) {
        m_hovered = nullptr;
        old->OnMouseLeave();
    }
    UpdateTooltip(nullptr);
}

void WidgetHost::CancelCapture() {
    if (!m_captured) return;
    m_captured = nullptr;
    OnMouseLeave();
}

void WidgetHost::OnMouseWheel(PointF pixel, float notches) {
    PointF local;
    Widget* widget = HitTest(ToLogical(pixel), local);
    Watch watch(*this, widget);
    // The wheel bubbles from the hit widget up through its parents until one handles it.
    while (widget) {
        if (widget->OnMouseWheel(notches)) {
            RequestRepaint();
            return;
        }
        // widget is watched: if its handler destroyed it, it is null now and the loop ends.
        if (widget) widget = widget->parent;
    }
}

void WidgetHost::OnKeyDown(Key key, int modifiers) {
    if (key != Key::Tab) {
        if (m_focused) m_focused->OnKeyDown(key, modifiers);
        return;
    }
    if (!m_root) return;
    // The Tab order is rebuilt on each press, so widgets added or removed since are included.
    std::vector<Widget*> order;
    m_root->CollectFocusable(order);
    if (order.empty()) return;
    const auto it = std::find(order.begin(), order.end(), m_focused);
    // With no focus, or a focus outside the list, Tab goes to the first widget even with Shift.
    Widget* next = order.front();
    if (it != order.end()) {
        const size_t i = static_cast<size_t>(it - order.begin());
        const size_t n = order.size();
        // The order wraps around: with n = 4, i = 0 and Shift gives (0+4-1)%4 = 3, the last; i = 3
        // forward gives 0.
        next = order[(modifiers & ModShift) ? (i + n - 1) % n : (i + 1) % n];
    }
    if (next != m_focused) SetFocus(next);
}

void WidgetHost::UpdateTooltip(Widget* widget) {
    Widget* candidate = widget && !widget->tooltip.empty() ? widget : nullptr;
    const std::u16string text = candidate ? candidate->tooltip : std::u16string();
    // For the same widget and text the countdown runs on, so moving within one widget does not
    // restart it.
    if (candidate == m_tooltipWidget && text == m_tooltipText) return;
    m_tooltipWidget = candidate;
    m_tooltipText = text;
    // A countdown of 1 shows the tooltip on the next OnTimer.
    m_tooltipCountdown = candidate ? 1 : 0;
    // Any change of widget or text hides a tooltip that is showing.
    HideTooltip();
}

void WidgetHost::OnTimer() {
    // Drives the caret blink of text widgets, which draw it within their bounds: the rest of
    // the window stays as it is, so a window at rest with a focused edit paints a small part.
    if (m_focused) {
        const PointF a = Widget::LocalToWindow(m_focused, PointF{0, 0});
        // The rectangle is in window logical units; InvalidateRect scales it.
        InvalidateRect(RectF{a.x, a.y, a.x + m_focused->Width(), a.y + m_focused->Height()});
    }
    // A countdown of 0 means nothing is pending, or the tooltip has already been shown.
    if (!m_tooltipWidget || m_tooltipCountdown < 1) return;
    // The decrement happens even without a hook, so the countdown ends with no retry.
    if (--m_tooltipCountdown != 0 || !ShowTooltipHook) return;
    Widget* w = m_tooltipWidget;
    // The anchor is a zero-height rectangle along the widget's bottom edge, in logical units,
    // unlike InvalidateRect's pixels.
    const PointF a = Widget::LocalToWindow(w, PointF{0, w->Height()});
    m_tooltipShown = true;
    ShowTooltipHook(RectF{a.x, a.y, a.x + w->Width(), a.y}, std::u16string(m_tooltipText));
}

bool WidgetHost::OnAnimationTick() {
    // The scheduler's result decides whether the 16 ms timer keeps running. There is no repaint
    // once nothing moves.
    if (!AnimationScheduler::Instance().Tick(kAnimationStepMs)) return false;
    RequestRepaint();
    return true;
}

} // namespace duic
