#include "app/TrayIcon.h"
#include "tests/app/FakeTrayHost.h"
#include "tests/support/SpinUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::CallAndWait;
using testing_support::FakeWatcher;
using testing_support::GetItemProperty;
using testing_support::MenuEntry;
using testing_support::NameHasOwner;
using testing_support::ReadMenu;

using testing_support::SpinUntil;

const std::string kItemName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

// Every case runs on a session bus of its own.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        testBus = std::make_unique<testing_support::TestSessionBus>();
        address = testBus->address();
        bus = testBus->connection();
        ASSERT_NE(bus, nullptr);
    }
    void TearDown() override {
        tray.reset();
        watcher.reset();
        testBus.reset();
    }

    void StartWatcher(bool host) {
        watcher = std::make_unique<FakeWatcher>(address, host);
        ASSERT_TRUE(watcher->owned());
    }

    // A menu whose first label says what the state is; commands and clicks are recorded.
    TrayIconCallbacks Callbacks() {
        TrayIconCallbacks c;
        c.activate = [this] { ++activations; };
        c.menuProvider = [this] {
            std::vector<duic::TrayMenuItem> items(4);
            items[0] = {1001, shown ? u"Hide_main" : u"Show main", false, true};
            items[1] = {1003, u"Floating", false, true};
            items[2] = {0, {}, true, true};
            items[3] = {1002, u"Exit", false, true};
            return items;
        };
        c.command = [this](uint32_t id) {
            commands.push_back(id);
            if (id == 1001) shown = !shown;
        };
        return c;
    }

    std::unique_ptr<testing_support::TestSessionBus> testBus;
    std::string address;
    GDBusConnection* bus = nullptr;
    std::unique_ptr<FakeWatcher> watcher;
    std::unique_ptr<TrayIcon> tray = std::make_unique<TrayIcon>();
    bool shown = true;
    int activations = 0;
    std::vector<uint32_t> commands;
};

TEST_F(TrayIconTest, WithoutAWatcherThereIsNoIcon) {
    EXPECT_FALSE(tray->Add(u"Hopvane", Callbacks()));
    EXPECT_FALSE(tray->added());
    EXPECT_FALSE(NameHasOwner(bus, kItemName));
    tray->Remove(); // nothing to remove
}

TEST_F(TrayIconTest, AWatcherWithoutAHostShowsNothingUntilAHostComes) {
    StartWatcher(false);
    EXPECT_FALSE(tray->Add(u"Hopvane", Callbacks()));
    EXPECT_FALSE(tray->added());
    EXPECT_TRUE(watcher->Registered().empty());
    EXPECT_FALSE(NameHasOwner(bus, kItemName));

    watcher->SetHostRegistered(true);
    ASSERT_TRUE(SpinUntil([&] { return tray->added(); }));
    EXPECT_EQ(watcher->Registered(), std::vector<std::string>{kItemName});
    EXPECT_EQ(tray->busName(), kItemName);
}

// At login the program starts before the panel: the icon waits for a watcher and registers
// as soon as one with a host is there, whichever of the two comes first.
TEST_F(TrayIconTest, AnIconAddedBeforeThePanelRegistersWhenAWatcherWithAHostComes) {
    for (const bool hostWithWatcher : {true, false}) {
        SCOPED_TRACE(hostWithWatcher ? "a watcher with its host" : "a watcher, then its host");
        tray = std::make_unique<TrayIcon>();
        activations = 0;
        EXPECT_FALSE(tray->Add(u"Hopvane", Callbacks()));
        EXPECT_FALSE(tray->added());
        EXPECT_FALSE(NameHasOwner(bus, kItemName));
        EXPECT_EQ(tray->busName(), "");

        StartWatcher(hostWithWatcher);
        if (!hostWithWatcher) {
            ASSERT_TRUE(SpinUntil([&] { return watcher->HostQueries() > 0; }));
            EXPECT_TRUE(watcher->Registered().empty());
            EXPECT_FALSE(tray->added());
            watcher->SetHostRegistered(true);
        }
        ASSERT_TRUE(SpinUntil([&] { return tray->added(); }));
        EXPECT_EQ(watcher->Registered(), std::vector<std::string>{kItemName});
        EXPECT_EQ(tray->busName(), kItemName);
        // The host reaches the item, its menu and its callbacks.
        EXPECT_EQ(ReadMenu(bus, kItemName).size(), 4u);
        GVariant* clicked = CallAndWait(bus, kItemName, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                        "Activate", g_variant_new("(ii)", 10, 10));
        ASSERT_NE(clicked, nullptr);
        g_variant_unref(clicked);
        EXPECT_TRUE(SpinUntil([&] { return activations == 1; }));

        tray->Remove();
        EXPECT_FALSE(NameHasOwner(bus, kItemName));
        watcher.reset();
    }
}

TEST_F(TrayIconTest, RegistersAndServesItsMenuBuiltAtEachOpening) {
    StartWatcher(true);
    ASSERT_TRUE(tray->Add(std::u16string(200, u'x'), Callbacks()));
    EXPECT_TRUE(tray->added());
    EXPECT_EQ(tray->busName(), kItemName);
    EXPECT_EQ(watcher->Registered(), std::vector<std::string>{kItemName});

    GVariant* menuPath =
        GetItemProperty(bus, kItemName, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
    ASSERT_NE(menuPath, nullptr);
    EXPECT_STREQ(g_variant_get_string(menuPath, nullptr), "/MenuBar");
    g_variant_unref(menuPath);
    GVariant* tip =
        GetItemProperty(bus, kItemName, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip");
    ASSERT_NE(tip, nullptr);
    const gchar* title = nullptr;
    g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    EXPECT_EQ(std::string(title), std::string(127, 'x'));
    g_variant_unref(tip);
    GVariant* isMenu =
        GetItemProperty(bus, kItemName, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ItemIsMenu");
    ASSERT_NE(isMenu, nullptr);
    EXPECT_FALSE(g_variant_get_boolean(isMenu)); // a click activates, the menu is the host's
    g_variant_unref(isMenu);

    std::vector<MenuEntry> menu = ReadMenu(bus, kItemName);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].id, 1001);
    EXPECT_EQ(menu[0].label, "Hide__main"); // an underscore is no mnemonic mark
    EXPECT_EQ(menu[1].id, 1003);
    EXPECT_EQ(menu[2].type, "separator");
    EXPECT_EQ(menu[3].id, 1002);
    EXPECT_EQ(menu[3].label, "Exit");

    // A click on the first entry runs its command; the next opening says so.
    GVariant* done = CallAndWait(bus, kItemName, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", 1001, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(done, nullptr);
    g_variant_unref(done);
    ASSERT_TRUE(SpinUntil([&] { return commands.size() == 1; }));
    EXPECT_EQ(commands[0], 1001u);
    bool changed = false;
    menu = ReadMenu(bus, kItemName, &changed);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].label, "Show main");
    shown = true; // changed elsewhere: the host is told at its next opening
    ReadMenu(bus, kItemName, &changed);
    EXPECT_TRUE(changed);
    menu = ReadMenu(bus, kItemName, &changed);
    EXPECT_FALSE(changed);

    // Separators, unknown ids and other events run nothing.
    for (int id : {1, 7, 0}) {
        if (GVariant* r = CallAndWait(bus, kItemName, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)))
            g_variant_unref(r);
    }
    if (GVariant* r = CallAndWait(bus, kItemName, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", 1002, "hovered", g_variant_new_int32(0), 0u)))
        g_variant_unref(r);

    GVariant* clicked = CallAndWait(bus, kItemName, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                    "Activate", g_variant_new("(ii)", 10, 10));
    ASSERT_NE(clicked, nullptr);
    g_variant_unref(clicked);
    ASSERT_TRUE(SpinUntil([&] { return activations == 1; }));
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(TrayIconTest, RemoveLeavesTheBusAtOnce) {
    StartWatcher(true);
    ASSERT_TRUE(tray->Add(u"Hopvane", Callbacks()));
    ASSERT_TRUE(NameHasOwner(bus, kItemName));
    tray->Remove();
    // Already gone when Remove returns: nothing after it can see the item.
    EXPECT_FALSE(NameHasOwner(bus, kItemName));
    EXPECT_FALSE(tray->added());
    EXPECT_TRUE(SpinUntil([&] { return watcher->Gone() == std::vector<std::string>{kItemName}; }));
    std::string error;
    EXPECT_EQ(CallAndWait(bus, kItemName, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                          g_variant_new("(ii)", 0, 0), &error),
              nullptr);
    EXPECT_EQ(activations, 0);
}

TEST_F(TrayIconTest, TheIconFollowsTheWatcherAndItsHost) {
    StartWatcher(true);
    ASSERT_TRUE(tray->Add(u"Hopvane", Callbacks()));
    // A call answered by the bus after the icon's signal match was sent: the match is in place.
    ASSERT_TRUE(NameHasOwner(bus, kItemName));
    watcher->SetHostRegistered(false);
    EXPECT_TRUE(SpinUntil([&] { return !tray->added(); }));
    watcher->SetHostRegistered(true);
    EXPECT_TRUE(SpinUntil([&] { return tray->added(); }));

    // A panel restart: the watcher goes, and a new one comes.
    watcher.reset();
    EXPECT_TRUE(SpinUntil([&] { return !tray->added(); }));
    StartWatcher(true);
    EXPECT_TRUE(SpinUntil([&] { return tray->added(); }));
    EXPECT_EQ(watcher->Registered(), std::vector<std::string>{kItemName});
}

// A host keeps the menu it read until the item signals a new layout. Whoever asks the item
// for its entries (the host, another client, the program after a change of its own), a
// refresh that finds new labels signals them once, and one that finds none says nothing.
TEST_F(TrayIconTest, EveryRefreshThatFindsNewLabelsSignalsANewLayout) {
    StartWatcher(true);
    ASSERT_TRUE(tray->Add(u"Hopvane", Callbacks()));
    // The revision GetLayout answers with.
    const auto revision = [&] {
        GVariant* reply = CallAndWait(bus, kItemName, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        guint32 r = 0;
        if (reply) g_variant_get(reply, "(u@(ia{sv}av))", &r, nullptr);
        if (reply) g_variant_unref(reply);
        return r;
    };
    const auto call = [&](const char* method, GVariant* args) {
        if (GVariant* r = CallAndWait(bus, kItemName, "/MenuBar", "com.canonical.dbusmenu", method, args))
            g_variant_unref(r);
    };
    const std::pair<const char*, std::function<void()>> refreshes[] = {
        {"GetLayout", [&] { revision(); }},
        {"GetGroupProperties",
         [&] {
             const gint32 ids[] = {1001};
             call("GetGroupProperties",
                  g_variant_new("(@ai@as)",
                                g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 1, sizeof(gint32)),
                                g_variant_new_strv(nullptr, 0)));
         }},
        {"AboutToShow", [&] { call("AboutToShow", g_variant_new("(i)", 0)); }},
        {"RefreshMenu", [&] { tray->RefreshMenu(); }},
    };
    for (const auto& [what, refresh] : refreshes) {
        SCOPED_TRACE(what);
        // Everything signalled so far has been heard.
        const uint32_t before = revision();
        ASSERT_TRUE(SpinUntil([&] {
            const std::vector<uint32_t> heard = watcher->LayoutRevisions();
            return !heard.empty() && heard.back() == before;
        }));
        const size_t heardBefore = watcher->LayoutRevisions().size();

        refresh(); // nothing changed
        shown = !shown;
        refresh();
        ASSERT_TRUE(SpinUntil([&] { return watcher->LayoutRevisions().back() == before + 1; }));
        EXPECT_EQ(watcher->LayoutRevisions().size(), heardBefore + 1);
        EXPECT_EQ(ReadMenu(bus, kItemName)[0].label, shown ? "Hide__main" : "Show main");
    }
}

TEST(TrayTooltip, IsCutTo127UnitsWithoutSplittingAPair) {
    EXPECT_EQ(TrayTooltip(u"Zuvo Hopvane"), u"Zuvo Hopvane");
    EXPECT_EQ(TrayTooltip(std::u16string(127, u'a')).size(), 127u);
    EXPECT_EQ(TrayTooltip(std::u16string(128, u'a')).size(), 127u);
    const std::u16string pairAtTheEdge = std::u16string(126, u'a') + u"\U0001F600";
    EXPECT_EQ(TrayTooltip(pairAtTheEdge), std::u16string(126, u'a'));
}

} // namespace
