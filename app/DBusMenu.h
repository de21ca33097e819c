#pragma once

#include "duic/widgets/TrayMenuItem.h"

#include <cstdint>
#include <functional>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

// The tray icon's menu on the session bus in the com.canonical.dbusmenu protocol: the root
// (id 0) and one level of entries under it. Hosts build their own menu from what they read
// and keep it until the menu signals a new layout, so every reading (GetLayout,
// GetGroupProperties, AboutToShow, AboutToShowGroup) asks the provider again first, and any
// reading or Refresh that finds other entries than those last given out takes a new
// revision and says so with LayoutUpdated, whoever asked.
//
// Entries go on the bus under their command ids; separators, which have none, under their
// position (command ids start at 1000). A "clicked" event on an enabled entry is handed to
// the chosen callable while the bus call is being handled: the owner defers what it does.
//
// Threads: UI thread only; the bus calls arrive through its main loop.
class DBusMenu {
public:
    using Provider = std::function<std::vector<duic::TrayMenuItem>()>;
    using Chosen = std::function<void(uint32_t id)>;

    DBusMenu(Provider provider, Chosen chosen);
    ~DBusMenu();
    DBusMenu(const DBusMenu&) = delete;
    DBusMenu& operator=(const DBusMenu&) = delete;

    // The menu at kPath on the bus; true when it is there (also when it was already).
    bool Export(GDBusConnection* bus);
    // Takes the menu off the bus; the entries given out stay for a later Export.
    void Unexport();
    bool exported() const { return m_object != 0; }
    // Asks the provider again while exported, and signals a new layout when an entry changed.
    void Refresh();

    static constexpr char kPath[] = "/MenuBar";
    static constexpr char kInterface[] = "com.canonical.dbusmenu";
    // The protocol version spoken here.
    static constexpr uint32_t kVersion = 3;

private:
    struct Bus; // the handlers the bus calls, in DBusMenu.cpp

    // Asks the provider again; true (and a new revision) when the entries changed.
    bool Reread();
    void SignalLayout();
    const duic::TrayMenuItem* FindEntry(int32_t busId, size_t* index = nullptr) const;
    GVariant* Layout(int32_t parentId, int32_t depth, GVariant* names, GError** error) const;
    void HandleEvent(int32_t id, const char* eventId);

    void GetLayout(GVariant* args, GDBusMethodInvocation* invocation);
    void GetGroupProperties(GVariant* args, GDBusMethodInvocation* invocation);
    void GetProperty(GVariant* args, GDBusMethodInvocation* invocation);
    void Event(GVariant* args, GDBusMethodInvocation* invocation);
    void EventGroup(GVariant* args, GDBusMethodInvocation* invocation);
    void AboutToShow(GVariant* args, GDBusMethodInvocation* invocation);
    void AboutToShowGroup(GVariant* args, GDBusMethodInvocation* invocation);

    Provider m_provider;
    Chosen m_chosen;
    GDBusConnection* m_bus = nullptr; // a reference while exported
    GDBusNodeInfo* m_info = nullptr;
    unsigned m_object = 0;
    std::vector<duic::TrayMenuItem> m_entries; // as last given out
    uint32_t m_revision = 1;
};
