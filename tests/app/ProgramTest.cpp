#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxPopupMenu.h"
#include "platform/AutoStart.h"
#include "platform/SingleInstance.h"
#include "platform/UserDirs.h"
#include "tests/app/FakeTrayHost.h"
#include "tests/app/ProgramProcess.h"
#include "tests/app/SlowClipboardManager.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/obpublic/FakeServer.h"
#include "tests/support/Waits.h"
#include "view/MoveLeftovers.h"
#include "view/ViewLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testing_support::Command;
using testing_support::ExitCode;
using testing_support::PollUntil;
using testing_support::ProgramProcess;

namespace {

constexpr auto kWait = testing_support::kStateWait;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Mapped windows of a process on the test display.
std::vector<std::string> ShownWindows(pid_t pid) {
    return Lines(Command("xdotool search --onlyvisible --pid " + std::to_string(pid)));
}

// The shown main window of a process, and its shown floating search window, by their titles.
std::vector<std::string> ShownNamed(pid_t pid, const std::string& title) {
    return Lines(Command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
                         title + "$'"));
}
std::vector<std::string> MainWindows(pid_t pid) {
    return ShownNamed(pid, "Zuvo Hopvane");
}
std::vector<std::string> FloatingWindows(pid_t pid) {
    return ShownNamed(pid, "Hopvane");
}

// The window that has the keyboard focus; "" when none of any program has.
std::string FocusedWindow() {
    const std::vector<std::string> focused = Lines(Command("xdotool getwindowfocus"));
    return focused.empty() ? std::string() : focused[0];
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry WindowGeometry(const std::string& window) {
    Geometry g;
    for (const std::string& line : Lines(Command("xdotool getwindowgeometry --shell " + window))) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

// Clicks a button of the title bar of a shown main window.
void ClickTitleButton(const std::string& window, duic::RectF ViewLayout::*button) {
    const Geometry g = WindowGeometry(window);
    ViewLayout layout;
    LayoutState state;
    state.width = float(g.width);
    state.height = float(g.height);
    ComputeLayout(layout, state);
    const duic::RectF& r = layout.*button;
    const int x = g.x + int((r.left + r.right) / 2);
    const int y = g.y + int((r.top + r.bottom) / 2);
    Command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void ClickCloseButton(const std::string& window) {
    ClickTitleButton(window, &ViewLayout::closeButton);
}

// Opens the context menu of the row under (x, y) of a main window that shows nothing else,
// and chooses "Move to…" (open, open folder, a separator, copy, move to): the entry is clicked
// once the server shows the menu below the pointer at its full size. Returns the chooser's
// window, "" when it did not show.
std::string ChooseMoveTo(pid_t pid, int x, int y) {
    Command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    const int moveTo = y + 1 +
                       int(duic::kMenuMargin + 3 * duic::kMenuEntryHeight + duic::kMenuSeparatorHeight +
                           duic::kMenuEntryHeight / 2);
    std::vector<std::string> menu;
    const bool shown = PollUntil(
        [&] {
            if ((menu = ShownWindows(pid)).size() != 2) return false;
            for (const std::string& window : menu) {
                const Geometry g = WindowGeometry(window);
                if (g.x == x && g.y == y + 1 && moveTo < g.y + g.height && x + 40 < g.x + g.width)
                    return true;
            }
            return false;
        },
        kWait);
    if (!shown) return {};
    std::sort(menu.begin(), menu.end());
    Command("xdotool mousemove " + std::to_string(x + 40) + " " + std::to_string(moveTo) + " click 1");
    std::vector<std::string> chooser;
    PollUntil(
        [&] {
            std::vector<std::string> now = ShownWindows(pid);
            std::sort(now.begin(), now.end());
            chooser.clear();
            std::set_difference(now.begin(), now.end(), menu.begin(), menu.end(),
                                std::back_inserter(chooser));
            return now.size() == 2 && chooser.size() == 1;
        },
        kWait);
    return chooser.size() == 1 ? chooser[0] : std::string();
}

std::string SettingsFile() {
    return platform::UserConfigDir() + "/settings.ini";
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        // Every case starts as a first run.
        std::filesystem::remove(SettingsFile());
        m_tree.WriteFile("docs/alpha.txt", "a");
        m_tree.WriteFile("docs/beta.txt", "b");
        volumes = m_tree.path();
    }

    ProgramProcess Start(std::vector<std::string> args = {}) {
        return ProgramProcess(std::move(args), {{"QHVLIB_VOLUMES", volumes.c_str()}});
    }

    // Started and showing its window (or, when hidden, at least created).
    static bool Up(const ProgramProcess& p) { return p.WaitForOutput("[QHV] main window created", kWait); }

    // Types "alpha" into the search box of a first start's main window and copies it, so that
    // the program hands the text to the clipboard manager when it ends. A first start shows
    // the floating search box after the main window and gives it the keyboard: the keys are
    // typed once it has it, not while it may still take it. Real keys (xdotool sends those
    // chained after a window's command to that window as synthetic events, which hold no
    // Ctrl), once the main window has the keyboard.
    static void CopyTextFromTheSearchBox(ProgramProcess& first,
                                         testing_support::SlowClipboardManager& manager) {
        ASSERT_TRUE(Up(first)) << first.Output();
        ASSERT_TRUE(first.WaitForOutput("first results painted: 3 rows", kWait)) << first.Output();
        std::vector<std::string> shown, floating;
        ASSERT_TRUE(PollUntil(
            [&] {
                return (shown = MainWindows(first.pid())).size() == 1 &&
                       (floating = FloatingWindows(first.pid())).size() == 1 &&
                       FocusedWindow() == floating[0];
            },
            kWait))
            << "focus on " << FocusedWindow();
        Command("xdotool windowfocus --sync " + shown[0]);
        Command("xdotool type --delay 20 alpha");
        Command("xdotool key ctrl+a ctrl+c");
        ASSERT_TRUE(PollUntil([&] { return manager.ClipboardText() == "alpha"; }, kWait))
            << "clipboard \"" << manager.ClipboardText() << "\", focus on " << FocusedWindow();
    }

    testing_support::TempDir m_tree{"hoptree"};
    std::string volumes;
};

TEST_F(ProgramTest, WithoutADisplayTheProgramEndsWithCodeOne) {
    ProgramProcess p(
        {}, {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QHVLIB_VOLUMES", volumes.c_str()}});
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 1);
    EXPECT_NE(p.Output().find("cannot open the display"), std::string::npos);
}

TEST_F(ProgramTest, ShowsItsResultsAndEndsCleanlyOnTerminate) {
    ProgramProcess p = Start();
    ASSERT_TRUE(Up(p)) << p.Output();
    EXPECT_TRUE(p.WaitForOutput("first results painted: 3 rows", kWait)) << p.Output();
    // The floating search box is shown at start by default.
    ASSERT_TRUE(PollUntil(
        [&] { return MainWindows(p.pid()).size() == 1 && FloatingWindows(p.pid()).size() == 1; }, kWait));
    EXPECT_EQ(ShownWindows(p.pid()).size(), 2u);
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 0);
    // The placement was saved when the window went.
    EXPECT_NE(testing_support::ReadFile(SettingsFile()).find("window.w=1200"), std::string::npos);
}

TEST_F(ProgramTest, ASecondStartActivatesTheFirstAndEnds) {
    ProgramProcess first = Start({"/autostart"});
    ASSERT_TRUE(Up(first)) << first.Output();
    ASSERT_TRUE(PollUntil([&] { return FloatingWindows(first.pid()).size() == 1; }, kWait));
    EXPECT_TRUE(MainWindows(first.pid()).empty());

    ProgramProcess second = Start();
    EXPECT_EQ(ExitCode(second.Wait(kWait)), 0);
    EXPECT_EQ(second.Output().find("main window created"), std::string::npos);
    EXPECT_TRUE(PollUntil([&] { return MainWindows(first.pid()).size() == 1; }, kWait));
    EXPECT_TRUE(first.Running());
}

// A start while the first copy is still ending (its message loop has ended; here a slow
// clipboard manager holds it, as writing the index back does for seconds) is not handed to
// a copy that will serve nothing: it waits for the first to end and then runs itself.
TEST_F(ProgramTest, AStartWhileTheFirstCopyIsEndingRunsOnceItHasGone) {
    ProgramProcess first = Start();
    testing_support::SlowClipboardManager manager;
    ASSERT_TRUE(manager.owned());
    ASSERT_NO_FATAL_FAILURE(CopyTextFromTheSearchBox(first, manager));

    kill(first.pid(), SIGTERM);
    ASSERT_TRUE(manager.WaitForRequest(kWait)) << first.Output();
    ASSERT_TRUE(first.Running());
    // It listens no more.
    EXPECT_FALSE(std::filesystem::exists(platform::InstanceFolder() + "/" +
                                         platform::InstanceFileStem(platform::InstanceDisplayName()) +
                                         ".sock"));
    ProgramProcess second = Start();
    // It found the first one's lock held (or, before, it believed it had woken it and ended).
    ASSERT_TRUE(PollUntil(
        [&] {
            return !second.Running() || second.Output().find("holds the instance lock") != std::string::npos;
        },
        kWait));
    manager.Refuse();
    EXPECT_EQ(ExitCode(first.Wait(kWait)), 0) << first.Output();

    ASSERT_TRUE(Up(second)) << second.Output();
    EXPECT_TRUE(PollUntil([&] { return MainWindows(second.pid()).size() == 1; }, kWait));
    kill(second.pid(), SIGTERM);
    EXPECT_EQ(ExitCode(second.Wait(kWait)), 0) << second.Output();
}

// A start waiting beside a copy that is ending has started nothing: Ctrl+C, a terminate or a
// hang-up ends it at once, killed by the signal as any program is, while the first goes on.
TEST_F(ProgramTest, AStartWaitingForAnEndingCopyEndsAtOnceOnASignal) {
    ProgramProcess first = Start();
    testing_support::SlowClipboardManager manager;
    ASSERT_TRUE(manager.owned());
    ASSERT_NO_FATAL_FAILURE(CopyTextFromTheSearchBox(first, manager));
    kill(first.pid(), SIGTERM);
    ASSERT_TRUE(manager.WaitForRequest(kWait)) << first.Output();

    // All at once: the first is held only as long as its toolkit waits for the manager.
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::vector<std::unique_ptr<ProgramProcess>> waiting;
    for (size_t i = 0; i < std::size(signals); ++i)
        waiting.push_back(std::make_unique<ProgramProcess>(
            std::vector<std::string>{}, testing_support::EnvChanges{{"QHVLIB_VOLUMES", volumes.c_str()}}));
    for (size_t i = 0; i < std::size(signals); ++i) {
        SCOPED_TRACE(signals[i]);
        ProgramProcess& later = *waiting[i];
        ASSERT_TRUE(later.WaitForOutput("holds the instance lock", kWait)) << later.Output();
        kill(later.pid(), signals[i]);
        const std::optional<int> status = later.Wait(kWait);
        ASSERT_TRUE(status) << later.Output();
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signals[i]) << *status;
        EXPECT_EQ(later.Output().find("main window created"), std::string::npos) << later.Output();
        EXPECT_TRUE(first.Running());
    }
    manager.Refuse();
    EXPECT_EQ(ExitCode(first.Wait(kWait)), 0) << first.Output();
}

// A saved language whose table is gone shows the language a first start would choose (the
// system's, where a table exists, else English), never the bare keys, says so, and keeps the
// saved choice for when the table comes back.
TEST_F(ProgramTest, ASavedLanguageWithoutATableFallsBackToTheAutomaticChoice) {
    struct Case {
        const char* systemLanguage;
        const char* shown;
    };
    const Case cases[] = {{"zh_CN.UTF-8", "zh"}, {"de_DE.UTF-8", "en"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemLanguage);
        ASSERT_TRUE(platform::MakePrivateDirs(platform::UserConfigDir()));
        {
            FILE* f = std::fopen(SettingsFile().c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs("language=xx\n", f);
            std::fclose(f);
        }
        ProgramProcess p({}, {{"QHVLIB_VOLUMES", volumes.c_str()}, {"LANGUAGE", c.systemLanguage}});
        ASSERT_TRUE(Up(p)) << p.Output();
        // Titled from the table, not "app_title".
        EXPECT_TRUE(PollUntil([&] { return MainWindows(p.pid()).size() == 1; }, kWait)) << p.Output();
        EXPECT_NE(p.Output().find(std::string("no readable texts for the language \"xx\"; showing \"") +
                                  c.shown + "\""),
                  std::string::npos)
            << p.Output();
        kill(p.pid(), SIGTERM);
        EXPECT_EQ(ExitCode(p.Wait(kWait)), 0);
        EXPECT_NE(testing_support::ReadFile(SettingsFile()).find("language=xx\n"), std::string::npos);
    }
}

TEST_F(ProgramTest, AKilledInstanceLeavesNoLockBehind) {
    {
        ProgramProcess first = Start();
        ASSERT_TRUE(Up(first)) << first.Output();
        kill(first.pid(), SIGKILL);
        ASSERT_TRUE(first.Wait(kWait));
    }
    ProgramProcess next = Start();
    ASSERT_TRUE(Up(next)) << next.Output();
    ProgramProcess second = Start();
    EXPECT_EQ(ExitCode(second.Wait(kWait)), 0);
    EXPECT_TRUE(next.Running());
}

TEST_F(ProgramTest, TheSavedPlacementIsRestoredOnTheScreen) {
    struct Case {
        const char* saved;
        Geometry expected;
    };
    // Xvfb runs without a window manager, so the window lands exactly where it is put.
    const Case cases[] = {
        {"window.x=40\nwindow.y=30\nwindow.w=900\nwindow.h=700\n", {40, 30, 900, 700}},
        // Saved on a monitor that is gone: moved back onto the screen.
        {"window.x=30000\nwindow.y=20\nwindow.w=900\nwindow.h=700\n", {-1, 20, 900, 700}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::MakePrivateDirs(platform::UserConfigDir()));
        {
            FILE* f = std::fopen(SettingsFile().c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs(c.saved, f);
            std::fclose(f);
        }
        ProgramProcess p = Start();
        ASSERT_TRUE(Up(p)) << p.Output();
        std::vector<std::string> shown;
        ASSERT_TRUE(PollUntil([&] { return (shown = MainWindows(p.pid())).size() == 1; }, kWait));
        const Geometry g = WindowGeometry(shown[0]);
        if (c.expected.x >= 0) {
            EXPECT_EQ(g.x, c.expected.x) << c.saved;
        }
        EXPECT_GE(g.x, 0) << c.saved;
        EXPECT_LT(g.x + 100, std::atoi(Lines(Command("xdotool getdisplaygeometry")).at(0).c_str()))
            << c.saved;
        EXPECT_EQ(g.y, c.expected.y) << c.saved;
        EXPECT_EQ(g.width, c.expected.width) << c.saved;
        EXPECT_EQ(g.height, c.expected.height) << c.saved;
        kill(p.pid(), SIGTERM);
        EXPECT_EQ(ExitCode(p.Wait(kWait)), 0);
    }
}

// The middle of a named widget of the options dialog's layout, in window pixels at 100%.
bool OptionsWidgetCentre(const char* name, int& x, int& y) {
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    duic::InflateContext context;
    context.device = device.get();
    context.font = device->CreateFont(duic::FontDesc{u"Sans", 12});
    std::unique_ptr<duic::Widget> root;
    if (!duic::InflateFromFile(root, HOP_SOURCE_ROOT "/ui/options_dialog.xml", duic::BuildWidgetFactories(),
                               context))
        return false;
    root->RelayoutTree();
    const duic::Widget* widget = root->FindByName(name);
    if (!widget) return false;
    const duic::PointF p = duic::Widget::LocalToWindow(widget, {widget->Width() / 2, widget->Height() / 2});
    x = int(p.x);
    y = int(p.y);
    return true;
}

// A click on the title bar's settings button of a 900 x 700 main window at (40, 30).
// The main window's layout at the placement the tests save: 900 x 700 at (40, 30).
ViewLayout SavedPlacementLayout() {
    ViewLayout layout;
    LayoutState state;
    state.width = 900;
    state.height = 700;
    ComputeLayout(layout, state);
    return layout;
}

// A point on a row of the list, on the screen, in the window at the saved placement.
struct RowPoint {
    int x, y;
    explicit RowPoint(int row) {
        const ViewLayout layout = SavedPlacementLayout();
        x = 40 + int(layout.list.left) + 60;
        y = 30 + int(layout.list.top + row * kRowHeight + kRowHeight / 2);
    }
};

void ClickSettingsButton() {
    const ViewLayout layout = SavedPlacementLayout();
    const duic::RectF& button = layout.settingsButton;
    Command("xdotool mousemove " + std::to_string(40 + int((button.left + button.right) / 2)) + " " +
            std::to_string(30 + int((button.top + button.bottom) / 2)) + " click 1");
}

// The process's shown options dialog windows.
std::vector<std::string> ShownOptionsDialogs(pid_t pid) {
    return Lines(
        Command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Options$'"));
}

// The settings button opens the options dialog over the main window; its Save stores the
// choices, switches start at logon and hides the floating search box when it is switched off.
TEST_F(ProgramTest, TheOptionsDialogSavesAndSwitchesStartAtLogon) {
    ASSERT_TRUE(platform::MakePrivateDirs(platform::UserConfigDir()));
    {
        FILE* f = std::fopen(SettingsFile().c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("window.x=40\nwindow.y=30\nwindow.w=900\nwindow.h=700\nautoStart=0\n", f);
        std::fclose(f);
    }
    int checkX = 0, checkY = 0, floatingX = 0, floatingY = 0, saveX = 0, saveY = 0;
    ASSERT_TRUE(OptionsWidgetCentre("chkAutoStart", checkX, checkY));
    ASSERT_TRUE(OptionsWidgetCentre("chkShowFloating", floatingX, floatingY));
    ASSERT_TRUE(OptionsWidgetCentre("btnSave", saveX, saveY));
    const std::string entry = platform::AutostartEntryPath();
    ASSERT_NE(access(entry.c_str(), F_OK), 0);

    ProgramProcess p = Start();
    ASSERT_TRUE(Up(p)) << p.Output();
    ASSERT_TRUE(p.WaitForOutput("first results painted: 3 rows", kWait)) << p.Output();
    ASSERT_TRUE(PollUntil(
        [&] { return MainWindows(p.pid()).size() == 1 && FloatingWindows(p.pid()).size() == 1; }, kWait));
    ClickSettingsButton();
    std::vector<std::string> dialog;
    ASSERT_TRUE(PollUntil([&] { return !(dialog = ShownOptionsDialogs(p.pid())).empty(); }, kWait))
        << p.Output();
    const Geometry g = WindowGeometry(dialog[0]);
    const auto at = [&](int x, int y) {
        return " mousemove " + std::to_string(g.x + x) + " " + std::to_string(g.y + y) + " click 1";
    };
    // The server hands the clicks on in order: each is handled before the next.
    Command("xdotool" + at(checkX, checkY) + at(floatingX, floatingY) + at(saveX, saveY));

    EXPECT_TRUE(PollUntil([&] { return access(entry.c_str(), F_OK) == 0; }, kWait)) << p.Output();
    EXPECT_TRUE(PollUntil([&] { return ShownOptionsDialogs(p.pid()).empty(); }, kWait));
    EXPECT_TRUE(PollUntil([&] { return FloatingWindows(p.pid()).empty(); }, kWait));
    EXPECT_EQ(MainWindows(p.pid()).size(), 1u);
    const std::string saved = testing_support::ReadFile(SettingsFile());
    EXPECT_NE(saved.find("autoStart=1"), std::string::npos);
    EXPECT_NE(saved.find("showFloatingOnStartup=0"), std::string::npos);
    EXPECT_NE(testing_support::ReadFile(entry).find("/autostart /task"), std::string::npos);
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 0) << p.Output();
}

// SIGTERM ends the program from inside the loop of a box, a chooser or the options dialog (a
// failed Open shows a box, "Move to" a chooser, the settings button the dialog): the dialog
// goes with the window, once, the chooser ends without a folder, and the program ends as
// usual, placement saved.
TEST_F(ProgramTest, TerminateWhileADialogIsOpenEndsCleanly) {
    testing_support::TempDir noApps("hopnoapps");
    for (const std::string what : {"box", "chooser", "options"}) {
        ASSERT_TRUE(platform::MakePrivateDirs(platform::UserConfigDir()));
        {
            FILE* f = std::fopen(SettingsFile().c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs("window.x=40\nwindow.y=30\nwindow.w=900\nwindow.h=700\nshowFloatingOnStartup=0\n", f);
            std::fclose(f);
        }
        // A call on freed memory that GTK notices aborts. Without any application known,
        // opening a result fails (the chooser needs the system's data folders).
        testing_support::EnvChanges env{{"QHVLIB_VOLUMES", volumes.c_str()}, {"G_DEBUG", "fatal-criticals"}};
        if (what == "box") env.emplace_back("XDG_DATA_DIRS", noApps.path().c_str());
        ProgramProcess p({}, env);
        ASSERT_TRUE(Up(p)) << p.Output();
        ASSERT_TRUE(p.WaitForOutput("first results painted: 3 rows", kWait)) << p.Output();
        ASSERT_TRUE(PollUntil([&] { return ShownWindows(p.pid()).size() == 1; }, kWait));

        const auto [x, y] = RowPoint(0);
        const std::string row = std::to_string(x) + " " + std::to_string(y);
        if (what == "box") {
            Command("xdotool mousemove " + row);
            ASSERT_TRUE(testing_support::DoubleClick());
        } else if (what == "options") {
            ClickSettingsButton();
        } else {
            ASSERT_FALSE(ChooseMoveTo(p.pid(), x, y).empty()) << p.Output();
        }
        ASSERT_TRUE(PollUntil([&] { return ShownWindows(p.pid()).size() == 2; }, kWait)) << what;
        if (what == "options") {
            EXPECT_EQ(ShownOptionsDialogs(p.pid()).size(), 1u);
        }

        kill(p.pid(), SIGTERM);
        EXPECT_EQ(ExitCode(p.Wait(kWait)), 0) << what << "\n" << p.Output();
        EXPECT_NE(testing_support::ReadFile(SettingsFile()).find("window.w=900"), std::string::npos) << what;
    }
}

// Holds a signal in this thread while it lives: a child started meanwhile starts with it
// held, as some launchers start programs.
class HeldSignal {
public:
    explicit HeldSignal(int signal) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~HeldSignal() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    HeldSignal(const HeldSignal&) = delete;
    HeldSignal& operator=(const HeldSignal&) = delete;

private:
    sigset_t m_old;
};

// SIGTERM while the program starts, before its windows exist: start-up goes on, and then the
// program ends in order, as at a SIGTERM later: code 0, the placement saved and the instance
// socket removed (a killed program leaves it). The signal goes right after the start to a
// program whose launcher holds it, and to one that has just taken its instance lock.
TEST_F(ProgramTest, TerminateDuringStartUpEndsInOrder) {
    const std::string socket = platform::InstanceFolder() + "/" +
                               platform::InstanceFileStem(platform::InstanceDisplayName()) + ".sock";
    for (const bool held : {true, false}) {
        for (int round = 0; round < 3 && !HasFailure(); ++round) {
            SCOPED_TRACE(std::string(held ? "held by the launcher" : "at the instance lock") + ", round " +
                         std::to_string(round));
            std::filesystem::remove(SettingsFile());
            std::filesystem::remove(socket);
            std::optional<ProgramProcess> p;
            {
                std::optional<HeldSignal> hold;
                if (held) hold.emplace(SIGTERM);
                p.emplace(std::vector<std::string>{},
                          testing_support::EnvChanges{{"QHVLIB_VOLUMES", volumes.c_str()}});
            }
            if (!held) {
                ASSERT_TRUE(
                    PollUntil([&] { return std::filesystem::exists(socket) || !p->Running(); }, kWait));
            }
            kill(p->pid(), SIGTERM);
            EXPECT_EQ(ExitCode(p->Wait(kWait)), 0) << p->Output();
            EXPECT_NE(p->Output().find("[QHV] main window created"), std::string::npos) << p->Output();
            EXPECT_NE(testing_support::ReadFile(SettingsFile()).find("window.w=1200"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(socket));
        }
    }
}

// Close to the tray is on by default, but a desktop without a notification area has no
// tray to hide to: closing ends the program.
TEST_F(ProgramTest, WithoutATrayTheCloseButtonEndsTheProgram) {
    testing_support::TestSessionBus bus; // nobody shows tray icons on it
    ProgramProcess p = Start();
    ASSERT_TRUE(Up(p)) << p.Output();
    EXPECT_TRUE(p.WaitForOutput("[QHV] no tray icon", kWait)) << p.Output();
    std::vector<std::string> shown;
    ASSERT_TRUE(PollUntil([&] { return (shown = MainWindows(p.pid())).size() == 1; }, kWait));
    ClickCloseButton(shown[0]);
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 0) << p.Output();
}

// At login the program starts before the panel, its window hidden: the icon appears when
// the panel comes, brings the window up, and from then on closing the window keeps the
// program.
TEST_F(ProgramTest, StartedBeforeThePanelTheProgramShowsItsIconWhenThePanelComes) {
    testing_support::TestSessionBus bus; // the panel is not there yet
    ProgramProcess p = Start({"/autostart"});
    ASSERT_TRUE(Up(p)) << p.Output();
    EXPECT_NE(p.Output().find("[QHV] no tray icon"), std::string::npos) << p.Output();
    EXPECT_TRUE(MainWindows(p.pid()).empty());

    testing_support::FakeWatcher watcher(bus.address(), true);
    ASSERT_TRUE(watcher.owned());
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(p.pid()) + "-1";
    ASSERT_TRUE(PollUntil([&] { return watcher.Registered() == std::vector<std::string>{item}; }, kWait))
        << p.Output();
    ASSERT_TRUE(p.WaitForOutput("[QHV][Tray] shown", kWait)) << p.Output();

    const auto clickIcon = [&] {
        GVariant* click = testing_support::CallAndWait(bus.connection(), item, "/StatusNotifierItem",
                                                       "org.kde.StatusNotifierItem", "Activate",
                                                       g_variant_new("(ii)", 0, 0));
        ASSERT_NE(click, nullptr);
        g_variant_unref(click);
    };
    clickIcon();
    std::vector<std::string> shown;
    ASSERT_TRUE(PollUntil([&] { return (shown = MainWindows(p.pid())).size() == 1; }, kWait));
    ClickCloseButton(shown[0]);
    ASSERT_TRUE(PollUntil([&] { return MainWindows(p.pid()).empty(); }, kWait));
    // Hidden, not closed: the icon brings it back.
    clickIcon();
    ASSERT_TRUE(PollUntil([&] { return MainWindows(p.pid()).size() == 1; }, kWait)) << p.Output();
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 0) << p.Output();
}

TEST_F(ProgramTest, WithATrayMinimizeAndCloseHideTheWindowAndTheTrayExitEndsTheProgram) {
    testing_support::TestSessionBus bus;
    testing_support::FakeWatcher watcher(bus.address(), true);
    ASSERT_TRUE(watcher.owned());
    ProgramProcess p = Start();
    ASSERT_TRUE(Up(p)) << p.Output();
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(p.pid()) + "-1";
    EXPECT_EQ(watcher.Registered(), std::vector<std::string>{item});
    std::vector<std::string> shown;
    ASSERT_TRUE(PollUntil([&] { return (shown = MainWindows(p.pid())).size() == 1; }, kWait));

    // Minimizing hides the window too; a click on the icon brings it back.
    ClickTitleButton(shown[0], &ViewLayout::minimizeButton);
    ASSERT_TRUE(PollUntil([&] { return MainWindows(p.pid()).empty(); }, kWait));
    GVariant* click =
        testing_support::CallAndWait(bus.connection(), item, "/StatusNotifierItem",
                                     "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
    ASSERT_NE(click, nullptr);
    g_variant_unref(click);
    ASSERT_TRUE(PollUntil([&] { return (shown = MainWindows(p.pid())).size() == 1; }, kWait));

    // Closing hides the main window; the floating box stays (it is shown at start).
    ClickCloseButton(shown[0]);
    ASSERT_TRUE(PollUntil([&] { return MainWindows(p.pid()).empty(); }, kWait));
    EXPECT_EQ(FloatingWindows(p.pid()).size(), 1u);
    EXPECT_TRUE(p.Running());
    const std::vector<testing_support::MenuEntry> menu = testing_support::ReadMenu(bus.connection(), item);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].label, "Show main window");

    GVariant* r =
        testing_support::CallAndWait(bus.connection(), item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                     g_variant_new("(isvu)", 1002, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 0) << p.Output();
    EXPECT_TRUE(PollUntil([&] { return watcher.Gone() == std::vector<std::string>{item}; }, kWait));
    // The placement was saved when the window went.
    EXPECT_NE(testing_support::ReadFile(SettingsFile()).find("window.w=1200"), std::string::npos);
}

// The automatic check runs at the first start: a newer build is offered in a box on the UI
// thread, and the time of the check is kept, so the next start does not ask again. The news
// and the unread feedback replies are asked for at every start.
TEST_F(ProgramTest, TheAutomaticUpdateCheckAsksOnceADay) {
    testing_support::FakeServer& server = testing_support::PlainServer();
    ASSERT_TRUE(server.ok());
    const std::string scenario = "ok:update_full.json~app";
    const std::string base = server.Base(scenario);
    const testing_support::EnvChanges env{{"QHVLIB_VOLUMES", volumes.c_str()},
                                          {"HOPVANE_SERVICES", base.c_str()}};
    const auto requests = [&](const std::string& path, const std::string& queryStart) {
        int n = 0;
        for (const auto& request : server.Log(scenario))
            if (request["path"] == path && request["query"].get<std::string>().rfind(queryStart, 0) == 0) ++n;
        return n;
    };
    const auto updateRequests = [&] { return requests("/software_update/getinfo.php", "p_id=13"); };
    {
        ProgramProcess p({}, env);
        ASSERT_TRUE(Up(p)) << p.Output();
        std::vector<std::string> boxes;
        ASSERT_TRUE(
            PollUntil([&] { return (boxes = ShownNamed(p.pid(), "Check for updates")).size() == 1; }, kWait))
            << p.Output();
        Command("xdotool windowfocus --sync " + boxes[0] + " key Escape");
        ASSERT_TRUE(PollUntil([&] { return ShownNamed(p.pid(), "Check for updates").empty(); }, kWait));
        EXPECT_EQ(updateRequests(), 1);
        EXPECT_EQ(testing_support::ReadFile(SettingsFile()).find("updateLastCheck=0\n"), std::string::npos);
        kill(p.pid(), SIGTERM);
        EXPECT_EQ(ExitCode(p.Wait(kWait)), 0);
    }
    ProgramProcess again({}, env);
    ASSERT_TRUE(Up(again)) << again.Output();
    ASSERT_TRUE(again.WaitForOutput("first results painted", kWait));
    EXPECT_TRUE(ShownNamed(again.pid(), "Check for updates").empty());
    EXPECT_EQ(updateRequests(), 1);
    EXPECT_TRUE(PollUntil([&] { return requests("/messages/index.php", "to=checknews&pid=5") == 2; }, kWait));
    EXPECT_TRUE(PollUntil(
        [&] { return requests("/orrenby_feedback/index.php", "to=fetch-unread-message") == 2; }, kWait));
    kill(again.pid(), SIGTERM);
    EXPECT_EQ(ExitCode(again.Wait(kWait)), 0);
}

// Without its layout the floating window cannot be built: the program says so in a box and
// ends with code 3, its view's worker stopped.
TEST_F(ProgramTest, AMissingFloatingLayoutEndsWithCodeThree) {
    // A copy of the program beside a data folder without the layout (the data folder is the
    // program's own when it holds ui/); without the search library beside it the view starts
    // all the same.
    testing_support::TempDir root("hopnolayout");
    const std::string program = root.path() + "/hopvane";
    std::error_code error;
    std::filesystem::create_hard_link(HOP_PROGRAM, program, error);
    if (error) std::filesystem::copy_file(HOP_PROGRAM, program);
    std::filesystem::create_directories(root.path() + "/ui/image");
    testing_support::ChildProcess p(program, {},
                                    {{"QHVLIB_VOLUMES", volumes.c_str()}, {"HOPVANE_DEBUG", "1"}},
                                    testing_support::ChildProcess::Io::File);
    std::vector<std::string> boxes;
    ASSERT_TRUE(PollUntil([&] { return (boxes = ShownNamed(p.pid(), "ZuvoHopvane")).size() == 1; }, kWait))
        << p.Output();
    EXPECT_NE(p.Output().find("floating layout not inflated: cannot open file: ui/floating_search.xml"),
              std::string::npos)
        << p.Output();
    EXPECT_EQ(p.Output().find("main window created"), std::string::npos);
    Command("xdotool windowfocus --sync " + boxes[0] + " key Return");
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 3) << p.Output();
}

// The floating box at work in the real program: the main window starts hidden, a query typed
// in the box brings it up with the query, and the history keeps it.
TEST_F(ProgramTest, AQueryTypedInTheFloatingBoxRunsInTheMainWindow) {
    ProgramProcess p = Start({"/autostart"});
    ASSERT_TRUE(Up(p));
    // Shown with the keyboard: the keys go to it.
    std::vector<std::string> floating;
    ASSERT_TRUE(PollUntil(
        [&] { return (floating = FloatingWindows(p.pid())).size() == 1 && FocusedWindow() == floating[0]; },
        kWait))
        << "focus on " << FocusedWindow();
    EXPECT_TRUE(MainWindows(p.pid()).empty());
    const Geometry g = WindowGeometry(floating[0]);
    EXPECT_EQ(g.width, 340);
    EXPECT_EQ(g.height, 80);
    // In the search box, left of its arrow.
    Command("xdotool mousemove " + std::to_string(g.x + 60) + " " + std::to_string(g.y + 50) +
            " click 1 type --delay 20 '  alpha '");
    Command("xdotool key Return");
    ASSERT_TRUE(PollUntil([&] { return MainWindows(p.pid()).size() == 1; }, kWait)) << p.Output();
    // Saved right after the window was asked to show, which the display may report first.
    EXPECT_TRUE(PollUntil(
        [&] {
            return testing_support::ReadFile(SettingsFile()).find("history=alpha\n") != std::string::npos;
        },
        kWait))
        << p.Output();
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 0);
}

// A file of the size given, its blocks on the disk and none in the page cache: a copy of it
// reads from the disk and takes seconds, not a blink. False when it cannot be made.
bool WriteOnDisk(const std::string& path, size_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string block(size_t{1} << 20, 'm');
    bool ok = true;
    for (size_t done = 0; ok && done < bytes; done += block.size())
        ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    ok = ok && fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return ok;
}

// A move of a large file to another file system in the real program, ended midway: SIGTERM
// stops the copy and removes it, and the program ends in order; a kill leaves the copy
// behind, which the next start removes, and nothing else. The file itself never leaves its
// place.
TEST_F(ProgramTest, AMoveToAnotherFileSystemEndedMidwayLeavesNoCopy) {
    struct stat shm {
    }, here{};
    if (stat("/dev/shm", &shm) != 0 || stat(m_tree.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    testing_support::TempDir dest("hopdest", "/dev/shm");
    // The user's own, only named like the move's copy: it stays.
    dest.WriteFile(".hopvane-move-Photos/img001.jpg", "photo");
    constexpr size_t kBytes = size_t{1} << 30;
    const std::string big = m_tree / "docs/big.bin";
    ASSERT_TRUE(WriteOnDisk(big, kBytes));
    const auto copyUnderWay = [&] {
        for (const std::string& entry : testing_support::FolderEntries(dest.path())) {
            struct stat st {};
            if (entry.starts_with(".hopvane-move-") &&
                stat((dest / (entry + "/big.bin")).c_str(), &st) == 0 && st.st_size > 0)
                return true;
        }
        return false;
    };
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        ASSERT_TRUE(platform::MakePrivateDirs(platform::UserConfigDir()));
        {
            FILE* f = std::fopen(SettingsFile().c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs("window.x=40\nwindow.y=30\nwindow.w=900\nwindow.h=700\nshowFloatingOnStartup=0\n", f);
            std::fclose(f);
        }
        // The chooser's home folder is the target: typed into its location, a path races the
        // entry's completion. Settings and state stay where the test put them.
        testing_support::EnvChanges env{{"QHVLIB_VOLUMES", volumes.c_str()},
                                        {"G_DEBUG", "fatal-criticals"},
                                        {"HOME", dest.path().c_str()}};
        auto p = std::make_unique<ProgramProcess>(std::vector<std::string>{}, env);
        ASSERT_TRUE(Up(*p)) << p->Output();
        ASSERT_TRUE(p->WaitForOutput("first results painted: 4 rows", kWait)) << p->Output();
        ASSERT_TRUE(PollUntil([&] { return ShownWindows(p->pid()).size() == 1; }, kWait));

        // alpha.txt, beta.txt, big.bin, docs: the third row; its menu's fourth entry, "Move to…".
        const auto [x, y] = RowPoint(2);
        const std::string chooser = ChooseMoveTo(p->pid(), x, y);
        ASSERT_FALSE(chooser.empty()) << p->Output();
        // The chooser starts in the home folder, the target. Without a window manager the
        // keys go to the window under the pointer.
        const Geometry g = WindowGeometry(chooser);
        Command("xdotool mousemove --sync " + std::to_string(g.x + g.width / 2) + " " +
                std::to_string(g.y + g.height / 2));
        Command("xdotool key alt+o");
        ASSERT_TRUE(PollUntil(copyUnderWay, kWait)) << p->Output();

        kill(p->pid(), signal);
        const std::optional<int> status = p->Wait(kWait);
        if (signal == SIGTERM) {
            EXPECT_EQ(ExitCode(status), 0) << p->Output();
        } else {
            EXPECT_TRUE(copyUnderWay()) << "a killed move leaves its copy";
            // The next start removes it.
            p = std::make_unique<ProgramProcess>(std::vector<std::string>{}, env);
            ASSERT_TRUE(Up(*p)) << p->Output();
            kill(p->pid(), SIGTERM);
            EXPECT_EQ(ExitCode(p->Wait(kWait)), 0) << p->Output();
        }
        EXPECT_EQ(testing_support::FolderEntries(dest.path()),
                  std::vector<std::string>{".hopvane-move-Photos"});
        EXPECT_EQ(testing_support::ReadFile(dest / ".hopvane-move-Photos/img001.jpg"), "photo");
        EXPECT_EQ(testing_support::FolderEntries(MoveRecordsDir()), std::vector<std::string>{});
        struct stat st {};
        ASSERT_EQ(stat(big.c_str(), &st), 0);
        EXPECT_EQ(static_cast<size_t>(st.st_size), kBytes);
    }
}

} // namespace
