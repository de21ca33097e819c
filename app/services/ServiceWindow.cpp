/*
 * Builds the modal GTK frame shared by the news and support windows and runs nested loops over it:
 * a window until it is destroyed, or the event loop for a fixed time.
 */
#include "app/services/ServiceWindow.h"

#include "duic/platform/gtk/MessageLoop.h"
#include "platform/Utf.h"

#include <gtk/gtk.h>

namespace obpublic {

GtkWindow* MakeServiceWindow(GtkWindow* owner, const std::u16string& title, DialogSize clientSize,
                             bool resizable) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, WideToUtf8(title).c_str());
    if (owner) {
        gtk_window_set_transient_for(window, owner);
        gtk_window_set_destroy_with_parent(window, TRUE);
    }
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_resizable(window, resizable);
    // A resizable window gets the normal hint, and a fixed one the dialog hint.
    gtk_window_set_type_hint(window, resizable ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(window, owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    // A size of zero or less becomes 1 pixel; for example, 0 by 600 becomes 1 by 600.
    gtk_window_set_default_size(window, clientSize.width > 0 ? clientSize.width : 1,
                                clientSize.height > 0 ? clientSize.height : 1);
    return window;
}

DialogSize WorkAreaFor(GtkWindow* owner) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    // An owner that is not realized yet has no GdkWindow, so the primary monitor is used.
    GdkWindow* shown = owner ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
    GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

void RunUntilDestroyed(GtkWindow* window) {
    duic::ModalLoop loop(true);
    // Disconnected with the window, which is gone when Run returns.
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](duic::ModalLoop* l) { l->Quit(); }), &loop);
    loop.Run();
}

void RunLoopFor(unsigned ms) {
    duic::ModalLoop loop(true);
    // The timer fires once and then removes itself.
    g_timeout_add(
        ms,
        +[](gpointer l) {
            static_cast<duic::ModalLoop*>(l)->Quit();
            return G_SOURCE_REMOVE;
        },
        &loop);
    loop.Run();
}

} // namespace obpublic
