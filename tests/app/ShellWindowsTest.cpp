// The shell's callbacks over real windows on the test display, with the tray on a test bus.
#include "app/AppCallbacks.h"
#include "app/FloatingWindow.h"
#include "app/ShellWiring.h"
#include "app/TrayIcon.h"
#include "config/Settings.h"
#include "duic/core/Widget.h"
#include "duic/render/RenderDevice.h"
#include "tests/app/FakeTrayHost.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/OpenboxScope.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/duic/gtk/WindowStacking.h"
#include "tests/view/English.h"

#include <gdk/gdkx.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::CallAndWait;
using testing_support::FakeWatcher;
using testing_support::NameHasOwner;
using testing_support::SpinUntil;

// The bus name the tray's item is expected to own, formed from this process id; every menu call
// and watcher check below addresses it.
const std::string kItemName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

// Sends a dbusmenu "clicked" Event for menu item id and waits for the reply. A null reply fails
// the test and returns from this helper only, and the reply is released.
void ClickMenuEntry(GDBusConnection* bus, int id) {
    GVariant* r = CallAndWait(bus, kItemName, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
}

// A window counts as iconified only with a native handle and a GdkWindow whose state holds the
// iconified flag, so a destroyed window reads as not iconified.
bool Iconified(const duic::Win32Window& window) {
    GdkWindow* w = window.handle() ? gtk_widget_get_window(window.handle()) : nullptr;
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

// The main window, a floating window and the tray, wired as the program wires them.
class ShellWindowsTest : public ::testing::Test {
protected:
    // Skips the test when there is no display, and saves the settings so TearDown can restore
    // them. The close rule reads tray.added() each time the window closes, so adding the tray
    // later in StartTray still changes what Close does.
    void SetUp() override {
        if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
        UseEnglish();
        saved = GetSettings();
        testBus = std::make_unique<testing_support::TestSessionBus>();
        bus = testBus->connection();
        ASSERT_NE(bus, nullptr);
        device = duic::CreateCairoRenderDevice();
        main = std::make_unique<duic::Win32Window>(device.get(), &mainDelegate);
        floating = std::make_unique<FloatingWindow>(device.get(), std::make_unique<duic::Widget>());
        WireAppCallbacks(callbacks, *main, floating.get(), tray);
        main->onClose = [this] { return MainWindowCloseKeeps(callbacks, tray.added(), GetSettings()); };
        ASSERT_TRUE(main->Create(u"main", 400, 300, true));
        ASSERT_TRUE(floating->Create());
        TrayMenuFollowsWindows(tray, *main, floating.get());
    }
    // The tray is removed before the windows are destroyed, and the watcher before the bus it
    // talks over.
    void TearDown() override {
        tray.Remove();
        floating.reset();
        main.reset();
        watcher.reset();
        testBus.reset();
        GetSettings() = saved;
    }
    // A watcher must be on the bus before Add. With none, Add fails, as
    // WithoutATrayCloseEndsTheWindow shows.
    void StartTray() {
        watcher = std::make_unique<FakeWatcher>(testBus->address(), true);
        ASSERT_TRUE(tray.Add(u"Hopvane", MakeTrayCallbacks(callbacks)));
    }

    AppSettings saved;
    std::unique_ptr<testing_support::TestSessionBus> testBus;
    GDBusConnection* bus = nullptr;
    std::unique_ptr<FakeWatcher> watcher;
    std::unique_ptr<duic::IRenderDevice> device;
    testing_support::RecordingDelegate mainDelegate;
    std::unique_ptr<duic::Win32Window> main;
    std::unique_ptr<FloatingWindow> floating;
    TrayIcon tray;
    AppCallbacks callbacks;
};

TEST_F(ShellWindowsTest, CloseHidesToTheTrayAndExitRemovesTheIconBeforeTheWindowsGo) {
    GetSettings().minimizeToTrayOnClose = true;
    GetSettings().showFloatingOnStartup = true;
    StartTray();
    ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(main->handle()); }));

    // With minimize-to-tray on and a tray present, Close only hides the main window and leaves its
    // handle. The floating window is shown because showFloatingOnStartup is set.
    main->Close();
    ASSERT_TRUE(SpinUntil([&] { return !IsWindowShown(*main) && IsWindowShown(floating->window()); }));
    EXPECT_NE(main->handle(), nullptr);
    const std::vector<testing_support::MenuEntry> menu = testing_support::ReadMenu(bus, kItemName);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].label, "Show main window");
    EXPECT_EQ(menu[1].label, "Hide floating search");

    int destroyed = 0;
    bool iconSeen = true;
    // Each destroy records whether the item's bus name was still owned. iconSeen stays true only
    // if every destroy saw it, so false proves the icon left before at least one window did.
    const auto onDestroy = [&] {
        ++destroyed;
        iconSeen = iconSeen && NameHasOwner(bus, kItemName);
    };
    main->onDestroy = onDestroy;
    floating->window().onDestroy = onDestroy;
    ClickMenuEntry(bus, 1002);
    ASSERT_TRUE(SpinUntil([&] { return main->handle() == nullptr; }));
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(iconSeen);
    EXPECT_TRUE(callbacks.exitRequested);
    EXPECT_FALSE(floating->exists());
    // The watcher must hear exactly this one item unregister.
    EXPECT_TRUE(SpinUntil([&] { return watcher->Gone() == std::vector<std::string>{kItemName}; }));
}

// A host keeps the menu it read until told: each show or hide of a window, whoever asked
// for it, signals the new labels.
TEST_F(ShellWindowsTest, EveryShowOrHideOfAWindowSignalsTheTrayMenu) {
    StartTray();
    ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(main->handle()); }));
    // Reading the menu makes this host one that has fetched a layout. The following wait makes
    // sure revisions are being signalled before any count is taken.
    testing_support::ReadMenu(bus, kItemName); // a host's first opening
    ASSERT_TRUE(SpinUntil([&] { return !watcher->LayoutRevisions().empty(); }));
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"main hidden", [&] { main->Hide(); }},
        {"main shown", [&] { main->ShowAndActivate(); }},
        {"floating shown", [&] { floating->Show(); }},
        {"floating hidden", [&] { floating->window().Hide(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // Each change must add at least one revision beyond those heard before it, whichever
        // object made the change.
        const size_t heard = watcher->LayoutRevisions().size();
        change();
        EXPECT_TRUE(SpinUntil([&] { return watcher->LayoutRevisions().size() > heard; }));
    }
    const std::vector<testing_support::MenuEntry> menu = testing_support::ReadMenu(bus, kItemName);
    ASSERT_EQ(menu.size(), 4u);
    // After the four changes the main window is shown again and the floating one hidden, so the
    // labels offer the opposite actions.
    EXPECT_EQ(menu[0].label, "Hide main window");
    EXPECT_EQ(menu[1].label, "Show floating search");
}

TEST_F(ShellWindowsTest, WithoutATrayCloseEndsTheWindow) {
    GetSettings().minimizeToTrayOnClose = true;
    // No watcher was started, so Add fails and the close rule sees no tray. The window is then
    // destroyed even though minimize-to-tray is on.
    EXPECT_FALSE(tray.Add(u"Hopvane", MakeTrayCallbacks(callbacks)));
    main->Close();
    EXPECT_TRUE(SpinUntil([&] { return main->handle() == nullptr; }));
}

TEST_F(ShellWindowsTest, AFloatingWindowClosedForGoodIgnoresEveryLaterCall) {
    GetSettings().showFloatingOnStartup = true;
    callbacks.showFloatingWindow();
    ASSERT_TRUE(SpinUntil([&] { return IsWindowShown(floating->window()); }));
    // Alt+F4 reaches it without a close rule: it is destroyed.
    floating->window().Close();
    ASSERT_TRUE(SpinUntil([&] { return !floating->exists(); }));

    // Once the floating window is destroyed, toggle, show and hide must leave
    // showFloatingOnStartup unchanged. Direct calls on the FloatingWindow must not recreate it.
    GetSettings().showFloatingOnStartup = false;
    callbacks.ToggleFloating();
    callbacks.showFloatingWindow();
    EXPECT_FALSE(GetSettings().showFloatingOnStartup);
    GetSettings().showFloatingOnStartup = true;
    callbacks.HideFloating();
    EXPECT_TRUE(GetSettings().showFloatingOnStartup);
    EXPECT_FALSE(callbacks.isFloatingWindowVisible());
    EXPECT_EQ(callbacks.TrayLabelFloating(), u"Show floating search");
    floating->Show();
    floating->SetTexts(u"a", u"b", u"c");
    floating->SetHistory({u"x"});
    EXPECT_FALSE(floating->exists());
}

// Iconifying needs a window manager: openbox runs for this case only.
TEST_F(ShellWindowsTest, TrayActivateShowsAnIconifiedMainWindow) {
    testing_support::OpenboxScope wm;
    // Start returns a reason when openbox cannot run, and the test is skipped with that reason.
    if (const std::string why = wm.Start(); !why.empty()) GTEST_SKIP() << why;
    StartTray();
    // The window manager has taken the window over (it lists it and shows it in its frame),
    // and has handled everything asked of it until then: an iconify sent earlier is lost.
    ASSERT_TRUE(SpinUntil([&] {
        return testing_support::IsManaged(main->handle()) && testing_support::Viewable(main->handle());
    }));
    // A round trip to the window manager: once it answers, it has handled every earlier request,
    // so the iconify sent next is not lost.
    testing_support::WindowManagerSync sync;
    sync.Request();
    ASSERT_TRUE(SpinUntil([&] { return sync.Answered(); }));

    main->Minimize();
    ASSERT_TRUE(SpinUntil([&] { return Iconified(*main); }));
    // Iconified still counts as shown: the menu offers to hide it.
    EXPECT_EQ(callbacks.TrayLabelMainWindow(), u"Hide main window");
    // Activate on the item must restore the iconified main window and map it.
    GVariant* r = CallAndWait(bus, kItemName, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                              g_variant_new("(ii)", 0, 0));
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
    EXPECT_TRUE(SpinUntil([&] { return !Iconified(*main) && gtk_widget_get_mapped(main->handle()); }));
}

} // namespace
