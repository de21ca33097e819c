/*
 * Serves the tray menu over GDBus. Bus::OnCall sends each method, by name, to a member handler,
 * and Bus::OnProperty answers the four read-only properties. Handlers that read the menu first
 * call Reread, which fetches entries from the provider, compares them with m_entries and moves
 * m_revision on any difference. Replies are built from m_entries through Layout and
 * ItemProperties, and LayoutUpdated follows when the revision moved. Clicks reach the chosen
 * callable through HandleEvent.
 */
#include "app/DBusMenu.h"

#include "platform/Utf.h"

#include <gio/gio.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Parsed once in the constructor. Export registers its first interface, so these signatures fix
// the formats that the handlers unpack with g_variant_get.
constexpr char kMenuXml[] =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' name='parentId' direction='in'/>"
    "<arg type='i' name='recursionDepth' direction='in'/><arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/>"
    "</method>"
    "<method name='GetGroupProperties'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='a(ia{sv})' name='properties' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' name='id' direction='in'/>"
    "<arg type='s' name='name' direction='in'/><arg type='v' name='value' direction='out'/></method>"
    "<method name='Event'><arg type='i' name='id' direction='in'/>"
    "<arg type='s' name='eventId' direction='in'/><arg type='v' name='data' direction='in'/>"
    "<arg type='u' name='timestamp' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' name='events' direction='in'/>"
    "<arg type='ai' name='idErrors' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' name='id' direction='in'/>"
    "<arg type='b' name='needUpdate' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/>"
    "</method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})' name='updatedProps'/>"
    "<arg type='a(ias)' name='removedProps'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i' name='id'/>"
    "<arg type='u' name='timestamp'/></signal>"
    "</interface></node>";

// dbusmenu labels take '_' as the mnemonic mark: a plain underscore is written twice.
std::string MenuLabel(const std::u16string& text) {
    std::string out;
    for (char c : WideToUtf8(text)) {
        out += c;
        // Works byte by byte on the UTF-8: '_' never occurs inside a multibyte sequence, so other
        // characters stay intact. For example, "a_b" becomes "a__b".
        if (c == '_') out += '_';
    }
    return out;
}

// Menu ids on the bus: an entry's command id; separators, which have none, their position
// (command ids start at 1000).
int32_t BusId(const duic::TrayMenuItem& item, size_t index) {
    // index + 1 keeps a separator in first place off the root's id 0. For example, a separator
    // third in the list gets id 3.
    return item.separator ? int32_t(index + 1) : item.id;
}

bool Wanted(GVariant* names, const char* name) {
    // An absent or empty name list asks for every property.
    if (!names || g_variant_n_children(names) == 0) return true;
    // Returns a new array of pointers into the variant's own strings, so only the array is freed.
    const gchar** list = g_variant_get_strv(names, nullptr);
    bool found = false;
    for (const gchar** n = list; n && *n; ++n)
        if (g_strcmp0(*n, name) == 0) found = true;
    g_free(list);
    return found;
}

// Returns a floating a{sv}: separators carry only type, other entries label and enabled. The '@'
// slots of g_variant_new take ownership of it.
GVariant* ItemProperties(const duic::TrayMenuItem& item, GVariant* names) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (item.separator) {
        if (Wanted(names, "type"))
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
        if (Wanted(names, "label"))
            g_variant_builder_add(&props, "{sv}", "label",
                                  g_variant_new_string(MenuLabel(item.text).c_str()));
        if (Wanted(names, "enabled"))
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
    }
    return g_variant_builder_end(&props);
}

// The root reports only children-display as submenu, marking the entries under id 0 as a menu.
GVariant* RootProperties(GVariant* names) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (Wanted(names, "children-display"))
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
}

GVariant* EmptyChildren() {
    return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
}

// The ids of an "ai" argument.
std::pair<const gint32*, gsize> IdList(GVariant* ids) {
    gsize count = 0;
    // The pointer belongs to the variant and is valid only while ids is held; callers unref ids
    // after their loop.
    const auto* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    return {list, count};
}

} // namespace

// Static functions with the GDBusInterfaceVTable signatures. data is the DBusMenu that Export
// registered.
struct DBusMenu::Bus {
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
        using Handler = void (DBusMenu::*)(GVariant*, GDBusMethodInvocation*);
        // Method name to member handler. A method whose name has no entry here gets the
        // unknown-method error.
        static constexpr std::pair<std::string_view, Handler> kMethods[] = {
            {"GetLayout", &DBusMenu::GetLayout},
            {"GetGroupProperties", &DBusMenu::GetGroupProperties},
            {"GetProperty", &DBusMenu::GetProperty},
            {"Event", &DBusMenu::Event},
            {"EventGroup", &DBusMenu::EventGroup},
            {"AboutToShow", &DBusMenu::AboutToShow},
            {"AboutToShowGroup", &DBusMenu::AboutToShowGroup},
        };
        auto* self = static_cast<DBusMenu*>(data);
        for (const auto& [name, handler] : kMethods) {
            if (name == method) {
                (self->*handler)(args, invocation);
                return;
            }
        }
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }

    static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError** error, gpointer) {
        const std::string p = property;
        // Fixed values: left-to-right text, normal status and no icon theme path.
        if (p == "Version") return g_variant_new_uint32(kVersion);
        if (p == "TextDirection") return g_variant_new_string("ltr");
        if (p == "Status") return g_variant_new_string("normal");
        if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }
};

DBusMenu::DBusMenu(Provider provider, Chosen chosen)
    : m_provider(std::move(provider)), m_chosen(std::move(chosen)),
      m_info(g_dbus_node_info_new_for_xml(kMenuXml, nullptr)) {}

// Unexport comes first, so no bus call reaches this object while its members are torn down.
DBusMenu::~DBusMenu() {
    Unexport();
    if (m_info) g_dbus_node_info_unref(m_info);
}

bool DBusMenu::Export(GDBusConnection* bus) {
    // A second Export reports success without registering again, even for another connection.
    if (m_object) return true;
    // set_property is null because all four properties are read-only.
    static const GDBusInterfaceVTable table{&Bus::OnCall, &Bus::OnProperty, nullptr, {}};
    m_object =
        g_dbus_connection_register_object(bus, kPath, m_info->interfaces[0], &table, this, nullptr, nullptr);
    // The connection is held only on success; Unexport drops that reference.
    if (m_object) m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
    return m_object != 0;
}

void DBusMenu::Unexport() {
    if (!m_object) return;
    g_dbus_connection_unregister_object(m_bus, m_object);
    m_object = 0;
    g_object_unref(m_bus);
    m_bus = nullptr;
}

void DBusMenu::Refresh() {
    // While unexported nothing is reread, so changes made then surface at the first reading after
    // Export.
    if (exported() && Reread()) SignalLayout();
}

bool DBusMenu::Reread() {
    std::vector<duic::TrayMenuItem> fresh;
    // Without a provider the list is empty, which clears the menu.
    if (m_provider) fresh = m_provider();
    const auto same = [](const duic::TrayMenuItem& a, const duic::TrayMenuItem& b) {
        return a.id == b.id && a.text == b.text && a.separator == b.separator && a.enabled == b.enabled;
    };
    // The four-iterator std::equal also compares lengths, so an added or removed entry counts as a
    // change. For example, the first reading with a non-empty provider moves the revision from 1
    // to 2.
    if (std::equal(fresh.begin(), fresh.end(), m_entries.begin(), m_entries.end(), same)) return false;
    m_entries = std::move(fresh);
    ++m_revision;
    return true;
}

void DBusMenu::SignalLayout() {
    if (!m_object) return;
    g_dbus_connection_emit_signal(m_bus, nullptr, kPath, kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", m_revision, 0), nullptr);
}

// Matches bus ids, not command ids, so separators are found by their position id. index receives
// the position when asked.
const duic::TrayMenuItem* DBusMenu::FindEntry(int32_t busId, size_t* index) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (BusId(m_entries[i], i) == busId) {
            if (index) *index = i;
            return &m_entries[i];
        }
    }
    return nullptr;
}

GVariant* DBusMenu::Layout(int32_t parentId, int32_t depth, GVariant* names, GError** error) const {
    // A non-root parent gets only that entry, with no children, because entries have no submenus.
    // An unknown id fails with INVALID_ARGS.
    if (parentId != 0) {
        size_t index = 0;
        const duic::TrayMenuItem* entry = FindEntry(parentId, &index);
        if (!entry) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", parentId);
            return nullptr;
        }
        // The '@' slots take the floating variants, so nothing here needs an unref.
        return g_variant_new("(u(i@a{sv}@av))", m_revision, parentId, ItemProperties(*entry, names),
                             EmptyChildren());
    }
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Depth 0 asks for the root alone. Any other depth, -1 included, lists every entry, since
    // there is one level.
    if (depth != 0) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            GVariant* child = g_variant_new("(i@a{sv}@av)", BusId(m_entries[i], i),
                                            ItemProperties(m_entries[i], names), EmptyChildren());
            g_variant_builder_add(&children, "v", child);
        }
    }
    return g_variant_new("(u(i@a{sv}av))", m_revision, 0, RootProperties(names), &children);
}

void DBusMenu::HandleEvent(int32_t id, const char* eventId) {
    // Only clicked events act; other event ids are accepted and ignored.
    if (g_strcmp0(eventId, "clicked") != 0) return;
    const duic::TrayMenuItem* entry = FindEntry(id);
    // Separators and disabled entries have bus ids but ignore clicks. The callable gets the
    // command id, which for a real entry equals its bus id.
    if (entry && !entry->separator && entry->enabled && m_chosen) m_chosen(uint32_t(entry->id));
}

void DBusMenu::GetLayout(GVariant* args, GDBusMethodInvocation* invocation) {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // '@as' takes a new reference to names, released once Layout has used it.
    g_variant_get(args, "(ii@as)", &parent, &depth, &names);
    // Reread runs before Layout, so the reply already carries the new entries and revision.
    const bool changed = Reread();
    GError* error = nullptr;
    GVariant* layout = Layout(parent, depth, names, &error);
    g_variant_unref(names);
    if (layout)
        g_dbus_method_invocation_return_value(invocation, layout);
    else
        g_dbus_method_invocation_take_error(invocation, error);
    // Any client may ask: a host that did not still holds the old labels.
    if (changed) SignalLayout();
}

void DBusMenu::GetGroupProperties(GVariant* args, GDBusMethodInvocation* invocation) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(args, "(@ai@as)", &ids, &names);
    const bool changed = Reread();
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    const auto [list, count] = IdList(ids);
    for (gsize i = 0; i < count; ++i) {
        // Id 0 is the root and gets its own properties. Unknown ids are left out of the reply
        // rather than failing it.
        if (list[i] == 0) {
            g_variant_builder_add(&out, "(i@a{sv})", 0, RootProperties(names));
        } else if (const duic::TrayMenuItem* entry = FindEntry(list[i])) {
            g_variant_builder_add(&out, "(i@a{sv})", list[i], ItemProperties(*entry, names));
        }
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    if (changed) SignalLayout();
}

void DBusMenu::GetProperty(GVariant* args, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const gchar* name = nullptr;
    // '&s' borrows the string from args, which lives for the whole call, so name is not freed.
    g_variant_get(args, "(i&s)", &id, &name);
    const duic::TrayMenuItem* entry = FindEntry(id);
    GVariant* value = nullptr;
    if (entry) {
        // Builds the full property set with no name filter, then looks up the one value in it.
        GVariant* props = ItemProperties(*entry, nullptr);
        value = g_variant_lookup_value(props, name, nullptr);
        // ItemProperties returns a floating variant; ref_sink then unref frees it. The looked-up
        // value holds its own reference.
        g_variant_unref(g_variant_ref_sink(props));
    }
    if (value)
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    else
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s of entry %d", name, id);
    if (value) g_variant_unref(value);
}

void DBusMenu::Event(GVariant* args, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const gchar* eventId = nullptr;
    g_variant_get(args, "(i&svu)", &id, &eventId, nullptr, nullptr);
    HandleEvent(id, eventId);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void DBusMenu::EventGroup(GVariant* args, GDBusMethodInvocation* invocation) {
    GVariantIter* events = nullptr;
    g_variant_get(args, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* eventId = nullptr;
    GVariant* eventData = nullptr;
    guint32 timestamp = 0;
    // eventId is borrowed, but the 'v' slot gives a new reference each round, hence the unref
    // inside the loop.
    while (g_variant_iter_next(events, "(i&svu)", &id, &eventId, &eventData, &timestamp)) {
        // Unlike Event, ids that match no entry go to idErrors, and id 0 is among them because the
        // root is never an entry.
        if (FindEntry(id))
            HandleEvent(id, eventId);
        else
            g_variant_builder_add(&errors, "i", id);
        g_variant_unref(eventData);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
}

void DBusMenu::AboutToShow(GVariant*, GDBusMethodInvocation* invocation) {
    // needUpdate is true exactly when this reading moved the revision.
    const bool changed = Reread();
    if (changed) SignalLayout();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
}

void DBusMenu::AboutToShowGroup(GVariant* args, GDBusMethodInvocation* invocation) {
    GVariant* ids = nullptr;
    g_variant_get(args, "(@ai)", &ids);
    const bool changed = Reread();
    if (changed) SignalLayout();
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    const auto [list, count] = IdList(ids);
    for (gsize i = 0; i < count; ++i) {
        // Unknown non-root ids go to idErrors. Only the root can need an update, and only when the
        // entries changed, since only its children change.
        if (list[i] != 0 && !FindEntry(list[i]))
            g_variant_builder_add(&errors, "i", list[i]);
        else if (changed && list[i] == 0)
            g_variant_builder_add(&updates, "i", 0);
    }
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}
