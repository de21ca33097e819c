#pragma once

#include "tests/duic/gtk/DisplayFixture.h"

#include <gtk/gtk.h>

#include <string>

// What the X server itself says of windows and the pointer, for display tests to wait on
// before they send input: GTK's own flags (mapped, a position asked for) change before the
// server, or a window manager, has acted on them, and a click sent then lands elsewhere.
namespace testing_support {

// The window is viewable on the server: mapped, and under a window manager mapped by it in
// its frame, so at the place the window manager gave it.
bool Viewable(GtkWidget* window);

// A double click of the left button where the pointer is, its presses and releases handed
// to the server in one request buffer, so no scheduling delay between them can make two
// single clicks of it (xdotool sleeps between its clicks). True once the server has taken
// them; false when its test extension cannot be reached.
bool DoubleClick();

inline GdkDevice* Pointer() {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

// The server has the pointer at a screen point, over the window (or a window inside it).
inline bool PointerOver(GtkWidget* window, int x, int y) {
    int px = -1, py = -1;
    gdk_device_get_position(Pointer(), nullptr, &px, &py);
    if (px != x || py != y || !window) return false;
    GdkWindow* under = gdk_device_get_window_at_position(Pointer(), nullptr, nullptr);
    return under && gdk_window_get_toplevel(under) == gtk_widget_get_window(window);
}

// This process holds the pointer (a popup's grab took effect on the server).
inline bool PointerGrabbed() {
    return gdk_display_device_is_grabbed(gdk_display_get_default(), Pointer());
}

// Handles every event the server has sent so far: the presses, releases and keys of input
// sent before have then reached the windows. (GDK hands pointer motion on with the next frame;
// what a motion does needs a wait of its own.)
inline void HandleSentEvents() {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Handles every event the server has sent so far, once it holds no button any more: what a
// click did has then reached the windows, and a check that nothing happened is a real one.
inline bool Settle() {
    const bool up = SpinUntil([] {
        GdkModifierType mask{};
        gdk_window_get_device_position(gdk_get_default_root_window(), Pointer(), nullptr, nullptr, &mask);
        return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) == 0;
    });
    HandleSentEvents();
    return up;
}

// Moves the pointer to a screen point through a neighbour (a pointer that is there already
// would report no motion) and waits until the server has it over the window: input sent
// then reaches that window. False when it never gets there.
inline bool MoveOnto(GtkWidget* window, int x, int y) {
    if (!XDo("mousemove " + std::to_string(x + 1) + " " + std::to_string(y) + " mousemove " +
             std::to_string(x) + " " + std::to_string(y)))
        return false;
    return SpinUntil([&] { return PointerOver(window, x, y); });
}

} // namespace testing_support
