/*
 * Calls a method of the FileManager1 interface on the session bus without blocking.
 * CallFileManager packs the request into a heap PendingCall and passes its ownership through
 * GLib's user-data pointer: g_bus_get hands it to OnBus, g_dbus_connection_call hands it to
 * OnReply. Each path through these callbacks ends in Finish, which runs the callback and frees the
 * call.
 */
#include "view/FileManagerBus.h"

#include <gio/gio.h>

#include <memory>

namespace {

struct PendingCall {
    std::string method;
    std::vector<std::string> uris;
    std::string startupId;
    std::function<void(bool, const std::string&)> done;
};

void Finish(std::unique_ptr<PendingCall> call, GError* error) {
    // On success the message is empty; on failure it is copied before g_error_free.
    if (call->done) call->done(error == nullptr, error ? error->message : std::string());
    if (error) g_error_free(error);
}

void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the ownership released to GLib; the call is freed when this pointer goes out of
    // scope.
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // The reply's contents are not used; only success or failure counts.
    if (reply) g_variant_unref(reply);
    Finish(std::move(call), error);
}

void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        Finish(std::move(call), error);
        return;
    }
    std::vector<const char*> uris;
    for (const std::string& uri : call->uris) uris.push_back(uri.c_str());
    uris.push_back(nullptr);
    // "^as" takes a null-terminated array of C strings, hence the nullptr pushed above.
    GVariant* args = g_variant_new("(^ass)", uris.data(), call->startupId.c_str());
    // Copied first: the order in which arguments are evaluated is unspecified, so call->method
    // could otherwise be read after call.release() has emptied the pointer.
    const std::string method = call->method;
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", method.c_str(), args, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnReply, call.release());
    // Drops the reference that g_bus_get_finish returned, once the call has been issued.
    g_object_unref(bus);
}

} // namespace

void CallFileManager(const char* method, const std::vector<std::string>& uris, const std::string& startupId,
                     std::function<void(bool ok, const std::string& error)> done) {
    auto call = std::make_unique<PendingCall>(PendingCall{method, uris, startupId, std::move(done)});
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBus, call.release());
}
