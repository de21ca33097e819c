#pragma once

#include "duic/core/WindowDelegate.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/render/Canvas.h"
#include "tests/support/SpinUntil.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

// Shared pieces of the display tests: one GTK start per process, a delegate that records
// its calls, and real input through the X server (xdotool).
namespace testing_support {

inline bool StartGtk() {
    static const bool ok = [] {
        // The plain input method: no daemon, and a known composition for Ctrl+Shift+U.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        setenv("GTK_CSD", "0", 1);
        return duic::InitPlatform(nullptr, nullptr);
    }();
    return ok;
}

// Real input through the X server; false when xdotool is missing.
inline bool XDo(const std::string& args) {
    gdk_display_flush(gdk_display_get_default());
    const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct RecordingDelegate : duic::IWindowDelegate {
    std::vector<std::string> log;
    duic::Color fill = duic::Color::Rgb(255, 0, 0);
    int paints = 0;
    float scale = 0;
    int width = 0, height = 0;
    bool animating = false;
    int ticks = 0;
    duic::RectF caret{10, 5, 11, 25};
    duic::CursorId cursor = duic::CursorId::Arrow;

    void OnResize(int w, int h) override {
        width = w;
        height = h;
    }
    void OnScaleChanged(float s) override { scale = s; }
    void OnPaint(duic::ICanvas& canvas) override {
        ++paints;
        duic::Paint p;
        p.color = fill;
        canvas.DrawRect({0, 0, float(width), float(height)}, p);
    }
    void OnMouseMove(duic::PointF) override {}
    void OnMouseDown(duic::PointF p, duic::MouseButton b) override {
        log.push_back("down " + std::to_string(int(b)) + " " + std::to_string(int(p.x)) + "," +
                      std::to_string(int(p.y)));
    }
    void OnMouseUp(duic::PointF, duic::MouseButton b) override {
        log.push_back("up " + std::to_string(int(b)));
    }
    void OnDoubleClick(duic::PointF) override { log.push_back("dbl"); }
    void OnMouseLeave() override { log.push_back("leave"); }
    void OnMouseWheel(duic::PointF, float n) override { log.push_back("wheel " + std::to_string(int(n))); }
    void OnKeyDown(duic::Key k, int mods) override {
        log.push_back("key " + std::to_string(int(k)) + " " + std::to_string(mods));
    }
    void OnChar(char16_t c) override { log.push_back("char " + std::to_string(int(c))); }
    void OnComposition(std::u16string_view t) override {
        log.push_back("comp " + std::string(t.begin(), t.end()));
    }
    void OnTimer() override {}
    bool OnAnimationTick() override {
        ++ticks;
        return animating;
    }
    bool GetCaretRect(duic::RectF& out) override {
        out = caret;
        return true;
    }
    void OnDeactivate() override { log.push_back("deactivate"); }
    void OnActivate() override { log.push_back("activate"); }
    duic::CursorId GetCursorAt(duic::PointF) override { return cursor; }
};

// Shows the window and gives it the keyboard focus; false when it never becomes active. A
// window that is not yet viewable cannot take the focus, so it is asked for again until the
// window has it: only the whole wait is bounded, as generously as SpinUntil's.
template <typename Window> bool Activate(Window& window) {
    const gint64 end = g_get_monotonic_time() + gint64(testing_support::kStateWait.count()) * 1000;
    do {
        window.ShowAndActivate();
        if (SpinUntil([&] { return gtk_window_is_active(GTK_WINDOW(window.handle())); }, 500)) return true;
    } while (g_get_monotonic_time() < end);
    return false;
}

// Has a top-level window paint once more and tells once that paint has reached the X server,
// so a picture of the screen taken then shows it. A window not yet shown paints once it is.
class NextPaint {
public:
    explicit NextPaint(GtkWidget* window) : m_clock(gtk_widget_get_frame_clock(window)) {
        if (m_clock) {
            g_object_ref(m_clock);
            m_handler =
                g_signal_connect(m_clock, "after-paint", G_CALLBACK(&NextPaint::AfterPaint), &m_painted);
        }
        gtk_widget_queue_draw(window);
    }
    ~NextPaint() {
        if (!m_clock) return;
        // A window that went took its clock's handlers with it.
        if (g_signal_handler_is_connected(m_clock, m_handler))
            g_signal_handler_disconnect(m_clock, m_handler);
        g_object_unref(m_clock);
    }
    NextPaint(const NextPaint&) = delete;
    NextPaint& operator=(const NextPaint&) = delete;

    bool Done() const {
        if (!m_painted) return false;
        gdk_display_sync(gdk_display_get_default());
        return true;
    }

private:
    static void AfterPaint(GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; }

    GdkFrameClock* m_clock;
    gulong m_handler = 0;
    bool m_painted = false;
};

// The screen's pixel at a root point, as 0xRRGGBB.
inline uint32_t ScreenPixel(int x, int y) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
    if (!pb) return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_read_pixels(pb);
    const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    g_object_unref(pb);
    return v;
}

} // namespace testing_support
