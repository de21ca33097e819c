#pragma once

#include "duic/core/Input.h"
#include "duic/core/WidgetHostSink.h"
#include "duic/render/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duic {

class ICanvas;
class Widget;

// Joins one widget tree to one window: routes the window's input (client pixels) to the
// captured, hit or focused widget, keeps hover, capture and focus, moves focus with Tab, runs
// the tooltip countdown, paints at the window's scale and advances animations.
//
// Widget callbacks run from here may destroy widgets; every pointer is read again after a
// callback. They must not destroy the host itself: a window or dialog is torn down later,
// outside the dispatch that asked for it.
class WidgetHost final : public IWidgetHostSink {
public:
    explicit WidgetHost(std::unique_ptr<Widget> root);
    // Destroys the tree first, while the host can still take its removal notices.
    ~WidgetHost() override;
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    void SetRepaintCallback(std::function<void()> callback) { m_repaint = std::move(callback); }
    // Takes a rectangle in pixels.
    void SetInvalidateRectCallback(std::function<void(const RectF&)> callback) {
        m_invalidateRect = std::move(callback);
    }
    // Called first on every press (the popup-menu host closes its menus here).
    std::function<void()> mouseDownHook;

    void RequestRepaint() override;
    void InvalidateRect(const RectF& rect) override;
    void OnWidgetRemoved(Widget* widget) override;
    float GetScale() override { return m_scale; }

    void OnResize(int width, int height);
    // 0 or less counts as 1.
    void SetScale(float scale);
    void OnPaint(ICanvas& canvas);
    void SetFocus(Widget* widget);
    // Another application took the active state: the focus goes, and comes back to the same
    // widget when this one is active again, so typing goes on where it was.
    void Deactivate();
    void Reactivate();
    // The same for the window alone: only the active window shows a focus (one caret on
    // the screen), and an inactive one gets its focus back only once it is active again.
    // A host whose window never tells counts as active.
    void SetWindowActive(bool active);
    CursorId GetCursorAt(PointF pixel);
    // The focused widget's caret in client pixels; false without one.
    bool GetCaretRect(RectF& out);

    void OnMouseMove(PointF pixel);
    void OnMouseDown(PointF pixel, MouseButton button);
    void OnMouseUp(PointF pixel, MouseButton button);
    void OnDoubleClick(PointF pixel);
    void OnMouseLeave();
    // The release of the captured press will not come: the capture ends without a release,
    // and hover starts afresh with the next move, as after the pointer left the window.
    void CancelCapture();
    void OnMouseWheel(PointF pixel, float notches);
    void OnKeyDown(Key key, int modifiers);
    // Window timer 1 (530 ms): caret blink repaint and tooltip countdown.
    void OnTimer();
    // Window timer 2 (16 ms); false when no animation is left.
    bool OnAnimationTick();
    void UpdateTooltip(Widget* widget);

    Widget* root() const { return m_root.get(); }
    Widget* hovered() const { return m_hovered; }
    Widget* captured() const { return m_captured; }
    Widget* focused() const { return m_focused; }
    Widget* tooltipWidget() const { return m_tooltipWidget; }
    const std::u16string& tooltipText() const { return m_tooltipText; }
    int32_t tooltipCountdown() const { return m_tooltipCountdown; }
    bool tooltipShown() const { return m_tooltipShown; }
    int32_t clientWidth() const { return m_clientWidth; }
    int32_t clientHeight() const { return m_clientHeight; }
    bool windowActive() const { return m_windowActive; }

private:
    // A pointer local to a dispatch that OnWidgetRemoved clears when its widget goes.
    class Watch {
    public:
        Watch(WidgetHost& host, Widget*& ptr) : m_host(host), m_ptr(&ptr) { host.m_watched.push_back(m_ptr); }
        ~Watch() { std::erase(m_host.m_watched, m_ptr); }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        WidgetHost& m_host;
        Widget** m_ptr;
    };

    PointF ToLogical(PointF pixel) const { return {pixel.x / m_scale, pixel.y / m_scale}; }
    Widget* HitTest(PointF logical, PointF& local);
    void SetHovered(Widget* widget);
    // Hover, motion and tooltip follow the widget under a point.
    void HoverAt(PointF logical);
    void HideTooltip();
    void LayoutRoot();

    std::function<void()> m_repaint;
    std::function<void(const RectF&)> m_invalidateRect;
    Widget* m_hovered = nullptr;
    Widget* m_captured = nullptr;
    Widget* m_focused = nullptr;
    Widget* m_focusBeforeDeactivate = nullptr;
    Widget* m_tooltipWidget = nullptr;
    std::u16string m_tooltipText;
    std::unique_ptr<Widget> m_root;
    int32_t m_tooltipCountdown = 0;
    bool m_tooltipShown = false;
    bool m_windowActive = true;
    float m_scale = 1.0f;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    std::vector<Widget**> m_watched;
};

} // namespace duic
