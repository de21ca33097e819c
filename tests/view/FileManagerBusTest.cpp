/*
 * Tests that "show in folder" and "properties" ask the org.freedesktop.FileManager1 service over
 * D-Bus, and that the actions fall back when no service owns the name or the service answers with
 * an error. FakeFileManager owns that name on a private test bus, records the URIs and startup id
 * of each call, and answers with success or an error. FileManagerFixture starts a fresh bus for
 * each case, writes one file and focuses it, and destroys the actions before it takes the bus
 * down. Replies arrive through the default main context, so RunUntil pumps that context, and Drain
 * relies on replies keeping their order.
 */
#include "tests/view/ActionsTestSupport.h"

#include "tests/support/Waits.h"
#include "view/FileManagerBus.h"

#include <algorithm>
#include <chrono>

namespace {

// A file manager on a private session bus: records the calls, or answers with an error.
class FakeFileManager {
public:
    // One recorded call: the method name, the URIs in the order sent, and the startup id.
    struct Call {
        std::string method;
        std::vector<std::string> uris;
        std::string startupId;
    };
    std::vector<Call> calls;
    // When true, each call is still recorded first and then answered with G_IO_ERROR_FAILED.
    bool fail = false;

    explicit FakeFileManager(GDBusConnection* bus) : m_bus(bus) {
        // Both methods take an array of URIs and a startup id, which is the "(as&s)" shape OnCall
        // parses.
        static const char kXml[] =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
            "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' "
            "direction='in'/></method>"
            "</interface></node>";
        m_info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable{OnCall, nullptr, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/FileManager1",
                                                     m_info->interfaces[0], &vtable, this, nullptr, nullptr);
        m_name =
            g_bus_own_name_on_connection(m_bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         OnAcquired, nullptr, this, nullptr);
        // Acquiring the name is asynchronous and is reported through the main context, so the loop
        // pumps it for at most 500 blocking iterations; owned() tells the test whether it got the
        // name.
        for (int i = 0; i < 500 && !m_owned; ++i) g_main_context_iteration(nullptr, TRUE);
    }
    // Gives up the name before unregistering the object, so a call queued after this point finds
    // no owner.
    ~FakeFileManager() {
        g_bus_unown_name(m_name);
        g_dbus_connection_unregister_object(m_bus, m_object);
        g_dbus_node_info_unref(m_info);
    }
    bool owned() const { return m_owned; }

private:
    static void OnAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeFileManager*>(self)->m_owned = true;
    }
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeFileManager*>(data);
        Call call{method, {}, {}};
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // The "&s" strings borrow from args and stay valid only while args lives, so they are
        // copied into call before the handler returns; the iterator must be freed by hand.
        g_variant_get(args, "(as&s)", &uris, &startup);
        const gchar* uri;
        while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
        g_variant_iter_free(uris);
        call.startupId = startup;
        self->calls.push_back(std::move(call));
        if (self->fail)
            g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_FAILED, "cannot show");
        else
            g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* m_bus;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0;
    guint m_name = 0;
    bool m_owned = false;
};

// Every case gets a session bus of its own, so no desktop service can answer.
class FileManagerFixture : public ActionsFixture {
protected:
    GTestDBus* m_testBus = nullptr;
    GDBusConnection* bus = nullptr;
    std::string file;

    void SetUp() override {
        ActionsFixture::SetUp();
        // g_test_dbus_up points the session bus address at the private bus, so the g_bus_get_sync
        // below and the code under test both connect to it.
        m_testBus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_testBus);
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus, nullptr);
        // The space in the name checks percent-encoding: the expected URI has "%20".
        file = dir.WriteFile("folder/a b.txt", "x");
        List(file);
        Load();
        Focus(file);
    }
    void TearDown() override {
        // The actions go first, so no call they made outlives the bus it travels on.
        actions.reset();
        if (bus) g_object_unref(bus);
        g_test_dbus_down(m_testBus);
        g_object_unref(m_testBus);
    }
    // Runs the main loop until the condition holds (or kStateWait passes).
    template <typename Condition> bool RunUntil(Condition done) {
        // Non-blocking iterations let the deadline be checked between events; the result is the
        // condition's final value, false on a timeout.
        const auto end = std::chrono::steady_clock::now() + testing_support::kStateWait;
        while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
        return done();
    }
    // Answers come in order: once a later call is answered, every earlier one is too.
    void Drain() {
        bool answered = false;
        // An empty ShowItems call whose reply, success or error, comes after the reply to every
        // earlier call.
        CallFileManager("ShowItems", {}, "", [&](bool, const std::string&) { answered = true; });
        RunUntil([&] { return answered; });
    }
};

TEST_F(FileManagerFixture, ShowInFolderAndPropertiesAskTheFileManager) {
    FakeFileManager manager(bus);
    ASSERT_TRUE(manager.owned());
    actions->OpenSelectedFolder();
    actions->ShowProperties();
    ASSERT_TRUE(RunUntil([&] { return manager.calls.size() == 2; }));
    // The two calls travel independently: either may arrive first.
    std::sort(manager.calls.begin(), manager.calls.end(),
              [](const auto& a, const auto& b) { return a.method < b.method; });
    const std::string uri = "file://" + dir.path() + "/folder/a%20b.txt";
    EXPECT_EQ(manager.calls[0].method, "ShowItemProperties");
    EXPECT_EQ(manager.calls[1].method, "ShowItems");
    for (const auto& call : manager.calls) {
        EXPECT_EQ(call.uris, std::vector<std::string>{uri});
        EXPECT_EQ(call.startupId, "_TIME42");
    }
    // Waits until every reply has been handled, so a late fallback would appear in launched or
    // shell.errors.
    Drain();
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(shell.errors.empty());
}

// No fake owns the name: opening the folder falls back to launching the parent folder's URI, and
// properties falls back to an error message.
TEST_F(FileManagerFixture, WithoutAFileManagerTheFolderOpensAndPropertiesReport) {
    actions->OpenSelectedFolder();
    ASSERT_TRUE(RunUntil([&] { return !launched.empty(); }));
    EXPECT_EQ(launched[0], "file://" + dir.path() + "/folder");

    actions->ShowProperties();
    ASSERT_TRUE(RunUntil([&] { return !shell.errors.empty(); }));
    EXPECT_TRUE(shell.Showed("act_properties_failed"));
}

TEST_F(FileManagerFixture, AFileManagerThatFailsFallsBackToo) {
    FakeFileManager manager(bus);
    manager.fail = true;
    actions->OpenSelectedFolder();
    ASSERT_TRUE(RunUntil([&] { return !launched.empty(); }));
    // The failing service was asked exactly once before the fallback launched the folder.
    EXPECT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(launched[0], "file://" + dir.path() + "/folder");
}

TEST_F(FileManagerFixture, AnAnswerAfterTheActionsAreGoneIsDropped) {
    actions->OpenSelectedFolder();
    // The actions are destroyed while their call is still pending; the reply must not reach them,
    // so nothing is launched.
    actions.reset();
    Drain();
    EXPECT_TRUE(launched.empty());
}

} // namespace
