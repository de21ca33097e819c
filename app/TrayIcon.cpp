#include "app/TrayIcon.h"

#include "app/DBusMenu.h"
#include "platform/Log.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"
#include "view/AppIcon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <unistd.h>

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";
// Sizes offered as pixmaps for hosts that cannot find the icon by name (a build tree).
constexpr int kPixmapSizes[] = {16, 24, 32, 48, 64};

constexpr char kItemXml[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Tray] " + line);
}

// A blocking call with the time-out of the tray; null (and a log line) on any failure.
GVariant* CallSync(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* args, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, destination, path, interface, method, args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, TrayIcon::kCallTimeoutMs, nullptr, &error);
    if (error) {
        Log(std::string(method) + " failed: " + error->message);
        g_error_free(error);
    }
    return reply;
}

// ARGB32 in network byte order, as the item's pixmaps are read.
GVariant* PixmapOf(GdkPixbuf* pixbuf) {
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf)
                                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    std::string argb(size_t(width) * size_t(height) * 4, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + size_t(y) * size_t(stride) + size_t(x) * 4;
            char* q = argb.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            q[0] = char(p[3]);
            q[1] = char(p[0]);
            q[2] = char(p[1]);
            q[3] = char(p[2]);
        }
    }
    g_object_unref(rgba);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    return g_variant_new("(ii@ay)", width, height, bytes);
}

GVariant* LoadPixmaps() {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    for (int size : kPixmapSizes) {
        const std::string file = FindAppIconFile(size);
        if (file.empty()) continue;
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) {
            g_variant_builder_add_value(&list, PixmapOf(pixbuf));
            g_object_unref(pixbuf);
        }
    }
    return g_variant_ref_sink(g_variant_builder_end(&list));
}

std::string IconName() {
    if (!gdk_screen_get_default()) return "";
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    return theme && gtk_icon_theme_has_icon(theme, kAppIconName) ? kAppIconName : "";
}

} // namespace

std::u16string TrayTooltip(std::u16string_view text) {
    if (text.size() <= TrayIcon::kMaxTooltipUnits) return std::u16string(text);
    size_t n = TrayIcon::kMaxTooltipUnits;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n; // keep a pair whole
    return std::u16string(text.substr(0, n));
}

struct TrayIcon::State : std::enable_shared_from_this<TrayIcon::State> {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* itemInfo = nullptr;
    guint itemObject = 0;
    guint watcherWatch = 0;
    guint hostSignals = 0;
    bool nameOwned = false;
    std::string name;
    std::string watcherOwner;   // the watcher on the bus now, as last heard of
    std::string registeredWith; // the watcher that holds the registration
    std::string registering;    // the watcher a registration is on its way to
    bool shown = false;         // a watcher with a host holds the registration
    std::string tooltip;
    std::string iconName;
    GVariant* pixmaps = nullptr; // made when first read
    TrayIconCallbacks callbacks;
    // Its entries come from the callbacks; a chosen one runs deferred, as a click does.
    DBusMenu menu{[this] {
                      return callbacks.menuProvider ? callbacks.menuProvider()
                                                    : std::vector<duic::TrayMenuItem>();
                  },
                  [this](uint32_t id) { Defer(false, id); }};

    ~State() {
        Leave();
        if (itemInfo) g_dbus_node_info_unref(itemInfo);
        if (pixmaps) g_variant_unref(pixmaps);
    }

    // False without a session bus; else watches for a watcher, registered at once with one
    // that has a host.
    bool Join(std::u16string_view text);
    void Leave();
    // The item and its menu on the bus under the item's name; true when they are.
    bool Export();
    bool HostRegistered(const std::string& watcher);
    void Register(const std::string& watcher);
    void CheckHost();
    void Defer(bool activate, uint32_t id);

    static void OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* args, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* OnItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer data);
    static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data);
    static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data);
    static void OnHostSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant*, gpointer data);
};

bool TrayIcon::State::Join(std::u16string_view text) {
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        Log(std::string("no session bus: ") + (error ? error->message : "?"));
        if (error) g_error_free(error);
        return false;
    }
    tooltip = WideToUtf8(TrayTooltip(text));
    iconName = IconName();
    itemInfo = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    // Before any look at the watcher, so no host that registers later goes unheard. Any
    // sender here: the handler takes only the watcher on the bus now.
    hostSignals =
        g_dbus_connection_signal_subscribe(bus, nullptr, kWatcherInterface, nullptr, kWatcherPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &OnHostSignal, this, nullptr);

    // A panel that runs already takes the item before Add returns, so the close rule knows.
    // Anything short of that is left to the watch below, which hears of a watcher on the
    // bus now as of one that comes.
    if (GVariant* reply =
            CallSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetNameOwner", g_variant_new("(s)", kWatcherName), "(s)")) {
        const gchar* unique = nullptr;
        g_variant_get(reply, "(&s)", &unique);
        const std::string owner = unique;
        g_variant_unref(reply);
        if (!HostRegistered(owner)) {
            Log("the notification area has no host yet");
        } else if (Export()) {
            if (GVariant* done =
                    CallSync(bus, owner.c_str(), kWatcherPath, kWatcherInterface,
                             "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()), nullptr)) {
                g_variant_unref(done);
                watcherOwner = registeredWith = owner;
                shown = true;
            }
        }
    }
    // At login the program may start before the panel, and a panel that restarts takes its
    // watcher (and the icon) away and brings it back: the item registers with each watcher
    // that appears once it has a host.
    watcherWatch = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &OnWatcherAppeared, &OnWatcherVanished, this, nullptr);
    return true;
}

void TrayIcon::State::Leave() {
    shown = false;
    callbacks = {};
    if (!bus) return;
    if (hostSignals) g_dbus_connection_signal_unsubscribe(bus, hostSignals);
    if (watcherWatch) g_bus_unwatch_name(watcherWatch);
    hostSignals = watcherWatch = 0;
    if (itemObject) g_dbus_connection_unregister_object(bus, itemObject);
    itemObject = 0;
    menu.Unexport();
    if (nameOwned) {
        // Blocking, so the watcher has seen the item go before anything else happens.
        if (GVariant* r =
                CallSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ReleaseName", g_variant_new("(s)", name.c_str()), "(u)"))
            g_variant_unref(r);
        nameOwned = false;
    }
    g_object_unref(bus);
    bus = nullptr;
    name.clear();
    watcherOwner.clear();
    registeredWith.clear();
    registering.clear();
}

bool TrayIcon::State::Export() {
    if (nameOwned) return true;
    static const GDBusInterfaceVTable itemTable{&OnItemCall, &OnItemProperty, nullptr, {}};
    if (!itemObject)
        itemObject = g_dbus_connection_register_object(bus, kItemPath, itemInfo->interfaces[0], &itemTable,
                                                       this, nullptr, nullptr);
    const bool menuOnBus = menu.Export(bus);
    if (!itemObject || !menuOnBus) return false;

    const std::string wanted = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // 4: do not queue behind another owner.
    GVariant* request = CallSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", g_variant_new("(su)", wanted.c_str(), 4u), "(u)");
    if (!request) return false;
    guint32 result = 0;
    g_variant_get(request, "(u)", &result);
    g_variant_unref(request);
    nameOwned = result == 1 || result == 4; // primary owner, or already
    if (nameOwned)
        name = wanted;
    else
        Log(wanted + " is taken");
    return nameOwned;
}

bool TrayIcon::State::HostRegistered(const std::string& watcher) {
    GVariant* reply =
        CallSync(bus, watcher.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"), "(v)");
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

// Asynchronous answers find the state through a weak reference: it may be gone by then.
struct PendingCall {
    std::weak_ptr<TrayIcon::State> state;
    std::string watcher;
};

void TrayIcon::State::Register(const std::string& watcher) {
    if (registering == watcher || !Export()) return;
    registering = watcher;
    auto* pending = new PendingCall{weak_from_this(), watcher};
    g_dbus_connection_call(
        bus, watcher.c_str(), kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<PendingCall*>(data);
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            auto state = call->state.lock();
            if (state && state->bus && state->registering == call->watcher) {
                state->registering.clear();
                if (reply && state->watcherOwner == call->watcher) {
                    state->registeredWith = call->watcher;
                    Log("registered with the notification area");
                    // The host may have gone meanwhile: asked again before the icon counts.
                    state->CheckHost();
                }
            }
            if (reply) g_variant_unref(reply);
            delete call;
        },
        pending);
}

// Whether the watcher on the bus has a host: the item registers with it when it has one
// and is not registered yet, and counts as shown while registered there.
void TrayIcon::State::CheckHost() {
    if (watcherOwner.empty()) return;
    auto* pending = new PendingCall{weak_from_this(), watcherOwner};
    g_dbus_connection_call(
        bus, watcherOwner.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<PendingCall*>(data);
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            auto state = call->state.lock();
            if (state && state->bus && state->watcherOwner == call->watcher) {
                bool registered = false;
                if (reply) {
                    GVariant* value = nullptr;
                    g_variant_get(reply, "(v)", &value);
                    registered =
                        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
                    g_variant_unref(value);
                }
                const bool nowShown = registered && state->registeredWith == call->watcher;
                if (nowShown != state->shown) Log(nowShown ? "shown" : "no host shows the icon");
                state->shown = nowShown;
                if (registered && !nowShown) state->Register(call->watcher);
            }
            if (reply) g_variant_unref(reply);
            delete call;
        },
        pending);
}

void TrayIcon::State::OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (self->watcherOwner == owner) return; // the one already known
    self->shown = false;
    self->watcherOwner = owner;
    self->registeredWith.clear();
    self->CheckHost();
}

void TrayIcon::State::OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (self->shown) Log("the watcher has gone: no icon");
    self->shown = false;
    self->watcherOwner.clear();
    self->registeredWith.clear();
}

void TrayIcon::State::OnHostSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                   const gchar* signal, GVariant*, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (self->watcherOwner.empty() || self->watcherOwner != (sender ? sender : "")) return;
    if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0 ||
        g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0)
        self->CheckHost();
}

void TrayIcon::State::Defer(bool activate, uint32_t id) {
    struct Task {
        std::weak_ptr<State> state;
        bool activate;
        uint32_t id;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* task = static_cast<Task*>(data);
            // Held through the call: a command may take the icon away.
            if (auto state = task->state.lock()) {
                if (task->activate) {
                    if (auto fn = state->callbacks.activate) fn();
                } else if (auto fn = state->callbacks.command) {
                    fn(task->id);
                    // Hosts that keep the menu until told see the new labels.
                    state->menu.Refresh();
                }
            }
            return G_SOURCE_REMOVE;
        },
        new Task{weak_from_this(), activate, id}, +[](gpointer data) { delete static_cast<Task*>(data); });
}

void TrayIcon::State::OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                                 gpointer data) {
    auto* self = static_cast<State*>(data);
    // Hosts send one Activate for a click; a double click is two. Opening the menu is the
    // host's work (Menu), so ContextMenu, SecondaryActivate and Scroll do nothing.
    if (g_strcmp0(method, "Activate") == 0) self->Defer(true, 0);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TrayIcon::State::OnItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<State*>(data);
    const std::string p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(platform::kAppId);
    if (p == "Title") return g_variant_new_string(self->tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string(self->iconName.c_str());
    if (p == "IconPixmap") {
        if (!self->pixmaps) self->pixmaps = LoadPixmaps();
        return g_variant_ref(self->pixmaps);
    }
    if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
        return g_variant_new_string("");
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap")
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (p == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", self->iconName.c_str(),
                             g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), self->tooltip.c_str(),
                             "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(DBusMenu::kPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() {
    Remove();
}

bool TrayIcon::Add(std::u16string_view tooltip, TrayIconCallbacks callbacks) {
    Remove();
    auto state = std::make_shared<State>();
    state->callbacks = std::move(callbacks);
    if (!state->Join(tooltip)) {
        state->Leave();
        return false;
    }
    m = std::move(state);
    Log(m->shown ? "icon added as " + m->name : std::string("the icon waits for a notification area"));
    return m->shown;
}

void TrayIcon::Remove() {
    if (!m) return;
    m->Leave();
    m.reset();
}

void TrayIcon::RefreshMenu() {
    if (m) m->menu.Refresh();
}

std::function<void()> TrayIcon::MenuRefresher() {
    return m_life.Guard([this] { RefreshMenu(); });
}

bool TrayIcon::added() const {
    return m && m->shown;
}

std::string TrayIcon::busName() const {
    return m ? m->name : std::string();
}
