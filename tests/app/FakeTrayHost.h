#pragma once

#include "tests/support/EnvGuard.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A notification area on a test bus: a StatusNotifierWatcher that records which items
// register and when their names leave the bus, with a host that may or may not be there
// and hears the menus' layout signals, and the calls a host makes on an item and its menu.
namespace testing_support {

// A session bus of one test's own: the process's session bus while it lives, and the
// previous one after. DISPLAY, which the bus takes out of the environment, stays.
class TestSessionBus {
public:
    TestSessionBus();
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

    std::string address() const;
    // The process's connection to it; null when the bus did not start.
    GDBusConnection* connection() const { return m_connection; }

private:
    EnvGuard m_env;
    GTestDBus* m_bus = nullptr;
    GDBusConnection* m_connection = nullptr;
};

// The watcher runs on a thread and main context of its own, so that a program (or the test
// itself) may call it with blocking calls from the main thread.
class FakeWatcher {
public:
    // Owns org.kde.StatusNotifierWatcher on the bus at the address; owned() says whether
    // that worked.
    FakeWatcher(const std::string& busAddress, bool hostRegistered);
    ~FakeWatcher();
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;

    bool owned() const { return m_owned; }
    // Registered service names, in order, also those gone since.
    std::vector<std::string> Registered() const;
    // Registered names whose owner has left the bus since.
    std::vector<std::string> Gone() const;
    // A host appears (or goes): the property changes and the signal goes out.
    void SetHostRegistered(bool registered);
    // How often IsStatusNotifierHostRegistered was read.
    int HostQueries() const { return m_hostQueries; }
    // The revisions of the LayoutUpdated signals that menus on the bus sent, in order, as a
    // host hears them.
    std::vector<uint32_t> LayoutRevisions() const;

private:
    void Run(const std::string& address, bool hostRegistered);

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0;
    guint m_ownerWatch = 0;
    guint m_layoutWatch = 0;
    std::atomic<bool> m_owned{false};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_host{false};
    std::atomic<int> m_hostQueries{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_registered;
    std::vector<std::string> m_gone;
    std::vector<uint32_t> m_layoutRevisions;
    std::thread m_thread;

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* args, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError**, gpointer data);
    static void OnOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* args, gpointer data);
    static void OnLayoutUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* args, gpointer data);
};

// A call from the test's main thread, answered while the default main context runs (the
// item under test answers there). Null on an error or after twenty seconds; error is set
// then.
GVariant* CallAndWait(GDBusConnection* bus, const std::string& destination, const char* path,
                      const char* interface, const char* method, GVariant* args,
                      std::string* error = nullptr);

// A property of the item, or null.
GVariant* GetItemProperty(GDBusConnection* bus, const std::string& item, const char* path,
                          const char* interface, const char* property);

struct MenuEntry {
    int id = 0;
    std::string type;  // "separator" or ""
    std::string label; // as sent, mnemonic marks included
    bool enabled = true;
};

// The menu a host shows: AboutToShow, then GetLayout of the whole tree.
std::vector<MenuEntry> ReadMenu(GDBusConnection* bus, const std::string& item,
                                bool* aboutToShowChanged = nullptr);

// Whether the name has an owner on the bus.
bool NameHasOwner(GDBusConnection* bus, const std::string& name);

} // namespace testing_support
