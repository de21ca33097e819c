/*
 * Checks AppCallbacks' close rule, tray commands and tray menu labels against FakeShell, whose
 * callbacks log each action and track window visibility. Each test compares the log with the exact
 * sequence of actions expected. The fixture saves the global settings before each test and
 * restores them afterwards, so tests may overwrite GetSettings() freely.
 */
#include "app/AppCallbacks.h"
#include "app/TrayMenu.h"
#include "config/Settings.h"
#include "tests/view/English.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// AppCallbacks over two pretend windows that record what was done to them.
struct FakeShell {
    // The main window starts shown, so the first toggle hides it and the menu first reads "Hide
    // main window".
    bool mainShown = true;
    bool floatingShown = false;
    bool exited = false;
    std::vector<std::string> log;
    AppCallbacks callbacks;

    explicit FakeShell(bool withFloating = true) {
        callbacks.showMainWindow = [this] {
            Do("show main");
            mainShown = true;
        };
        callbacks.hideMainWindow = [this] {
            Do("hide main");
            mainShown = false;
        };
        callbacks.isMainWindowVisible = [this] { return mainShown; };
        callbacks.exit = [this] {
            Do("exit");
            exited = true;
        };
        // Without floating, the floating members stay unset: this is the case where there is no
        // floating window to show.
        if (!withFloating) return;
        callbacks.showFloatingWindow = [this] {
            Do("show floating");
            floatingShown = true;
        };
        callbacks.hideFloatingWindow = [this] {
            Do("hide floating");
            floatingShown = false;
        };
        callbacks.isFloatingWindowVisible = [this] { return floatingShown; };
        callbacks.onFloatingVisibilityChanged = [this](bool shown) {
            Do(shown ? "floating changed shown" : "floating changed hidden");
        };
    }
    void Do(const char* what) { log.emplace_back(what); }
};

class AppCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Labels are compared as English strings, so the English language is selected first.
        UseEnglish();
        saved = GetSettings();
    }
    void TearDown() override { GetSettings() = saved; }
    AppSettings saved;
};

TEST_F(AppCallbacksTest, CloseRule) {
    struct Case {
        bool tray;
        bool toTray;
        bool floatingAtStart;
        bool exitRequested;
        bool keeps;
        std::vector<std::string> log;
    };
    // Columns: tray present, close-to-tray, floating shown at startup, exit requested, then
    // whether the close keeps the program and the log. Example: row 3 keeps the program, hides
    // main and shows floating. Row 4 only hides main. Any exit request, or a missing tray or
    // setting, closes with no action.
    const Case cases[] = {
        {false, true, true, false, false, {}},
        {true, false, true, false, false, {}},
        {true, true, true, false, true, {"hide main", "show floating"}},
        {true, true, false, false, true, {"hide main"}},
        {true, true, true, true, false, {}},
        {false, false, false, true, false, {}},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        shell.callbacks.exitRequested = c.exitRequested;
        AppSettings settings;
        settings.minimizeToTrayOnClose = c.toTray;
        settings.showFloatingOnStartup = c.floatingAtStart;
        // The same settings go into the global and the argument, so the rule sees the same values
        // whichever it reads.
        GetSettings() = settings;
        // Labels a failing case by its four flags, such as "1110" for row 3.
        const std::string what = std::to_string(c.tray) + std::to_string(c.toTray) +
                                 std::to_string(c.floatingAtStart) + std::to_string(c.exitRequested);
        EXPECT_EQ(MainWindowCloseKeeps(shell.callbacks, c.tray, settings), c.keeps) << what;
        EXPECT_EQ(shell.log, c.log) << what;
    }

    // No floating window to show: the main window still goes to the tray.
    FakeShell bare(false);
    // Default settings have close to the tray on. Only "hide main" is logged because no floating
    // callbacks exist.
    AppSettings settings;
    GetSettings() = settings;
    EXPECT_TRUE(MainWindowCloseKeeps(bare.callbacks, true, settings));
    EXPECT_EQ(bare.log, std::vector<std::string>{"hide main"});
}

TEST_F(AppCallbacksTest, TrayExitBeatsCloseToTray) {
    FakeShell shell;
    AppSettings settings; // close to the tray is on by default
    ASSERT_TRUE(settings.minimizeToTrayOnClose);
    // Exit sets exitRequested and calls exit. The close that follows is not kept, and the main
    // window is never hidden.
    RunTrayCommand(shell.callbacks, kTrayExit);
    EXPECT_TRUE(shell.callbacks.exitRequested);
    EXPECT_EQ(shell.log, std::vector<std::string>{"exit"});
    // The close request the exit makes ends the program.
    EXPECT_FALSE(MainWindowCloseKeeps(shell.callbacks, true, settings));
    EXPECT_TRUE(shell.mainShown);
}

TEST_F(AppCallbacksTest, MenuLabelsFollowTheWindowsAndCommandsToggleThem) {
    FakeShell shell;
    // Rebuilds the menu on each call, writing a separator as "-", so labels show the current
    // window states.
    const auto labels = [&] {
        std::vector<std::u16string> out;
        for (const duic::TrayMenuItem& item : BuildTrayMenu(shell.callbacks))
            out.push_back(item.separator ? u"-" : item.text);
        return out;
    };
    const std::vector<duic::TrayMenuItem> menu = BuildTrayMenu(shell.callbacks);
    // Item ids and order are fixed: main toggle, floating toggle, separator, exit.
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].id, 1001);
    EXPECT_EQ(menu[1].id, 1003);
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].id, 1002);
    for (const duic::TrayMenuItem& item : menu) EXPECT_TRUE(item.enabled);
    EXPECT_EQ(labels(),
              (std::vector<std::u16string>{u"Hide main window", u"Show floating search", u"-", u"Exit"}));

    RunTrayCommand(shell.callbacks, kTrayToggleMain);
    RunTrayCommand(shell.callbacks, kTrayToggleFloating);
    EXPECT_EQ(labels(),
              (std::vector<std::u16string>{u"Show main window", u"Hide floating search", u"-", u"Exit"}));
    RunTrayCommand(shell.callbacks, kTrayToggleFloating);
    // Ids 0 and 4242 match no command: the log shows that they do nothing.
    RunTrayCommand(shell.callbacks, 0);
    RunTrayCommand(shell.callbacks, 4242);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hide main", "show floating", "floating changed shown",
                                                   "hide floating", "floating changed hidden"}));

    shell.log.clear();
    // Activating the tray shows the main window. HideFloating hides the floating window and
    // reports the change.
    shell.callbacks.OnTrayActivate();
    shell.callbacks.HideFloating();
    EXPECT_EQ(shell.log, (std::vector<std::string>{"show main", "hide floating", "floating changed hidden"}));
}

TEST_F(AppCallbacksTest, UnsetMembersAreSkipped) {
    // With no members set, every call still returns, exit is still recorded, and both windows read
    // as hidden.
    AppCallbacks empty;
    EXPECT_TRUE(empty.OnMainWindowClose());
    empty.ToggleMainWindow();
    empty.ToggleFloating();
    empty.HideFloating();
    empty.RequestExit();
    EXPECT_TRUE(empty.exitRequested);
    EXPECT_EQ(empty.TrayLabelMainWindow(), u"Show main window");
    EXPECT_EQ(empty.TrayLabelFloating(), u"Show floating search");
}

} // namespace
