// The X server queries of the display tests; Xlib stays in this file, as its macros clash
// with names of the program's headers.
#include "tests/duic/gtk/ServerState.h"

#include <gdk/gdkx.h>

#include <dlfcn.h>

namespace testing_support {

namespace {

bool GetAttributes(GdkDisplay* display, unsigned long xid, XWindowAttributes& a) {
    gdk_x11_display_error_trap_push(display);
    const Status ok = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), xid, &a);
    gdk_x11_display_error_trap_pop_ignored(display);
    return ok != 0;
}

// XTestFakeButtonEvent from the library xdotool itself loads, so the tests need no build
// dependency of their own for it.
using FakeButtonFn = int (*)(Display*, unsigned int button, Bool press, unsigned long delay);

FakeButtonFn FakeButton() {
    static const FakeButtonFn fn = [] {
        void* library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<FakeButtonFn>(dlsym(library, "XTestFakeButtonEvent")) : nullptr;
    }();
    return fn;
}

} // namespace

bool DoubleClick() {
    const FakeButtonFn fake = FakeButton();
    if (!fake) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool sent = true;
    for (const Bool press : {True, False, True, False}) sent = fake(display, 1, press, CurrentTime) && sent;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

bool Viewable(GtkWidget* window) {
    GdkWindow* w = window ? gtk_widget_get_window(window) : nullptr;
    if (!w) return false;
    XWindowAttributes a{};
    return GetAttributes(gdk_window_get_display(w), GDK_WINDOW_XID(w), a) && a.map_state == IsViewable;
}

} // namespace testing_support
