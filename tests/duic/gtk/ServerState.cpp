// The X server queries of the display tests; Xlib stays in this file, as its macros clash
// with names of the program's headers.
#include "tests/duic/gtk/ServerState.h"

#include <gdk/gdkx.h>

namespace testing_support {

namespace {

bool GetAttributes(GdkDisplay* display, unsigned long xid, XWindowAttributes& a) {
    gdk_x11_display_error_trap_push(display);
    const Status ok = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), xid, &a);
    gdk_x11_display_error_trap_pop_ignored(display);
    return ok != 0;
}

} // namespace

bool Viewable(GtkWidget* window) {
    GdkWindow* w = window ? gtk_widget_get_window(window) : nullptr;
    if (!w) return false;
    XWindowAttributes a{};
    return GetAttributes(gdk_window_get_display(w), GDK_WINDOW_XID(w), a) && a.map_state == IsViewable;
}

} // namespace testing_support
