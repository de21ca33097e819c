/*
 * Captures a region of the screen that the user drags out and returns it as PNG bytes. In a
 * Wayland session the work goes to the desktop portal. Otherwise the X root window is copied into
 * a pixbuf, and a CaptureOverlay popup shows it frozen. The popup passes GTK's button, motion and
 * key events to its SelectionTracker and calls Finish once the tracker is done, which lets go of
 * the grab, destroys the popup and quits the loop that Run started. Show must succeed before Run
 * does anything, Result is read afterwards, and the chosen device-pixel area is encoded by
 * EncodePng.
 */
#include "app/services/ScreenCapture.h"

#include "app/services/PortalScreenshot.h"
#include "app/services/ServiceWindow.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "platform/Log.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace obpublic {
namespace {

// The outline of the selection: 2 pixels of RGB(224, 57, 60); the rest is darkened by
// black at alpha 110 of 255.
constexpr double kOutlineWidth = 2.0;
constexpr double kOutlineRed = 224 / 255.0, kOutlineGreen = 57 / 255.0, kOutlineBlue = 60 / 255.0;
constexpr double kShade = 110 / 255.0;
// Another program may hold the pointer or keyboard for a moment (a key still down, a menu
// closing): the grab is tried this often, this far apart, before the capture is given up.
constexpr int kGrabTries = 20;
// With 20 tries 10 ms apart, the grab is waited for about 200 ms in all, and the loop keeps
// handling events between tries so that the other program can let go.
constexpr unsigned kGrabRetryMs = 10;

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Capture] " + line);
}

// A non-empty WAYLAND_DISPLAY, or an XDG_SESSION_TYPE that is exactly "wayland", counts as
// Wayland; an empty WAYLAND_DISPLAY alone does not.
bool IsWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

// The gdk-pixbuf save callback appends each chunk to the std::string given as user data, and
// returning TRUE lets the save go on.
gboolean WriteChunk(const gchar* data, gsize size, GError**, gpointer out) {
    static_cast<std::string*>(out)->append(data, size);
    return TRUE;
}

} // namespace

// Each handler gets the overlay as its user data and returns TRUE, so GTK handles the event no
// further.
struct CaptureOverlay::Signals {
    // The picture is in device pixels, so it is scaled by 1/m_scale to fit the window's units;
    // with scale 2, a 3840-pixel-wide picture paints 1920 units wide. The whole window is shaded,
    // then the picture is painted again inside the selection only, so the selection shows undimmed
    // under its outline.
    static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<CaptureOverlay*>(data);
        const double unit = 1.0 / self->m_scale;
        cairo_save(cr);
        cairo_scale(cr, unit, unit);
        gdk_cairo_set_source_pixbuf(cr, self->m_picture, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, kShade);
        cairo_paint(cr);
        // The selection is in window units, the same space that cairo is in once the scaled state
        // has been restored.
        const std::optional<PixelRect> rect = self->m_tracker.selection();
        if (!rect) return TRUE;
        cairo_save(cr);
        cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
        cairo_clip(cr);
        cairo_scale(cr, unit, unit);
        gdk_cairo_set_source_pixbuf(cr, self->m_picture, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, kOutlineRed, kOutlineGreen, kOutlineBlue);
        cairo_set_line_width(cr, kOutlineWidth);
        cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
        cairo_stroke(cr);
        return TRUE;
    }

    static gboolean Press(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<CaptureOverlay*>(data);
        // Event coordinates are truncated to whole units; the tracker decides which buttons count.
        self->m_tracker.Press(static_cast<int>(event->button), static_cast<int32_t>(event->x),
                              static_cast<int32_t>(event->y));
        return TRUE;
    }

    static gboolean Motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
        auto* self = static_cast<CaptureOverlay*>(data);
        // The window repaints only when the tracker reports that the motion changed something.
        if (self->m_tracker.Motion(static_cast<int32_t>(event->x), static_cast<int32_t>(event->y)))
            gtk_widget_queue_draw(widget);
        return TRUE;
    }

    static gboolean Release(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<CaptureOverlay*>(data);
        self->m_tracker.Release(static_cast<int>(event->button), static_cast<int32_t>(event->x),
                                static_cast<int32_t>(event->y));
        // The loop ends only once the tracker says the selection is complete.
        if (self->m_tracker.done()) self->Finish();
        return TRUE;
    }

    static gboolean Key(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<CaptureOverlay*>(data);
        if (event->keyval != GDK_KEY_Escape) return TRUE; // other keys do nothing
        // Escape is given to the tracker first, so done() is true and Result gives nothing once
        // Finish ends the loop.
        self->m_tracker.Escape();
        self->Finish();
        return TRUE;
    }
};

CaptureOverlay::CaptureOverlay(GdkPixbuf* picture, int32_t scale)
    : m_picture(GDK_PIXBUF(g_object_ref(picture))), m_scale(scale > 0 ? scale : 1) {}

CaptureOverlay::~CaptureOverlay() {
    // Finish lets go of a grab and destroys a window that is still up; the picture's reference is
    // released last.
    Finish();
    g_object_unref(m_picture);
}

bool CaptureOverlay::Show() {
    // A repeated call returns true while the popup is up and undone, and false once the overlay is
    // done, for example after a failed grab.
    if (m_window || done()) return !done();
    // Integer division: a 3841-pixel picture at scale 2 gives a window 1920 units wide.
    const int width = gdk_pixbuf_get_width(m_picture) / m_scale;
    const int height = gdk_pixbuf_get_height(m_picture) / m_scale;
    // A popup window is not placed by the window manager, hence the explicit move to the screen's
    // corner.
    m_window = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_move(window, 0, 0);
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_keep_above(window, TRUE);
    gtk_widget_set_app_paintable(m_window, TRUE);
    gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(m_window, "draw", G_CALLBACK(&Signals::Draw), this);
    g_signal_connect(m_window, "button-press-event", G_CALLBACK(&Signals::Press), this);
    g_signal_connect(m_window, "motion-notify-event", G_CALLBACK(&Signals::Motion), this);
    g_signal_connect(m_window, "button-release-event", G_CALLBACK(&Signals::Release), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(&Signals::Key), this);
    // The popup must be shown so that it has a GdkWindow; the grab needs it.
    gtk_widget_show(m_window);

    GdkWindow* shown = gtk_widget_get_window(m_window);
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkCursor* cross = gdk_cursor_new_from_name(display, "crosshair");
    GdkGrabStatus status = GDK_GRAB_NOT_VIEWABLE;
    // Without a GdkWindow or a seat no attempt is made, the status stays not viewable, and the
    // capture is cancelled.
    for (int attempt = 0; attempt < kGrabTries && shown && seat; ++attempt) {
        status = gdk_seat_grab(seat, shown, GDK_SEAT_CAPABILITY_ALL, FALSE, cross, nullptr, nullptr, nullptr);
        if (status == GDK_GRAB_SUCCESS) break;
        RunLoopFor(kGrabRetryMs);
    }
    // The cursor is released whether or not the grab succeeded.
    if (cross) g_object_unref(cross);
    if (status != GDK_GRAB_SUCCESS) {
        Log("pointer and keyboard not available; capture cancelled");
        m_tracker.Escape();
        Finish();
        return false;
    }
    // m_seat is set only after a successful grab, so Finish ungrabs only a grab that is really
    // held.
    m_seat = seat;
    return true;
}

void CaptureOverlay::Run() {
    // After a failed Show, or once the overlay is done, no loop is started.
    if (done()) return;
    // The program's quit (SIGTERM, the tray's Exit) ends it too: nobody would be left to
    // press Escape, and the grab would hold the desktop's input meanwhile.
    duic::ModalLoop loop(true);
    // The pointer lets Finish, called from a signal handler, quit this stack-local loop; it is
    // cleared before the loop goes away.
    m_loop = &loop;
    loop.Run();
    m_loop = nullptr;
}

std::optional<PixelRect> CaptureOverlay::Result() const {
    const std::optional<PixelRect> selection = m_tracker.Result();
    if (!selection) return std::nullopt;
    // The tracker's selection is in window units; DeviceCrop receives it together with the scale
    // and the picture's device width and height.
    return DeviceCrop(*selection, m_scale, gdk_pixbuf_get_width(m_picture), gdk_pixbuf_get_height(m_picture));
}

void CaptureOverlay::Finish() {
    // Each step checks or clears its own state, so calling Finish again, as the destructor does,
    // repeats nothing.
    if (m_seat) gdk_seat_ungrab(m_seat);
    m_seat = nullptr;
    // m_window is cleared before the destroy, so handlers that run during it see no window.
    if (m_window) gtk_widget_destroy(std::exchange(m_window, nullptr));
    if (m_loop) m_loop->Quit();
}

GdkPixbuf* CaptureRootWindow(int32_t& scale) {
    // The scale is set first, so the caller sees 1 when null is returned.
    scale = 1;
    GdkDisplay* display = gdk_display_get_default();
    // Only an X11 display has a root window whose contents can be read here.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    const int width = gdk_window_get_width(root);
    const int height = gdk_window_get_height(root);
    if (width <= 0 || height <= 0) return nullptr;
    scale = gdk_window_get_scale_factor(root);
    // In device pixels: the size in units times the scale.
    return gdk_pixbuf_get_from_window(root, 0, 0, width, height);
}

std::string EncodePng(GdkPixbuf* picture, const std::optional<PixelRect>& area) {
    std::string bytes;
    if (!picture) return bytes;
    // Both branches leave part with one reference of its own, so the single unref below fits
    // either.
    GdkPixbuf* part = area ? gdk_pixbuf_new_subpixbuf(picture, area->x, area->y, area->width, area->height)
                           : GDK_PIXBUF(g_object_ref(picture));
    if (!part) return bytes;
    GError* error = nullptr;
    // After a failed save, bytes may hold a partial PNG, so it is cleared and the result is empty.
    if (!gdk_pixbuf_save_to_callbackv(part, &WriteChunk, &bytes, "png", nullptr, nullptr, &error)) {
        Log(std::string("PNG not written: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
        bytes.clear();
    }
    g_object_unref(part);
    return bytes;
}

std::optional<std::string> CaptureScreenRegion() {
    // An empty parent identifier ties the portal's dialog to no window.
    if (IsWaylandSession()) return PortalScreenshot("");
    int32_t scale = 1;
    GdkPixbuf* picture = CaptureRootWindow(scale);
    if (!picture) {
        Log("no X11 screen to capture");
        return std::nullopt;
    }
    std::optional<PixelRect> area;
    {
        // The overlay is scoped, so its grab and popup are gone before encoding starts.
        CaptureOverlay overlay(picture, scale);
        if (overlay.Show()) overlay.Run();
        area = overlay.Result();
    }
    std::optional<std::string> png;
    if (area) {
        std::string bytes = EncodePng(picture, area);
        // An empty encoding counts as no screenshot at all.
        if (!bytes.empty()) png = std::move(bytes);
    }
    g_object_unref(picture);
    return png;
}

} // namespace obpublic
