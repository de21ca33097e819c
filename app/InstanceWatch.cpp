/*
 * Hooks the instance's listening socket into the GLib main loop. OnReadable forwards each
 * readiness to HandleReadable, which accepts one request and confirms it only when onActivate
 * returns true.
 */
#include "app/InstanceWatch.h"

#include "platform/SingleInstance.h"

#include <glib-unix.h>

namespace {

gboolean OnReadable(gint, GIOCondition, gpointer data) {
    static_cast<InstanceWatch*>(data)->HandleReadable();
    return G_SOURCE_CONTINUE;
}

} // namespace

InstanceWatch::InstanceWatch(platform::SingleInstance& instance,
                             std::function<bool(const std::string& startupId)> onActivate)
    : m_instance(instance), m_onActivate(std::move(onActivate)) {
    // Without a listening socket no source is added, and watching() stays false.
    if (m_instance.listenFd() < 0) return;
    m_source = g_unix_fd_add(m_instance.listenFd(), G_IO_IN, &OnReadable, this);
}

InstanceWatch::~InstanceWatch() {
    // Removing the source stops the main loop from calling OnReadable with this object once it is
    // gone.
    if (m_source) g_source_remove(m_source);
}

void InstanceWatch::HandleReadable() {
    // One connection per wake-up: a socket with more waiting stays readable.
    if (auto request = m_instance.AcceptActivation()) {
        if (m_onActivate && m_onActivate(request->startupId())) request->Confirm();
    }
}
