#pragma once

#include "tests/duic/gtk/DisplayFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

// What a window manager says about the windows it manages, for the cases that run one
// (OpenboxScope): the stacking order, the window states, and a way to wait until it has
// handled every request made so far.
namespace testing_support {

inline Display* XDisplayOfTest() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// The X id of a GTK window; 0 before it is realized.
inline unsigned long Xid(GtkWidget* window) {
    GdkWindow* w = window ? gtk_widget_get_window(window) : nullptr;
    return w ? GDK_WINDOW_XID(w) : 0;
}

// A 32-bit list property of a window (window ids or atoms); empty when it is not set.
inline std::vector<unsigned long> ListProperty(unsigned long window, const char* name, Atom type) {
    Display* x = XDisplayOfTest();
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 8192, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
}

// The managed windows as the window manager stacks them, bottom first.
inline std::vector<unsigned long> ManagedStacking() {
    return ListProperty(DefaultRootWindow(XDisplayOfTest()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

inline bool IsManaged(GtkWidget* window) {
    const std::vector<unsigned long> stack = ManagedStacking();
    return std::find(stack.begin(), stack.end(), Xid(window)) != stack.end();
}

// The window manager stacks upper above lower; false while either is not managed.
inline bool StackedAbove(GtkWidget* upper, GtkWidget* lower) {
    const std::vector<unsigned long> stack = ManagedStacking();
    const auto u = std::find(stack.begin(), stack.end(), Xid(upper));
    const auto l = std::find(stack.begin(), stack.end(), Xid(lower));
    return u != stack.end() && l != stack.end() && u > l;
}

// The window's _NET_WM_STATE holds the state (such as "_NET_WM_STATE_MODAL").
inline bool HasWindowState(GtkWidget* window, const char* state) {
    const std::vector<unsigned long> states = ListProperty(Xid(window), "_NET_WM_STATE", XA_ATOM);
    return std::find(states.begin(), states.end(), XInternAtom(XDisplayOfTest(), state, False)) !=
           states.end();
}

// Tells when the window manager has handled every request made before Request: it answers
// a frame-extents request for a window of ours that is never shown in turn with the rest,
// by setting the window's _NET_FRAME_EXTENTS.
class WindowManagerSync {
public:
    WindowManagerSync() {
        Display* x = XDisplayOfTest();
        m_probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    }
    ~WindowManagerSync() { XDestroyWindow(XDisplayOfTest(), m_probe); }
    WindowManagerSync(const WindowManagerSync&) = delete;
    WindowManagerSync& operator=(const WindowManagerSync&) = delete;

    void Request() {
        Display* x = XDisplayOfTest();
        XDeleteProperty(x, m_probe, XInternAtom(x, "_NET_FRAME_EXTENTS", False));
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = m_probe;
        e.xclient.message_type = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
        e.xclient.format = 32;
        XSendEvent(x, DefaultRootWindow(x), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
        XFlush(x);
    }
    bool Answered() const { return !ListProperty(m_probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); }

private:
    ::Window m_probe = 0;
};

// A round trip through the window manager: true once it has handled every request and event
// sent to it before the call (a move or a drag it follows included), false when it never
// answers.
inline bool WindowManagerCaughtUp() {
    WindowManagerSync sync;
    sync.Request();
    return SpinUntil([&] { return sync.Answered(); });
}

} // namespace testing_support
