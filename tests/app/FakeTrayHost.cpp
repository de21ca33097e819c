/*
 * Gives each test a private session bus and a fake StatusNotifierWatcher on it, plus helpers that
 * act the way a tray host does. TestSessionBus must exist first, since its address is what
 * FakeWatcher connects to. FakeWatcher serves the watcher interface on its own thread and main
 * context, and keeps registrations, owner departures and LayoutUpdated revisions under one mutex
 * so the test thread can read copies. The free helpers call from the test's thread and iterate the
 * default main context until a reply comes, so an item answering on that context is not blocked.
 */
#include "tests/app/FakeTrayHost.h"

#include <algorithm>

namespace testing_support {

namespace {

// Introspection for the one interface exported; registration uses interfaces[0], so this must stay
// the first and only interface in the node.
constexpr char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "<signal name='StatusNotifierHostUnregistered'/>"
    "</interface></node>";

} // namespace

// Both variables are handed to m_env before g_test_dbus_up rewrites them. DISPLAY is first copied
// into a std::string because the g_getenv pointer is not relied on once the environment changes.
TestSessionBus::TestSessionBus() {
    const char* display = g_getenv("DISPLAY");
    const std::string kept = display ? display : "";
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", g_getenv("DBUS_SESSION_BUS_ADDRESS"));
    m_env.Set("DISPLAY", display);
    m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(m_bus);
    // DISPLAY is put back only when it had a non-empty value; otherwise it stays as the test bus
    // left it.
    if (!kept.empty()) g_setenv("DISPLAY", kept.c_str(), TRUE);
    // DBUS_SESSION_BUS_ADDRESS now names the test bus, so this resolves to it; errors are
    // discarded and failure leaves the connection null.
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// The connection is released before the bus it uses is taken down.
TestSessionBus::~TestSessionBus() {
    if (m_connection) g_object_unref(m_connection);
    g_test_dbus_down(m_bus);
    g_object_unref(m_bus);
}

std::string TestSessionBus::address() const {
    const gchar* a = g_test_dbus_get_bus_address(m_bus);
    return a ? a : "";
}

// m_host is set before the thread starts, so the first property read already sees it. The
// constructor then polls every millisecond until Run sets m_ready, which Run does even when the
// connection fails, so construction never hangs on a dead bus.
FakeWatcher::FakeWatcher(const std::string& busAddress, bool hostRegistered) {
    m_host = hostRegistered;
    m_thread = std::thread(&FakeWatcher::Run, this, busAddress, hostRegistered);
    while (!m_ready) g_usleep(1000);
}

// With no loop, Run has already finished or is about to, and join is enough. Otherwise the quit is
// queued onto the watcher's own context so that it runs on the watcher thread.
FakeWatcher::~FakeWatcher() {
    if (m_loop) {
        g_main_context_invoke(
            m_context,
            +[](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
    }
    m_thread.join();
}

// Pushing the new context as thread-default makes the connection, the object and both signal
// subscriptions dispatch on this thread. The second parameter is unused because the constructor
// already stored m_host.
void FakeWatcher::Run(const std::string& address, bool) {
    m_context = g_main_context_new();
    g_main_context_push_thread_default(m_context);
    m_bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (m_bus) {
        m_info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        // The vtable is static because GDBus keeps pointing at it while the object is registered.
        // There is no set_property, so every property is read-only.
        static const GDBusInterfaceVTable table{&OnCall, &OnProperty, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", m_info->interfaces[0],
                                                     &table, this, nullptr, nullptr);
        // NameOwnerChanged from the bus daemon is what feeds Gone().
        m_ownerWatch = g_dbus_connection_signal_subscribe(
            m_bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnOwnerChanged, this, nullptr);
        // Subscribed before the name is taken: in place when the watcher counts as running.
        m_layoutWatch = g_dbus_connection_signal_subscribe(
            m_bus, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &OnLayoutUpdated, this, nullptr);
        // Flag 4 is the D-Bus do-not-queue flag, and reply 1 means primary owner; any other reply,
        // or no reply within two seconds, leaves owned() false.
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            m_owned = result == 1;
            g_variant_unref(reply);
        }
        m_loop = g_main_loop_new(m_context, FALSE);
    }
    // Set only after m_context, m_loop and m_owned are written, so the waiting constructor sees
    // them complete.
    m_ready = true;
    if (m_loop) g_main_loop_run(m_loop);
    // Teardown undoes setup in reverse: stop the callbacks, unregister the object, then close the
    // connection, and free the node info only once nothing refers to it.
    if (m_bus) {
        g_dbus_connection_signal_unsubscribe(m_bus, m_ownerWatch);
        g_dbus_connection_signal_unsubscribe(m_bus, m_layoutWatch);
        g_dbus_connection_unregister_object(m_bus, m_object);
        // Closing the connection gives the name up: the watcher leaves the bus.
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
        g_dbus_node_info_unref(m_info);
    }
    if (m_loop) g_main_loop_unref(m_loop);
    // Sources still pending are drained before the context is dropped, such as queued host-signal
    // invokes, whose destroy notify frees their Emit.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
}

// Returns a copy taken under the lock while the watcher thread may still be appending.
std::vector<std::string> FakeWatcher::Registered() const {
    std::lock_guard lock(m_mutex);
    return m_registered;
}

std::vector<std::string> FakeWatcher::Gone() const {
    std::lock_guard lock(m_mutex);
    return m_gone;
}

std::vector<uint32_t> FakeWatcher::LayoutRevisions() const {
    std::lock_guard lock(m_mutex);
    return m_layoutRevisions;
}

// The flag changes at once on the caller's thread, while the signal is sent from the watcher's
// context with no destination, so every listener gets it. Emit is heap-allocated and freed by the
// destroy notify after the invoke runs.
void FakeWatcher::SetHostRegistered(bool registered) {
    m_host = registered;
    struct Emit {
        GDBusConnection* bus;
        bool registered;
    };
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* e = static_cast<Emit*>(data);
            g_dbus_connection_emit_signal(
                e->bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                e->registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
                nullptr);
            return G_SOURCE_REMOVE;
        },
        new Emit{m_bus, registered}, +[](gpointer data) { delete static_cast<Emit*>(data); });
}

// Only RegisterStatusNotifierItem is recorded, and a repeated name is appended again. Every other
// method, RegisterStatusNotifierHost included, just gets an empty reply. The service pointer
// borrows from args and is copied into the vector.
void FakeWatcher::OnCall(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(args, "(&s)", &service);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_registered.emplace_back(service);
        }
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The host flag and its counter are atomics and need no lock. Any other property falls through to
// the item list, which is registered names minus gone ones: registered {a, b} with gone {a} gives
// [b]. The c_str pointers stay valid while the lock is held, and g_variant_new_strv copies them.
GVariant* FakeWatcher::OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
        ++self->m_hostQueries;
        return g_variant_new_boolean(self->m_host);
    }
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::lock_guard lock(self->m_mutex);
    std::vector<const char*> names;
    for (const std::string& n : self->m_registered)
        if (std::find(self->m_gone.begin(), self->m_gone.end(), n) == self->m_gone.end())
            names.push_back(n.c_str());
    return g_variant_new_strv(names.data(), gssize(names.size()));
}

void FakeWatcher::OnOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* args, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    const gchar* name = nullptr;
    const gchar* newOwner = nullptr;
    // The arguments are name, old owner and new owner; the old owner is skipped.
    g_variant_get(args, "(&s&s&s)", &name, nullptr, &newOwner);
    // A non-empty new owner means the name was taken or moved rather than released.
    if (newOwner && *newOwner) return;
    std::lock_guard lock(self->m_mutex);
    // Only names that registered count, and a name that leaves twice is listed twice.
    if (std::find(self->m_registered.begin(), self->m_registered.end(), name) != self->m_registered.end())
        self->m_gone.emplace_back(name);
}

void FakeWatcher::OnLayoutUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* args, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    // Only the (revision, parent) form is recorded; the parent id is dropped and revisions are
    // kept in arrival order.
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ui)"))) return;
    guint32 revision = 0;
    g_variant_get(args, "(ui)", &revision, nullptr);
    std::lock_guard lock(self->m_mutex);
    self->m_layoutRevisions.push_back(revision);
}

// The reply callback runs on the default main context, which this loop iterates, so result may
// live on the stack. The wait ends only once the callback sets done: on a reply, an error or the
// twenty-second timeout. NO_AUTO_START prevents bus activation, and no reply type is checked.
GVariant* CallAndWait(GDBusConnection* bus, const std::string& destination, const char* path,
                      const char* interface, const char* method, GVariant* args, std::string* error) {
    struct Result {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } result;
    g_dbus_connection_call(
        bus, destination.c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        20000, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* e = nullptr;
            r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
            if (e) {
                r->error = e->message;
                g_error_free(e);
            }
            r->done = true;
        },
        &result);
    while (!result.done) g_main_context_iteration(nullptr, TRUE);
    if (error) *error = result.error;
    return result.reply;
}

GVariant* GetItemProperty(GDBusConnection* bus, const std::string& item, const char* path,
                          const char* interface, const char* property) {
    // The reply arrives as (v); the inner value is returned and the caller must unref it.
    GVariant* reply = CallAndWait(bus, item, path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, property));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::vector<MenuEntry> ReadMenu(GDBusConnection* bus, const std::string& item, bool* aboutToShowChanged) {
    std::vector<MenuEntry> entries;
    // AboutToShow is sent for id 0, the root. aboutToShowChanged is written only when that call
    // succeeds.
    if (GVariant* shown = CallAndWait(bus, item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow",
                                      g_variant_new("(i)", 0))) {
        gboolean changed = FALSE;
        g_variant_get(shown, "(b)", &changed);
        if (aboutToShowChanged) *aboutToShowChanged = changed;
        g_variant_unref(shown);
    }
    // GetLayout is asked for parent 0 and depth -1 with an empty property list, meaning all
    // properties.
    GVariant* reply = CallAndWait(bus, item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return entries;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    // Only the root's direct children, field 2 of (ia{sv}av), become entries; deeper submenus are
    // not flattened. Missing type and label stay empty, and missing enabled stays true.
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry e;
        GVariant* props = nullptr;
        g_variant_get(child, "(i@a{sv}av)", &e.id, &props, nullptr);
        const gchar* text = nullptr;
        if (g_variant_lookup(props, "type", "&s", &text)) e.type = text;
        if (g_variant_lookup(props, "label", "&s", &text)) e.label = text;
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
        entries.push_back(e);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return entries;
}

// A failed or timed-out query reads as false, the same as no owner.
bool NameHasOwner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
}

} // namespace testing_support
