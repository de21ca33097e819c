// The floating search box and the desktop's work area, under a window manager.
#include "app/FloatingWindow.h"
#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "tests/app/ShippedLayout.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/OpenboxScope.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/duic/gtk/WindowStacking.h"
#include "tests/view/English.h"

#include <gdk/gdkx.h>

#include <memory>
#include <string>
#include <utility>

namespace {

using testing_support::InflateShipped;
using testing_support::SpinUntil;

// A panel at the top of the screen, as the desktop's: its struts take the given height
// off the work area, as the window manager says.
class TopPanel {
public:
    TopPanel() {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
        gtk_widget_realize(m_window);
    }
    ~TopPanel() { gtk_widget_destroy(m_window); }
    TopPanel(const TopPanel&) = delete;
    TopPanel& operator=(const TopPanel&) = delete;

    void Show(int height) {
        GdkWindow* w = gtk_widget_get_window(m_window);
        const int width = gdk_window_get_width(gdk_get_default_root_window());
        gtk_window_move(GTK_WINDOW(m_window), 0, 0);
        gtk_window_resize(GTK_WINDOW(m_window), width, height);
        // left, right, top, bottom, then the start and end of each along its edge.
        const gulong strut[12] = {0, 0, gulong(height), 0, 0, 0, 0, 0, 0, gulong(width - 1), 0, 0};
        gdk_property_change(w, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                            gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(strut), 12);
        gdk_property_change(w, gdk_atom_intern_static_string("_NET_WM_STRUT"),
                            gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(strut), 4);
        gtk_widget_show(m_window);
    }

private:
    GtkWidget* m_window = nullptr;
};

// The top of the primary work area, as the window manager gives it.
int WorkAreaTop() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    return r.y;
}

// At login the program may start before the panel: a box still at its first place moves to
// stay inside the work area as the panel comes and grows; one the user has moved, by its
// caption (and hidden since) or by the window manager's means, stays where the user put it.
TEST(FloatingWorkArea, AtItsFirstPlaceTheBoxKeepsInsideTheWorkArea) {
    if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
    if (!testing_support::XDo("version")) GTEST_SKIP() << "no xdotool";
    testing_support::OpenboxScope wm;
    if (const std::string why = wm.Start(); !why.empty()) GTEST_SKIP() << why;
    UseEnglish();
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    const duic::Ref<duic::Font> font = device->CreateFont(duic::FontDesc{u"Sans", 12});
    FloatingWindow first(device.get(), InflateShipped(device.get(), font));
    FloatingWindow dragged(device.get(), InflateShipped(device.get(), font));
    FloatingWindow moved(device.get(), InflateShipped(device.get(), font));
    const auto origin = [](FloatingWindow& floating) {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(floating.window().handle()), &x, &y);
        return std::make_pair(x, y);
    };
    ASSERT_EQ(WorkAreaTop(), 0);
    for (FloatingWindow* floating : {&first, &dragged, &moved}) {
        ASSERT_TRUE(floating->Create());
        floating->Show();
        ASSERT_TRUE(SpinUntil([&] {
            return testing_support::Viewable(floating->window().handle()) &&
                   origin(*floating).second == FloatingWindow::kCornerInset;
        }));
    }
    const int x = origin(first).first;
    // The user drags one by its caption (the top one, shown last)...
    ASSERT_TRUE(testing_support::MoveOnto(moved.window().handle(), x + 60, 26));
    moved.window().Hide();
    ASSERT_TRUE(SpinUntil([&] { return !testing_support::Viewable(moved.window().handle()); }));
    ASSERT_TRUE(testing_support::MoveOnto(dragged.window().handle(), x + 60, 26));
    // Each step reaches the box before the next: the press, the travel that starts the move,
    // the window manager taking the move over, then the pointer's way and the release, which
    // the window manager has followed before the place is read.
    bool moveStarted = false;
    dragged.window().onMoveStart = [&moveStarted, marks = dragged.window().onMoveStart] {
        moveStarted = true;
        marks();
    };
    ASSERT_TRUE(testing_support::XDo("mousedown 1"));
    ASSERT_TRUE(testing_support::XDo("mousemove " + std::to_string(x + 40) + " 60"));
    ASSERT_TRUE(SpinUntil([&] { return moveStarted; }));
    ASSERT_TRUE(testing_support::WindowManagerCaughtUp());
    ASSERT_TRUE(testing_support::XDo("mousemove 400 320 mousemove 360 310 mouseup 1"));
    ASSERT_TRUE(testing_support::Settle());
    ASSERT_TRUE(testing_support::WindowManagerCaughtUp());
    // Where the pointer took it from the press, at (x + 60, 26).
    ASSERT_EQ(origin(dragged), std::make_pair(360 - 60, 310 - 26 + FloatingWindow::kCornerInset));
    const std::pair<int, int> draggedTo = origin(dragged);
    // Hidden meanwhile, which the window manager cannot tell.
    dragged.window().Hide();
    ASSERT_TRUE(SpinUntil([&] { return !testing_support::Viewable(dragged.window().handle()); }));
    // ... and moves the other by the window manager's means.
    moved.Show();
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(moved.window().handle()); }));
    const unsigned long movedId = GDK_WINDOW_XID(gtk_widget_get_window(moved.window().handle()));
    ASSERT_TRUE(testing_support::XDo("windowmove " + std::to_string(movedId) + " 300 500"));
    ASSERT_TRUE(SpinUntil([&] { return origin(moved) == std::make_pair(300, 500); }));

    TopPanel panel;
    for (const int height : {40, 80}) {
        SCOPED_TRACE(height);
        panel.Show(height);
        ASSERT_TRUE(SpinUntil([&] { return WorkAreaTop() == height; }));
        EXPECT_TRUE(SpinUntil([&] {
            return origin(first) == std::make_pair(x, height + FloatingWindow::kCornerInset);
        })) << origin(first).first
            << "," << origin(first).second;
        EXPECT_EQ(origin(moved), std::make_pair(300, 500));
    }
    dragged.Show();
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(dragged.window().handle()); }));
    ASSERT_TRUE(testing_support::WindowManagerCaughtUp());
    EXPECT_EQ(origin(dragged), draggedTo);
}

} // namespace
