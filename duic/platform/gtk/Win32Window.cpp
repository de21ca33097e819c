#include "duic/platform/gtk/Win32Window.h"

#include "duic/core/Hooks.h"
#include "duic/core/KeyMap.h"
#include "duic/core/Theme.h"
#include "duic/core/WindowDelegate.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/render/CairoCanvas.h"
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"
#include "platform/Utf.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace duic {

namespace {

constexpr unsigned kCaretIntervalMs = 530;
constexpr float kCornerRadius = 8.0f;

// Every window whose native side exists, in creation order.
std::vector<Win32Window*>& LiveWindows() {
    static auto* windows = new std::vector<Win32Window*>();
    return *windows;
}

bool g_appActive = false;
guint g_activationCheck = 0;
bool g_resolutionHooked = false;

const char* CursorName(int id) {
    switch (id) {
    case int(CursorId::IBeam):
        return "text";
    case int(CursorId::Hand):
        return "pointer";
    case int(CursorId::SizeWE):
        return "ew-resize";
    case int(CursorId::SizeNS):
        return "ns-resize";
    default:
        return "default";
    }
}

const char* FrameCursorName(FrameHit hit) {
    switch (hit) {
    case FrameHit::Left:
        return "w-resize";
    case FrameHit::Right:
        return "e-resize";
    case FrameHit::Top:
        return "n-resize";
    case FrameHit::Bottom:
        return "s-resize";
    case FrameHit::TopLeft:
        return "nw-resize";
    case FrameHit::TopRight:
        return "ne-resize";
    case FrameHit::BottomLeft:
        return "sw-resize";
    case FrameHit::BottomRight:
        return "se-resize";
    default:
        return "default";
    }
}

GdkWindowEdge EdgeOf(FrameHit hit) {
    switch (hit) {
    case FrameHit::Left:
        return GDK_WINDOW_EDGE_WEST;
    case FrameHit::Right:
        return GDK_WINDOW_EDGE_EAST;
    case FrameHit::Top:
        return GDK_WINDOW_EDGE_NORTH;
    case FrameHit::Bottom:
        return GDK_WINDOW_EDGE_SOUTH;
    case FrameHit::TopLeft:
        return GDK_WINDOW_EDGE_NORTH_WEST;
    case FrameHit::TopRight:
        return GDK_WINDOW_EDGE_NORTH_EAST;
    case FrameHit::BottomLeft:
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    default:
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
}

int ModifiersOf(guint state) {
    int mods = 0;
    if (state & GDK_SHIFT_MASK) mods |= ModShift;
    if (state & GDK_CONTROL_MASK) mods |= ModCtrl;
    if (state & GDK_MOD1_MASK) mods |= ModAlt;
    return mods;
}

// The symbol of the same physical key in the first layout group, so that shortcuts work on
// any layout.
guint LatinKeyval(const GdkEventKey* ev) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(ev->window));
    guint keyval = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap, ev->hardware_keycode, GdkModifierType(0), 0, &keyval,
                                             nullptr, nullptr, nullptr))
        return 0;
    return keyval;
}

GdkMonitor* MonitorOf(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gdkwin = gtk_widget_get_window(window);
    GdkMonitor* m = gdkwin ? gdk_display_get_monitor_at_window(display, gdkwin) : nullptr;
    if (!m) m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return m;
}

ScreenRect WorkAreaOf(GdkMonitor* monitor) {
    GdkRectangle r{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &r);
    return ScreenRect{r.x, r.y, r.width, r.height};
}

std::vector<ScreenRect> AllWorkAreas(GdkDisplay* display) {
    std::vector<ScreenRect> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        out.push_back(WorkAreaOf(gdk_display_get_monitor(display, i)));
    return out;
}

gboolean CheckActivation(gpointer);
void OnResolutionChanged(GdkScreen*, GParamSpec*, gpointer);

void ScheduleActivationCheck() {
    if (!g_activationCheck) g_activationCheck = g_idle_add(&CheckActivation, nullptr);
}

// A key waiting behind the focus change is handled before the idle check: the check is made
// first, so the window that now has the keyboard has its focused widget back to take it.
void SettleActivationNow() {
    if (!g_activationCheck) return;
    g_source_remove(g_activationCheck);
    CheckActivation(nullptr);
}

} // namespace

// The GTK signal handlers; each turns one event into delegate calls.
struct Win32Window::Events {
    static void Activation(Win32Window* w, bool active) {
        auto alive = w->m_alive;
        if (w->m_delegate) {
            if (active)
                w->m_delegate->OnActivate();
            else
                w->m_delegate->OnDeactivate();
        }
        if (*alive && w->onActivateApp) w->onActivateApp(active);
    }

    // Menu popups never take the keyboard, so they have no state of their own to tell.
    static void WindowActivation(Win32Window* w) {
        if (w->m_menuPopup) return;
        const bool active = w->m_window && gtk_window_is_active(GTK_WINDOW(w->m_window));
        if (w->m_activeState == int(active)) return;
        w->m_activeState = int(active);
        if (w->m_delegate) w->m_delegate->OnWindowActive(active);
    }

    static void ScaleChanged(Win32Window* w, float scale) { w->RefreshScale(scale); }

    static gboolean Draw(GtkWidget* widget, cairo_t* cr, Win32Window* w) {
        GdkRectangle clip;
        if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return TRUE;
        const int width = gtk_widget_get_allocated_width(widget);
        const int height = gtk_widget_get_allocated_height(widget);
        if (!w->PreparePixels(clip.x, clip.y, clip.width, clip.height, width, height)) return TRUE;
        // Held here: a paint that hides the window lets the window's own go.
        const Ref<ICanvas> canvas = w->m_canvas;
        const bool part = !w->m_fullBuffer;
        const RectF update{float(clip.x), float(clip.y), float(clip.x + clip.width),
                           float(clip.y + clip.height)};
        const int depth = canvas->Save();
        canvas->ClipRect(update, false, false);
        Paint fill;
        fill.color = GetTheme().windowBg;
        canvas->DrawRect(update, fill);
        auto alive = w->m_alive;
        if (w->m_delegate) w->m_delegate->OnPaint(*canvas);
        if (!*alive) return TRUE;
        canvas->Restore(depth);

        PixelAccess px;
        if (canvas->GetPixels(&px)) {
            cairo_surface_t* back = cairo_image_surface_create_for_data(px.pixels, CAIRO_FORMAT_ARGB32,
                                                                        px.width, px.height, px.rowBytes);
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            if (w->m_rounded) {
                // Transparent corners outside the rounded frame; the compositor shows what lies below.
                cairo_set_source_rgba(cr, 0, 0, 0, 0);
                cairo_paint(cr);
                const double r = kCornerRadius * w->m_scale;
                const double x1 = width, y1 = height;
                cairo_new_path(cr);
                cairo_arc(cr, r, r, r, M_PI, 1.5 * M_PI);
                cairo_arc(cr, x1 - r, r, r, 1.5 * M_PI, 2 * M_PI);
                cairo_arc(cr, x1 - r, y1 - r, r, 0, 0.5 * M_PI);
                cairo_arc(cr, r, y1 - r, r, 0.5 * M_PI, M_PI);
                cairo_close_path(cr);
                cairo_clip(cr);
            }
            cairo_set_source_surface(cr, back, part ? clip.x : 0, part ? clip.y : 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(back);
        }
        // Pixels of a part are not kept: the next paint fills what it shows anew.
        if (part) {
            if (auto* cairo = dynamic_cast<CairoCanvas*>(canvas.get())) cairo->SetSurface(nullptr);
        }
        return TRUE;
    }

    static void SizeAllocate(GtkWidget*, GdkRectangle* a, Win32Window* w) {
        if (a->width < 1 || a->height < 1) return;
        if (a->width == w->m_reportedWidth && a->height == w->m_reportedHeight) return;
        if (w->TakeSize(a->width, a->height)) w->Invalidate();
    }

    // The client point of a pointer event, floored. A shown menu popup reads it from the
    // screen: the release of the press that opened it, sent before its grab took the pointer,
    // reaches it from GDK in the coordinates of the window that was pressed.
    static PointF ClientPoint(const Win32Window* w, double x, double y, double xRoot, double yRoot) {
        if (w->m_menuPopup && w->m_popupShown) {
            x = xRoot - w->m_popupX;
            y = yRoot - w->m_popupY;
        }
        return {std::floor(float(x)), std::floor(float(y))};
    }

    static int HitAt(Win32Window* w, PointF p) {
        if (!w->m_borderless || w->m_menuPopup || w->m_buttonsDown > 0) return int(FrameHit::Client);
        // A window that does not resize has no border, as a maximized one.
        return int(HitTestFrame(p, w->m_reportedWidth, w->m_reportedHeight, w->m_maximized || !w->resizable,
                                w->m_menuPopup, w->m_captionHitTest));
    }

    static gboolean Motion(GtkWidget* widget, GdkEventMotion* ev, Win32Window* w) {
        if (!w->InputAllowed()) return TRUE;
        if (w->m_captionPress.pending) {
            CaptionPress& press = w->m_captionPress;
            if (!(ev->state & GDK_BUTTON1_MASK)) {
                press.pending = false; // its release went elsewhere
            } else {
                if (gtk_drag_check_threshold(widget, press.x, press.y, int(ev->x), int(ev->y))) {
                    press.pending = false;
                    if (w->onMoveStart) w->onMoveStart();
                    gtk_window_begin_move_drag(GTK_WINDOW(w->m_window), 1, press.rootX, press.rootY,
                                               ev->time);
                }
                return TRUE;
            }
        }
        const PointF p = ClientPoint(w, ev->x, ev->y, ev->x_root, ev->y_root);
        const int hit = HitAt(w, p);
        auto alive = w->m_alive;
        if (hit != int(FrameHit::Client)) {
            // The frame is not client area: leaving it for the frame is a leave.
            w->UpdateCursor(p, hit);
            if (w->m_tracking) {
                w->m_tracking = false;
                if (w->m_delegate) w->m_delegate->OnMouseLeave();
            }
            return TRUE;
        }
        w->m_tracking = true;
        if (w->m_delegate) w->m_delegate->OnMouseMove(p);
        if (*alive) w->UpdateCursor(p, hit);
        gdk_event_request_motions(ev);
        return TRUE;
    }

    static gboolean Button(GtkWidget*, GdkEventButton* ev, Win32Window* w) {
        if (!w->InputAllowed()) return TRUE;
        if (ev->type == GDK_3BUTTON_PRESS) return TRUE;
        const PointF p = ClientPoint(w, ev->x, ev->y, ev->x_root, ev->y_root);
        const bool press = ev->type == GDK_BUTTON_PRESS || ev->type == GDK_2BUTTON_PRESS;
        if (!press && ev->button == 1 && w->m_captionPress.pending) {
            w->m_captionPress.pending = false;
            return TRUE; // a click on the caption
        }
        int button = -1;
        if (ev->button == 1)
            button = int(MouseButton::Left);
        else if (ev->button == 3)
            button = int(MouseButton::Right);

        if (w->m_menuPopup) {
            if (press) {
                const PopupPress what =
                    ClassifyPopupPress(p, w->m_bufferWidth, w->m_bufferHeight, w->m_popupShown);
                if (what == PopupPress::Hide) w->HideAfterOutsidePress();
                if (what != PopupPress::Deliver) return TRUE;
            }
        } else if (press) {
            const int hit = HitAt(w, p);
            if (hit != int(FrameHit::Client)) {
                if (ev->button != 1) return TRUE;
                GtkWindow* win = GTK_WINDOW(w->m_window);
                if (ev->type == GDK_2BUTTON_PRESS) {
                    w->m_captionPress.pending = false;
                    if (hit == int(FrameHit::Caption) && w->m_maximizable) w->ToggleMaximize();
                } else if (hit == int(FrameHit::Caption)) {
                    // The move starts once the pointer travels: a move begun here would still
                    // be under way at the second press of a double click, and a window
                    // manager that ends it puts back the size the window had when it began,
                    // the maximized one, after the double click restored the window.
                    w->m_captionPress = {true, int(ev->x), int(ev->y), int(ev->x_root), int(ev->y_root)};
                } else {
                    gtk_window_begin_resize_drag(win, EdgeOf(FrameHit(hit)), int(ev->button), int(ev->x_root),
                                                 int(ev->y_root), ev->time);
                }
                return TRUE;
            }
        }
        if (button < 0 || !w->m_delegate) return TRUE;
        auto alive = w->m_alive;
        if (ev->type == GDK_2BUTTON_PRESS) {
            // GDK has sent the second plain press already: this is the double click itself.
            if (button == int(MouseButton::Left)) w->m_delegate->OnDoubleClick(p);
            return TRUE;
        }
        if (press) {
            ++w->m_buttonsDown;
            w->m_delegate->OnMouseDown(p, MouseButton(button));
        } else {
            w->m_buttonsDown = std::max(0, w->m_buttonsDown - 1);
            w->m_delegate->OnMouseUp(p, MouseButton(button));
            if (*alive && button == int(MouseButton::Right) && w->onContextMenu)
                w->onContextMenu(int(ev->x_root), int(ev->y_root));
        }
        if (*alive && w->m_delegate) w->UpdateCursor(p, int(FrameHit::Client));
        return TRUE;
    }

    static gboolean Scroll(GtkWidget*, GdkEventScroll* ev, Win32Window* w) {
        if (!w->InputAllowed() || !w->m_delegate) return TRUE;
        int notches = 0;
        if (ev->direction == GDK_SCROLL_UP)
            notches = 1;
        else if (ev->direction == GDK_SCROLL_DOWN)
            notches = -1;
        else if (ev->direction == GDK_SCROLL_SMOOTH)
            notches = w->m_wheel.Add(ev->delta_y);
        if (notches != 0) w->m_delegate->OnMouseWheel({float(ev->x), float(ev->y)}, float(notches));
        return TRUE;
    }

    static gboolean Leave(GtkWidget*, GdkEventCrossing* ev, Win32Window* w) {
        if (ev->detail == GDK_NOTIFY_INFERIOR || !w->m_tracking) return FALSE;
        w->m_tracking = false;
        if (w->m_delegate) w->m_delegate->OnMouseLeave();
        return FALSE;
    }

    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* ev, Win32Window* w) {
        if (!w->InputAllowed()) return TRUE;
        {
            auto alive = w->m_alive;
            SettleActivationNow();
            if (!*alive) return TRUE;
        }
        if (w->m_im && gtk_im_context_filter_keypress(w->m_im, ev)) {
            w->UpdateImeCursor();
            return TRUE;
        }
        const KeyAction a = TranslateKey(ev->keyval, LatinKeyval(ev), ModifiersOf(ev->state));
        auto alive = w->m_alive;
        if (a.key != 0 && w->m_delegate) w->m_delegate->OnKeyDown(Key(a.key), a.modifiers);
        if (*alive && a.tabChar && w->m_delegate) w->m_delegate->OnChar(u'\t');
        if (*alive) w->UpdateImeCursor();
        return TRUE;
    }

    static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* ev, Win32Window* w) {
        if (w->m_im && w->InputAllowed()) gtk_im_context_filter_keypress(w->m_im, ev);
        return TRUE;
    }

    static void Commit(GtkIMContext*, const gchar* text, Win32Window* w) {
        if (!w->m_delegate) return;
        auto alive = w->m_alive;
        w->m_delegate->OnComposition(u"");
        const std::u16string units = Utf8ToWide(text ? text : "");
        for (char16_t u : units) {
            if (!*alive || !w->m_delegate) return;
            if (IsDeliveredChar(u)) w->m_delegate->OnChar(u);
        }
        if (*alive) w->UpdateImeCursor();
    }

    static void PreeditChanged(GtkIMContext* im, Win32Window* w) {
        gchar* text = nullptr;
        gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
        const std::u16string preedit = Utf8ToWide(text ? text : "");
        g_free(text);
        auto alive = w->m_alive;
        if (w->m_delegate) w->m_delegate->OnComposition(preedit);
        if (*alive) w->UpdateImeCursor();
    }

    static void PreeditEnd(GtkIMContext*, Win32Window* w) {
        if (w->m_delegate) w->m_delegate->OnComposition(u"");
    }

    static gboolean RetrieveSurrounding(GtkIMContext*, Win32Window*) { return FALSE; }

    static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, Win32Window* w) {
        if (w->m_im) gtk_im_context_focus_in(w->m_im);
        return FALSE;
    }

    static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, Win32Window* w) {
        w->ForgetPresses();
        if (w->m_im) gtk_im_context_focus_out(w->m_im);
        return FALSE;
    }

    // A GTK grab (a modal box) began or ended: the releases went to the grabbing window.
    static void GrabNotify(GtkWidget*, gboolean, Win32Window* w) { w->ForgetPresses(); }

    static void ActiveChanged(GObject*, GParamSpec*, Win32Window*) { ScheduleActivationCheck(); }

    static gboolean Delete(GtkWidget*, GdkEvent*, Win32Window* w) {
        return w->onClose && w->onClose() ? TRUE : FALSE;
    }

    static void Destroy(GtkWidget*, Win32Window* w) { w->NativeDestroyed(); }

    static gboolean WindowState(GtkWidget*, GdkEventWindowState* ev, Win32Window* w) {
        w->m_maximized = ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        w->m_iconified = ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
        return FALSE;
    }

    static gboolean Configure(GtkWidget*, GdkEventConfigure*, Win32Window* w) {
        w->ReportPlacement();
        return FALSE;
    }

    static gboolean Map(GtkWidget*, GdkEvent*, Win32Window* w) {
        if (w->m_wantGrab && !w->m_grabbed) w->Grab();
        // A window shown but not made active (the window manager may refuse) shows no focus.
        if (!w->m_menuPopup) ScheduleActivationCheck();
        return FALSE;
    }

    static gboolean GrabBroken(GtkWidget*, GdkEvent*, Win32Window* w) {
        // Another grab took the pointer: as an outside press would, hide the popup.
        w->m_grabbed = false;
        w->ForgetPresses();
        if (w->m_popupShown) w->HideAfterOutsidePress();
        return FALSE;
    }
};

namespace {

// After a focus change settles: which window is the active one, and has the program as a whole
// lost (or won) the active state?
gboolean CheckActivation(gpointer) {
    g_activationCheck = 0;
    bool active = false;
    for (Win32Window* w : LiveWindows())
        if (w->handle() && gtk_window_is_active(GTK_WINDOW(w->handle()))) active = true;
    // Copied: a callback may destroy windows.
    const std::vector<Win32Window*> windows = LiveWindows();
    std::vector<WindowId> ids;
    for (Win32Window* w : windows) ids.push_back(w->id());
    // Each window first, so that the application's return gives the focus back in the
    // active window only.
    for (WindowId id : ids)
        if (Win32Window* w = FindWindowById(id)) Win32Window::Events::WindowActivation(w);
    if (active == g_appActive) return G_SOURCE_REMOVE;
    g_appActive = active;
    for (WindowId id : ids) {
        Win32Window* w = FindWindowById(id);
        if (!w) continue;
        Win32Window::Events::Activation(w, active);
    }
    return G_SOURCE_REMOVE;
}

void OnResolutionChanged(GdkScreen*, GParamSpec*, gpointer) {
    const float scale = RefreshProcessScale();
    const std::vector<Win32Window*> windows = LiveWindows();
    for (Win32Window* w : windows) Win32Window::Events::ScaleChanged(w, scale);
}

} // namespace

Win32Window::Win32Window(IRenderDevice* device, IWindowDelegate* delegate)
    : m_device(device), m_delegate(delegate), m_animationTimer([this] {
          // A tick without a delegate has nothing to advance.
          return m_delegate && m_delegate->OnAnimationTick();
      }) {}

Win32Window::~Win32Window() {
    if (m_window) gtk_widget_destroy(m_window);
    *m_alive = false;
}

bool Win32Window::InputAllowed() const {
    return m_window && m_enabled && !IsInputBlocked();
}

bool Win32Window::Build(Kind kind, std::u16string_view title, int width, int height) {
    if (m_window || !gdk_display_get_default()) return false;
    EnableDpiAwareness();
    m_scale = GetProcessScale();
    m_menuPopup = kind == Kind::Menu;
    GtkWidget* window = gtk_window_new(kind == Kind::Menu ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    if (!window) return false;
    m_window = window;
    GtkWindow* win = GTK_WINDOW(window);
    gtk_window_set_title(win, WideToUtf8(title).c_str());
    gtk_widget_set_app_paintable(window, TRUE);
    if (kind != Kind::TopLevel || roundCorners) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (gdk_screen_is_composited(screen)) {
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
                gtk_widget_set_visual(window, rgba);
                m_rounded = true;
            }
        }
    }

    m_area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_area, TRUE);
    gtk_widget_set_app_paintable(m_area, TRUE);
    gtk_widget_add_events(m_area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_container_add(GTK_CONTAINER(window), m_area);
    gtk_widget_show(m_area);

    g_signal_connect(m_area, "draw", G_CALLBACK(&Events::Draw), this);
    g_signal_connect(m_area, "size-allocate", G_CALLBACK(&Events::SizeAllocate), this);
    g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(&Events::Motion), this);
    g_signal_connect(m_area, "button-press-event", G_CALLBACK(&Events::Button), this);
    g_signal_connect(m_area, "button-release-event", G_CALLBACK(&Events::Button), this);
    g_signal_connect(m_area, "scroll-event", G_CALLBACK(&Events::Scroll), this);
    g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(&Events::Leave), this);
    g_signal_connect(m_area, "grab-broken-event", G_CALLBACK(&Events::GrabBroken), this);
    g_signal_connect(m_area, "grab-notify", G_CALLBACK(&Events::GrabNotify), this);
    g_signal_connect(window, "grab-broken-event", G_CALLBACK(&Events::GrabBroken), this);
    g_signal_connect(window, "map-event", G_CALLBACK(&Events::Map), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&Events::Delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&Events::Destroy), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&Events::WindowState), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(&Events::Configure), this);

    if (kind != Kind::Menu) {
        // Keys are taken at the top level so that GTK's own focus keys never run.
        g_signal_connect(window, "key-press-event", G_CALLBACK(&Events::OnKeyPress), this);
        g_signal_connect(window, "key-release-event", G_CALLBACK(&Events::OnKeyRelease), this);
        g_signal_connect(window, "focus-in-event", G_CALLBACK(&Events::OnFocusIn), this);
        g_signal_connect(window, "focus-out-event", G_CALLBACK(&Events::OnFocusOut), this);
        g_signal_connect(window, "notify::is-active", G_CALLBACK(&Events::ActiveChanged), this);
        m_im = gtk_im_multicontext_new();
        gtk_im_context_set_use_preedit(m_im, TRUE);
        g_signal_connect(m_im, "commit", G_CALLBACK(&Events::Commit), this);
        g_signal_connect(m_im, "preedit-changed", G_CALLBACK(&Events::PreeditChanged), this);
        g_signal_connect(m_im, "preedit-end", G_CALLBACK(&Events::PreeditEnd), this);
        g_signal_connect(m_im, "retrieve-surrounding", G_CALLBACK(&Events::RetrieveSurrounding), this);
    }

    if (minTrackWidth >= 1 || minTrackHeight >= 1) {
        GdkGeometry g{};
        g.min_width = std::max(minTrackWidth, 1);
        g.min_height = std::max(minTrackHeight, 1);
        gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_widget_realize(window);
    if (m_im) gtk_im_context_set_client_window(m_im, gtk_widget_get_window(m_area));

    m_id = RegisterWindow(this);
    LiveWindows().push_back(this);
    if (!g_resolutionHooked) {
        g_resolutionHooked = true;
        g_signal_connect(gtk_widget_get_screen(window), "notify::resolution",
                         G_CALLBACK(&OnResolutionChanged), nullptr);
    }
    (void)width;
    (void)height;
    return true;
}

void Win32Window::ApplyPlacement(int width, int height) {
    GtkWindow* win = GTK_WINDOW(m_window);
    if (placementValid && IsPlacementUsable(savedPlacement)) {
        const ScreenRect saved{savedPlacement.x, savedPlacement.y, savedPlacement.width,
                               savedPlacement.height};
        // X11 window managers keep a window where it is told, even where no monitor is now.
        const ScreenRect r = ClampToWorkAreas(saved, AllWorkAreas(gtk_widget_get_display(m_window)));
        gtk_window_set_default_size(win, r.width, r.height);
        gtk_window_move(win, r.x, r.y);
        m_normal.Place(r);
        if (savedPlacement.maximized) gtk_window_maximize(win);
        return;
    }
    const int w = ScaleLength(width, m_scale);
    const int h = ScaleLength(height, m_scale);
    const ScreenRect r = CenterInWorkArea(WorkAreaOf(MonitorOf(m_window)), w, h);
    gtk_window_set_default_size(win, r.width, r.height);
    gtk_window_move(win, r.x, r.y);
    m_normal.Place(r);
}

void Win32Window::StartCaretTimer() {
    m_caretTimer.Start(kCaretIntervalMs, [this] {
        if (m_delegate) m_delegate->OnTimer();
        return true;
    });
}

bool Win32Window::Create(std::u16string_view title, int width, int height, bool borderless) {
    m_borderless = borderless;
    m_maximizable = maximizable;
    if (!Build(Kind::TopLevel, title, width, height)) return false;
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_decorated(win, !borderless);
    ApplyPlacement(width, height);

    auto alive = m_alive;
    if (m_delegate) m_delegate->OnScaleChanged(m_scale);
    if (!*alive) return false;
    StartCaretTimer();
    m_ownsFrameHook = true;
    // The window made last drives every animation; closing it hands the hook back.
    InstallAnimationFrameHook(this, [this] {
        if (m_window) m_animationTimer.Request();
    });

    int w = 0, h = 0;
    gtk_window_get_default_size(win, &w, &h);
    if (!startHidden) gtk_widget_show(m_window);
    // The window has the size asked for from now on, not the provisional one GTK allocated at
    // realize (200 x 200): its first layout comes only once the server has configured it.
    if (m_window && w >= 1 && h >= 1) TakeSize(w, h);
    if (*alive) Invalidate();
    return *alive && m_window != nullptr;
}

bool Win32Window::CreatePopup(int width, int height) {
    m_borderless = true;
    quitOnDestroy = false;
    if (!Build(Kind::Popup, u"", width, height)) return false;
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_decorated(win, FALSE);
    gtk_window_set_keep_above(win, TRUE);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
    gtk_window_set_skip_pager_hint(win, TRUE);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    // A window group of its own: the modal grab of a box or a chooser holds the windows of the
    // default group only, so the popup stays usable beside one, as beside a dialog of the shell.
    // In that group it would take the focus and hand every key to the box.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, win);
    g_object_unref(group);
    const int w = ScaleLength(width, m_scale);
    const int h = ScaleLength(height, m_scale);
    gtk_window_set_default_size(win, w, h);
    gtk_window_move(win, 0, 0);
    auto alive = m_alive;
    if (m_delegate) m_delegate->OnScaleChanged(m_scale);
    if (!*alive) return false;
    StartCaretTimer();
    TakeSize(w, h);
    if (*alive) Invalidate();
    return *alive && m_window != nullptr;
}

bool Win32Window::CreateMenuPopup(int width, int height) {
    m_borderless = true;
    quitOnDestroy = false;
    if (!Build(Kind::Menu, u"", width, height)) return false;
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_window_resize(win, std::max(width, 1), std::max(height, 1));
    m_bufferWidth = width;
    m_bufferHeight = height;
    if (m_delegate) m_delegate->OnScaleChanged(m_scale);
    return m_window != nullptr;
}

void Win32Window::ShowPopupAt(int x, int y, int width, int height, bool capture) {
    if (!m_window) return;
    m_bufferWidth = width;
    m_bufferHeight = height;
    ReleaseCanvas();
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_move(win, x, y);
    gtk_window_resize(win, std::max(width, 1), std::max(height, 1));
    gtk_widget_show(m_window);
    m_popupShown = true;
    m_popupX = x;
    m_popupY = y;
    m_reportedWidth = width;
    m_reportedHeight = height;
    auto alive = m_alive;
    if (m_delegate) m_delegate->OnResize(width, height);
    if (!*alive) return;
    Invalidate();
    if (capture) {
        m_wantGrab = true;
        Grab();
    }
}

void Win32Window::Grab() {
    if (!m_window || !m_area) return;
    GdkWindow* gdkwin = gtk_widget_get_window(m_area);
    if (!gdkwin || !gdk_window_is_viewable(gdkwin)) return; // taken on map
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
    // Without owner events every press, also over other programs, arrives here in popup
    // coordinates, and an outside press is used up here.
    if (gdk_seat_grab(seat, gdkwin, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                      nullptr) != GDK_GRAB_SUCCESS)
        return;
    m_grabbed = true;
    // The release of a press held in another window (the press that opened this popup) comes
    // here now. GDK tells that window only once a later event arrives in the grab, if ever,
    // so it lets go of the press at once. By id: a delegate that lets go may close windows.
    std::vector<WindowId> others;
    for (Win32Window* w : LiveWindows())
        if (w != this) others.push_back(w->id());
    for (WindowId id : others)
        if (Win32Window* w = FindWindowById(id)) w->ForgetPresses();
}

void Win32Window::Ungrab() {
    m_wantGrab = false;
    if (!m_grabbed || !m_window) return;
    m_grabbed = false;
    gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(m_window)));
}

void Win32Window::HideAfterOutsidePress() {
    m_popupShown = false;
    Ungrab();
    Hide();
}

void Win32Window::HidePopup() {
    if (!m_popupShown) return;
    HideAfterOutsidePress();
}

void Win32Window::Hide() {
    if (m_window) gtk_widget_hide(m_window);
    // Every paint fills what it draws anew, so a hidden window needs no back buffer (nor
    // the text caches of its canvas): the main window's takes 3.6 MB at 1200 x 770 pixels,
    // and the program spends most of the day in the tray. The next paint makes it again.
    ReleaseCanvas();
    SweepSharedPixels();
}

void Win32Window::LetBackBufferGo() {
    // The canvas' text caches go too: they hold a screenful of shaped texts, and refilling them
    // adds well under a millisecond to the next full paint.
    if (m_fullBuffer) {
        ReleaseCanvas();
        SweepSharedPixels();
    }
    m_bufferTimer.Stop();
}

void Win32Window::ReleaseCanvas() {
    m_canvas = nullptr;
    m_fullBuffer = false;
    m_bufferTimer.Stop();
}

void Win32Window::SweepSharedPixels() {
    // On X11 cairo uploads a paint through shared memory, and keeps the segment it used (a
    // window's worth of touched pages) until it next needs one. Asking for a small image of the
    // window's kind, and dropping it, makes it detach segments no paint uses any more; the sync
    // first lets it know the server is done with them.
    GdkWindow* window = m_window ? gtk_widget_get_window(m_window) : nullptr;
    if (!window) return;
    gdk_display_sync(gdk_window_get_display(window));
    cairo_surface_destroy(gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_ARGB32, 16, 16, 1));
}

void Win32Window::Minimize() {
    if (m_window) gtk_window_iconify(GTK_WINDOW(m_window));
}

void Win32Window::ToggleMaximize() {
    if (!m_window) return;
    if (m_maximized)
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    else
        gtk_window_maximize(GTK_WINDOW(m_window));
}

bool Win32Window::IsMaximized() const {
    return m_window && m_maximized;
}

void Win32Window::ShowAndActivate() {
    if (!m_window) return;
    GtkWindow* win = GTK_WINDOW(m_window);
    if (m_iconified) gtk_window_deiconify(win);
    gtk_widget_show(m_window);
    // A present without a fresh server time may only flash the window (focus stealing
    // prevention).
    GdkWindow* gdkwin = gtk_widget_get_window(m_window);
    if (gdkwin && GDK_IS_X11_WINDOW(gdkwin))
        gtk_window_present_with_time(win, gdk_x11_get_server_time(gdkwin));
    else
        gtk_window_present(win);
}

void Win32Window::MoveTopmost(int x, int y) {
    if (!m_window) return;
    gtk_window_move(GTK_WINDOW(m_window), x, y);
    gtk_window_set_keep_above(GTK_WINDOW(m_window), TRUE);
}

void Win32Window::Close() {
    if (m_window) gtk_window_close(GTK_WINDOW(m_window));
}

void Win32Window::Invalidate() {
    if (m_area) gtk_widget_queue_draw(m_area);
}

void Win32Window::InvalidateRect(const RectF& rect) {
    if (!m_area) return;
    const auto clampInt = [](float v) { return int(std::clamp(v, -1e8f, 1e8f)); };
    const int l = clampInt(rect.left), t = clampInt(rect.top);
    const int r = clampInt(rect.right) + 1, b = clampInt(rect.bottom) + 1;
    if (r <= l || b <= t) return;
    gtk_widget_queue_draw_area(m_area, l, t, r - l, b - t);
}

bool Win32Window::GetPlacement(WindowPlacement& out) const {
    const ScreenRect normal = m_normal.rect();
    if (!m_window || normal.width <= 0 || normal.height <= 0) return false;
    out.x = normal.x;
    out.y = normal.y;
    out.width = normal.width;
    out.height = normal.height;
    out.maximized = m_maximized;
    out.monitorIndex = 0;
    GdkDisplay* display = gtk_widget_get_display(m_window);
    if (GdkWindow* gdkwin = gtk_widget_get_window(m_window)) {
        GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdkwin);
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            if (gdk_display_get_monitor(display, i) == m) out.monitorIndex = i;
    }
    return true;
}

void Win32Window::SetUserTimer(unsigned id, unsigned intervalMs) {
    if (!m_window || id <= 999) return;
    auto& timer = m_userTimers[id];
    if (!timer) timer = std::make_unique<IntervalTimer>();
    timer->Start(intervalMs, [this, id] {
        if (onUserTimer) onUserTimer(id);
        return true;
    });
}

void Win32Window::KillUserTimer(unsigned id) {
    m_userTimers.erase(id);
}

void Win32Window::SetOwner(Win32Window* owner) {
    if (m_window && owner && owner->m_window)
        gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner->m_window));
}

float Win32Window::GetDpiScaleAt(int, int) {
    return GetProcessScale();
}

bool Win32Window::DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!m_window || message < kUserMessage || !m_messageHook) return false;
    return m_messageHook(message, wParam, lParam);
}

bool Win32Window::TakeSize(int width, int height) {
    m_reportedWidth = m_bufferWidth = width;
    m_reportedHeight = m_bufferHeight = height;
    auto alive = m_alive;
    if (m_delegate) m_delegate->OnResize(width, height);
    return *alive;
}

bool Win32Window::PreparePixels(int x, int y, int cw, int ch, int width, int height) {
    if (cw < 1 || ch < 1 || !m_device) return false;
    // Scrolling and typing repaint most of the window frame after frame: those paints keep the
    // full-size buffer, while a caret blink or a hovered row paints a small part of it.
    const bool large = int64_t(cw) * ch * 4 >= int64_t(width) * height;
    if (large) m_lastLargePaint = g_get_monotonic_time();
    if (m_fullBuffer || large) {
        EnsureBackBuffer(width, height);
        return m_fullBuffer;
    }
    if (!m_canvas) m_canvas = m_device->CreateCanvas(1, 1);
    auto* cairo = dynamic_cast<CairoCanvas*>(m_canvas.get());
    if (!cairo) {
        // Another device's canvas paints into the full buffer.
        m_canvas = nullptr;
        EnsureBackBuffer(width, height);
        return m_fullBuffer;
    }
    CairoSurfacePtr pixels = CreateImageSurface(cw, ch);
    if (!pixels) return false;
    // Places the part in the window's coordinates below the canvas' matrix, so that a paint
    // draws the same pixels as into the full buffer.
    cairo_surface_set_device_offset(pixels.get(), -x, -y);
    cairo->SetSurface(std::move(pixels));
    return true;
}

void Win32Window::EnsureBackBuffer(int width, int height) {
    if (width < 1 || height < 1 || !m_device) return;
    if (m_fullBuffer) {
        PixelAccess px;
        if (m_canvas->GetPixels(&px) && px.width == width && px.height == height) return;
    }
    auto* cairo = dynamic_cast<CairoCanvas*>(m_canvas.get());
    if (cairo) {
        cairo->SetSurface(CreateMappedImageSurface(width, height));
        m_fullBuffer = cairo->Surface() != nullptr;
    } else {
        m_canvas = m_device->CreateCanvas(width, height);
        m_fullBuffer = m_canvas != nullptr;
    }
    if (!m_fullBuffer || m_bufferTimer.running()) return;
    // Let go once no large paint came for a while: a focused edit's caret blinks on, and the
    // program rests most of the day with its window shown.
    m_bufferTimer.Start(kBufferKeepMs, [this] {
        if (g_get_monotonic_time() - m_lastLargePaint < int64_t(kBufferKeepMs) * 1000) return true;
        LetBackBufferGo();
        return false;
    });
}

void Win32Window::UpdateImeCursor() {
    if (!m_im || !m_delegate) return;
    RectF r;
    if (!m_delegate->GetCaretRect(r)) return;
    GdkRectangle area{int(std::clamp(r.left, -1e8f, 1e8f)), int(std::clamp(r.top, -1e8f, 1e8f)), 1,
                      int(std::clamp(r.bottom - r.top, 0.0f, 1e8f))};
    gtk_im_context_set_cursor_location(m_im, &area);
}

void Win32Window::UpdateCursor(PointF point, int hit) {
    if (!m_area) return;
    int key = 0;
    const char* name = nullptr;
    if (hit != int(FrameHit::Client)) {
        key = -(hit + 2);
        name = FrameCursorName(FrameHit(hit));
    } else {
        key = m_delegate ? int(m_delegate->GetCursorAt(point)) : 0;
        if (key < 0 || key > int(CursorId::SizeNS)) key = 0;
        name = CursorName(key);
    }
    if (key == m_cursor) return;
    m_cursor = key;
    GdkWindow* gdkwin = gtk_widget_get_window(m_area);
    if (!gdkwin) return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(m_area), name);
    gdk_window_set_cursor(gdkwin, cursor);
    if (cursor) g_object_unref(cursor);
}

void Win32Window::RefreshScale(float scale) {
    if (!m_window || scale <= 0 || scale == m_scale) return;
    const float ratio = scale / m_scale;
    m_scale = scale;
    auto alive = m_alive;
    if (m_delegate) m_delegate->OnScaleChanged(scale);
    if (!*alive || !m_window) return;
    if (!m_menuPopup) {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
        gtk_window_resize(GTK_WINDOW(m_window), std::max(1, ScaleLength(w, ratio)),
                          std::max(1, ScaleLength(h, ratio)));
    }
    Invalidate();
}

void Win32Window::NativeDestroyed() {
    GtkWidget* window = m_window;
    if (!window) return;
    Ungrab();
    m_caretTimer.Stop();
    m_animationTimer.Stop();
    m_userTimers.clear();
    auto& live = LiveWindows();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    UnregisterWindow(m_id);
    if (m_ownsFrameHook) {
        m_ownsFrameHook = false;
        ReleaseAnimationFrameHook(this);
    }
    if (m_im) {
        g_signal_handlers_disconnect_by_data(m_im, this);
        gtk_im_context_set_client_window(m_im, nullptr);
        g_object_unref(m_im);
        m_im = nullptr;
    }
    g_signal_handlers_disconnect_by_data(window, this);
    if (m_area) g_signal_handlers_disconnect_by_data(m_area, this);
    m_popupShown = false;
    auto alive = m_alive;
    // Like a window receiving its destroy message: the placement can still be read.
    if (onDestroy) onDestroy();
    if (!*alive) return;
    m_window = nullptr;
    m_area = nullptr;
    if (quitOnDestroy) QuitMessageLoop(0);
}

void Win32Window::ReportPlacement() {
    if (!m_window || m_menuPopup) return;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    m_normal.Report(ScreenRect{x, y, width, height}, m_maximized, m_iconified);
}

void Win32Window::ForgetPresses() {
    const bool pending = m_buttonsDown > 0;
    m_buttonsDown = 0;
    m_captionPress.pending = false;
    if (pending && m_delegate) m_delegate->OnCaptureLost();
}

void ForgetPendingPresses() {
    // By id: a delegate that lets go of a press may close windows.
    std::vector<WindowId> ids;
    for (Win32Window* w : LiveWindows()) ids.push_back(w->id());
    for (WindowId id : ids)
        if (Win32Window* w = FindWindowById(id)) w->ForgetPresses();
}

int GetWindowDpi(const Win32Window* window) {
    return int(std::lround((window ? window->scale() : GetProcessScale()) * 96.0f));
}

void EnableDpiAwareness() {}

} // namespace duic
