/*
 * Provides DesktopShell's default way of opening an address. The address is first checked against
 * the caller's policy, then handed to GIO's default handler with a launch context that the
 * concrete shell supplies.
 */
#include "duic/core/DesktopShell.h"

#include <gio/gio.h>

namespace duic {

bool DesktopShell::OpenUri(std::string_view address, UriPolicy policy, std::string& error) {
    if (!UriAllowed(address, policy)) {
        error = "not an address of the kinds allowed here";
        return false;
    }
    const std::string uri(address);
    GAppLaunchContext* context = CreateLaunchContext();
    GError* failure = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), context, &failure);
    // A failure without a GError leaves an empty reason.
    if (!opened) error = failure ? failure->message : "";
    g_clear_error(&failure);
    if (context) g_object_unref(context);
    return opened;
}

} // namespace duic
