#pragma once

#include "duic/core/IntervalTimer.h"
#include "duic/core/WheelAccumulator.h"
#include "duic/core/WindowFrame.h"
#include "duic/core/WindowPlacement.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkIMContext GtkIMContext;
typedef union _GdkEvent GdkEvent;

namespace duic {

class ICanvas;
class IRenderDevice;
class IWindowDelegate;

// message, wParam, lParam -> handled.
using MessageHookFn = std::function<bool(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// The native window under a widget tree: a GTK window whose client area the toolkit paints
// through a back-buffer canvas, turning GDK events into delegate calls. Three kinds: top-level
// windows (Create), topmost tool popups (CreatePopup) and menu popups (CreateMenuPopup), which
// never take the keyboard. Every operation on a window whose native side is gone does nothing.
// UI thread only.
class Win32Window {
public:
    Win32Window(IRenderDevice* device, IWindowDelegate* delegate);
    ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Sizes are logical units scaled by the process scale, except for menu popups (pixels).
    bool Create(std::u16string_view title, int width, int height, bool borderless);
    bool CreatePopup(int width, int height);
    bool CreateMenuPopup(int width, int height);

    // Screen pixels. With capture, every pointer event goes to this popup until it hides.
    void ShowPopupAt(int x, int y, int width, int height, bool capture);
    void HidePopup();

    void Hide();
    void Minimize();
    void ToggleMaximize();
    bool IsMaximized() const;
    void ShowAndActivate();
    void MoveTopmost(int x, int y);
    // Asks the window to close later, as the window manager's close button would.
    void Close();
    void Invalidate();
    // Client pixels.
    void InvalidateRect(const RectF& rect);
    bool GetPlacement(WindowPlacement& out) const;

    void SetCaptionHitTest(CaptionHitTestFn fn) { m_captionHitTest = std::move(fn); }
    void SetMessageHook(MessageHookFn fn) { m_messageHook = std::move(fn); }

    // Application timers (ids above 999) to onUserTimer; the same id replaces.
    void SetUserTimer(unsigned id, unsigned intervalMs);
    void KillUserTimer(unsigned id);

    // A disabled window drops its input (the owner of a modal dialog).
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // Keeps this window above its owner and centred on it by the window manager.
    void SetOwner(Win32Window* owner);

    // The scale at a screen point: X11 has one for the whole screen.
    static float GetDpiScaleAt(int x, int y);

    // Delivers a private message to messageHook; true when handled.
    bool DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // Drops the presses whose release has not come: a modal loop, a grab or another window
    // with the focus took it. Until the count is back at zero the frame is client area, so
    // a lost release would otherwise stop caption drags and edge resizing for good; the
    // delegate hears of it (OnCaptureLost), so the widget waiting for the release lets go.
    void ForgetPresses();

    WindowId id() const { return m_id; }
    IWindowDelegate* delegate() const { return m_delegate; }
    // The GtkWindow; null before Create and after the native window has gone.
    GtkWidget* handle() const { return m_window; }
    bool popupShown() const { return m_popupShown; }
    // Pixels per logical unit.
    float scale() const { return m_scale; }
    int bufferWidth() const { return m_bufferWidth; }
    int bufferHeight() const { return m_bufferHeight; }
    // The full-size back buffer; null before the first large paint, while hidden and once let
    // go. Paints of a small part while there is none go into pixels of the part's size.
    ICanvas* backBuffer() const { return m_fullBuffer ? m_canvas.get() : nullptr; }
    // Lets the full-size back buffer go with its canvas; the window does so itself once no
    // large paint came for kBufferKeepMs. Nothing of a frame outlives its paint.
    void LetBackBufferGo();

    static constexpr unsigned kBufferKeepMs = 4000;

    bool quitOnDestroy = false;
    int minTrackWidth = 0;
    int minTrackHeight = 0;
    WindowPlacement savedPlacement;
    bool placementValid = false;
    bool startHidden = false;
    // Read by Create. A borderless window that does not resize has no resize edges (GTK's
    // own flag is left alone: it would size the window by its empty child); rounded corners
    // need a compositor (the corners are then transparent), else they stay square.
    bool resizable = true;
    // Read by Create: the window has a maximize button, so a double click on its caption
    // maximizes it as that button would. Popups have none.
    bool maximizable = true;
    bool roundCorners = false;
    std::function<void()> onDestroy;
    // True keeps the window open.
    std::function<bool()> onClose;
    // Screen pixels.
    std::function<void(int x, int y)> onContextMenu;
    std::function<void(bool active)> onActivateApp;
    std::function<void(unsigned id)> onUserTimer;
    // A drag by the caption begins to move the window.
    std::function<void()> onMoveStart;

    // Event entry points of the GTK signal handlers.
    struct Events;
    friend struct Events;

private:
    enum class Kind { TopLevel, Popup, Menu };

    bool Build(Kind kind, std::u16string_view title, int width, int height);
    void ApplyPlacement(int width, int height);
    void StartCaretTimer();
    // A new client size: the back buffer follows at the next paint and the delegate hears of
    // it. False when the delegate destroyed the window meanwhile.
    bool TakeSize(int width, int height);
    // Points the canvas at pixels for a paint of the clip (x, y, cw, ch) in a client area of
    // width x height: the full-size buffer when the window holds one or the paint is large,
    // else pixels of the clip's size placed at its corner. False when there are none (Cairo
    // refuses huge surfaces and memory may run out).
    bool PreparePixels(int x, int y, int cw, int ch, int width, int height);
    void EnsureBackBuffer(int width, int height);
    // The canvas goes with its pixels and text caches; the next paint makes them again.
    void ReleaseCanvas();
    // Lets cairo detach the shared memory of paints no longer needed (a window going to rest).
    void SweepSharedPixels();
    void NativeDestroyed();
    void HideAfterOutsidePress();
    void Grab();
    void Ungrab();
    void UpdateImeCursor();
    void UpdateCursor(PointF point, int hit);
    bool InputAllowed() const;
    void RefreshScale(float scale);
    // Tells m_normal the window's rectangle and state at a configure.
    void ReportPlacement();

    IRenderDevice* m_device;
    IWindowDelegate* m_delegate;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_area = nullptr;
    GtkIMContext* m_im = nullptr;
    // Its pixels are the full-size back buffer when m_fullBuffer, else none between paints;
    // kept for its text caches meanwhile, so that a blinking caret does not shape anew.
    Ref<ICanvas> m_canvas;
    bool m_fullBuffer = false;
    int64_t m_lastLargePaint = 0; // monotonic microseconds
    IntervalTimer m_bufferTimer;
    int m_bufferWidth = 0;
    int m_bufferHeight = 0;
    int m_reportedWidth = 0;
    int m_reportedHeight = 0;
    bool m_tracking = false;
    bool m_menuPopup = false;
    bool m_popupShown = false;
    int m_popupX = 0, m_popupY = 0; // where ShowPopupAt put the popup, screen pixels
    bool m_borderless = false;
    bool m_maximizable = false;
    bool m_rounded = false;
    bool m_enabled = true;
    bool m_maximized = false;
    bool m_iconified = false;
    bool m_grabbed = false;
    int m_activeState = -1; // 1 active, 0 not, -1 not yet told to the delegate
    bool m_wantGrab = false;
    bool m_ownsFrameHook = false;
    int m_buttonsDown = 0; // presses delivered whose release is pending
    // A left press on the caption that becomes a move once the pointer travels.
    struct CaptionPress {
        bool pending = false;
        int x = 0, y = 0;         // client pixels
        int rootX = 0, rootY = 0; // screen pixels
    } m_captionPress;
    int m_cursor = -1; // CursorId, or -(hit + 2) for a frame cursor
    float m_scale = 1.0f;
    NormalRect m_normal;
    CaptionHitTestFn m_captionHitTest;
    MessageHookFn m_messageHook;
    IntervalTimer m_caretTimer;
    AnimationTimer m_animationTimer;
    std::map<unsigned, std::unique_ptr<IntervalTimer>> m_userTimers;
    WheelAccumulator m_wheel;
    WindowId m_id = 0;
    // Cleared when the object dies: handlers check it after calls that may destroy it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// ForgetPresses on every window; a modal loop calls it when it ends.
void ForgetPendingPresses();

// The dots per inch of a window (96 x its scale).
int GetWindowDpi(const Win32Window* window);
// Nothing to do on X11: GDK is held at scale 1 by InitPlatform.
void EnableDpiAwareness();

} // namespace duic
