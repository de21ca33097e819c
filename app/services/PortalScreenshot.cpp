#include "app/services/PortalScreenshot.h"

#include "duic/platform/gtk/MessageLoop.h"
#include "obpublic/AttachmentUpload.h"
#include "platform/Log.h"
#include "platform/UniqueFd.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace obpublic {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// A portal that took the call but never answers would keep the feedback window hidden for
// good; the user has this long to make the selection.
constexpr unsigned kAnswerTimeoutSeconds = 5 * 60;

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Capture] " + line);
}

// Shared by the call and the callbacks, which may come after the call gave up.
struct Call {
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    guint timeout = 0;
    std::string requestPath;
    duic::ModalLoop loop{true}; // the program's quit ends it too
    bool finished = false;
    std::optional<std::string> uri;

    void Finish() {
        if (finished) return;
        finished = true;
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        subscription = 0;
        loop.Quit();
    }
};
using CallRef = std::shared_ptr<Call>;

void FreeRef(gpointer data) {
    delete static_cast<CallRef*>(data);
}

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
    const CallRef call = *static_cast<CallRef*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        const char* uri = nullptr;
        if (response == 0 && g_variant_lookup(results, "uri", "&s", &uri) && uri) call->uri = uri;
        g_variant_unref(results);
    }
    if (response != 0) Log("the portal's screenshot was cancelled");
    call->Finish();
}

void Subscribe(const CallRef& call, const std::string& path) {
    if (call->subscription) g_dbus_connection_signal_unsubscribe(call->bus, call->subscription);
    call->requestPath = path;
    call->subscription = g_dbus_connection_signal_subscribe(
        call->bus, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &OnResponse, new CallRef(call), &FreeRef);
}

void OnCalled(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<CallRef> ref(static_cast<CallRef*>(data));
    const CallRef& call = *ref;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        Log(std::string("no screenshot portal: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
        call->Finish();
        return;
    }
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // Portals older than the request-path rule answer on a path of their own choosing.
    if (!call->finished && handle && call->requestPath != handle) Subscribe(call, handle);
    g_variant_unref(reply);
}

std::string RequestPath(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// The file the portal names, as the upload takes it: a regular local file (a FIFO or a
// device never stalls the program), starting as a PNG does, read no further than one byte
// past what an attachment may hold, so that a larger one is refused as too large without
// being read whole.
std::optional<std::string> ReadScreenshotFile(const std::string& uri) {
    GFile* file = g_file_new_for_uri(uri.c_str());
    char* path = g_file_has_uri_scheme(file, "file") ? g_file_get_path(file) : nullptr;
    g_object_unref(file);
    platform::UniqueFd fd(path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1);
    g_free(path);
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Log("the portal's screenshot is not a local file that can be read");
        return std::nullopt;
    }
    const size_t limit = static_cast<size_t>(kMaxAttachmentBytes) + 1;
    std::string bytes;
    char buffer[64 * 1024];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof(buffer), limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Log("the portal's screenshot could not be read");
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    if (!bytes.starts_with(kPngSignature)) {
        Log("the portal's screenshot is not a PNG");
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<std::string> PortalScreenshot(const std::string& parentWindow) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        Log(std::string("no session bus: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
        return std::nullopt;
    }
    auto call = std::make_shared<Call>();
    call->bus = bus;
    const std::string token = "hopvane" + std::to_string(std::random_device{}());
    // Listening before the call, so that an answer that comes at once is not missed.
    Subscribe(call, RequestPath(bus, token));

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
    g_dbus_connection_call(bus, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot",
                           g_variant_new("(sa{sv})", parentWindow.c_str(), &options), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &OnCalled, new CallRef(call));
    call->timeout = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kAnswerTimeoutSeconds,
        +[](gpointer data) {
            const CallRef& timedOut = *static_cast<CallRef*>(data);
            Log("the screenshot portal did not answer");
            timedOut->timeout = 0;
            timedOut->Finish();
            return G_SOURCE_REMOVE;
        },
        new CallRef(call), &FreeRef);
    if (!call->finished) call->loop.Run();
    call->Finish();
    if (call->timeout) g_source_remove(std::exchange(call->timeout, 0));
    g_object_unref(bus);
    if (!call->uri) return std::nullopt;
    return ReadScreenshotFile(*call->uri);
}

} // namespace obpublic
