// Xlib stays in this file: its macros clash with names of the program's headers.
#include "app/WorkAreaWatch.h"

#include <gdk/gdkx.h>

struct WorkAreaWatch::Filter {
    static GdkFilterReturn Run(GdkXEvent* native, GdkEvent*, gpointer data) {
        const auto* event = static_cast<const XEvent*>(native);
        auto* self = static_cast<WorkAreaWatch*>(data);
        if (event->type == PropertyNotify && event->xproperty.atom == self->m_atom && self->m_onChange)
            self->m_onChange();
        return GDK_FILTER_CONTINUE;
    }
};

WorkAreaWatch::WorkAreaWatch(std::function<void()> onChange) : m_onChange(std::move(onChange)) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    m_root = gdk_get_default_root_window();
    m_atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
    // The root's own events are only those asked for; GDK keeps what it asked for itself.
    gdk_window_set_events(m_root, GdkEventMask(gdk_window_get_events(m_root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(m_root, &Filter::Run, this);
}

WorkAreaWatch::~WorkAreaWatch() {
    if (m_root) gdk_window_remove_filter(m_root, &Filter::Run, this);
}
