#include "duic/widgets/FxPopupMenu.h"
#include "platform/UserDirs.h"
#include "tests/app/ProgramProcess.h"
#include "view/ViewLayout.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;
using testing_support::Command;
using testing_support::ExitCode;
using testing_support::PollUntil;
using testing_support::ProgramProcess;

namespace {

constexpr auto kWait = 20s;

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

std::string SettingsFile() {
    return platform::UserConfigDir() + "/settings.ini";
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        m_tree.WriteFile("docs/alpha.txt", "a");
        m_tree.WriteFile("docs/beta.txt", "b");
        volumes = m_tree.path();
    }

    ProgramProcess Start(std::vector<std::string> args = {}) {
        return ProgramProcess(std::move(args), {{"QHVLIB_VOLUMES", volumes.c_str()}});
    }

    // Started and showing its window (or, when hidden, at least created).
    static bool Up(const ProgramProcess& p) { return p.WaitForOutput("[QHV] main window created", kWait); }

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
    ASSERT_TRUE(PollUntil([&] { return ShownWindows(p.pid()).size() == 1; }, kWait));
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(ExitCode(p.Wait(kWait)), 0);
    // The placement was saved when the window went.
    EXPECT_NE(testing_support::ReadFile(SettingsFile()).find("window.w=1200"), std::string::npos);
}

TEST_F(ProgramTest, ASecondStartActivatesTheFirstAndEnds) {
    ProgramProcess first = Start({"/autostart"});
    ASSERT_TRUE(Up(first)) << first.Output();
    EXPECT_TRUE(ShownWindows(first.pid()).empty());

    ProgramProcess second = Start();
    EXPECT_EQ(ExitCode(second.Wait(kWait)), 0);
    EXPECT_EQ(second.Output().find("main window created"), std::string::npos);
    EXPECT_TRUE(PollUntil([&] { return ShownWindows(first.pid()).size() == 1; }, kWait));
    EXPECT_TRUE(first.Running());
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
        ASSERT_TRUE(PollUntil([&] { return (shown = ShownWindows(p.pid())).size() == 1; }, kWait));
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

// SIGTERM ends the program from inside the loop of a box or chooser (a failed Open shows a
// box, "Move to" a chooser): the box goes with the window, once, the chooser ends without a
// folder, and the program ends as usual, placement saved.
TEST_F(ProgramTest, TerminateWhileADialogIsOpenEndsCleanly) {
    testing_support::TempDir noApps("hopnoapps");
    struct Case {
        const char* name;
        bool openBox; // else the chooser of "Move to"
    };
    for (const Case c : {Case{"box", true}, Case{"chooser", false}}) {
        ASSERT_TRUE(platform::MakePrivateDirs(platform::UserConfigDir()));
        {
            FILE* f = std::fopen(SettingsFile().c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs("window.x=40\nwindow.y=30\nwindow.w=900\nwindow.h=700\n", f);
            std::fclose(f);
        }
        // A call on freed memory that GTK notices aborts. Without any application known,
        // opening a result fails (the chooser needs the system's data folders).
        testing_support::EnvChanges env{{"QHVLIB_VOLUMES", volumes.c_str()}, {"G_DEBUG", "fatal-criticals"}};
        if (c.openBox) env.emplace_back("XDG_DATA_DIRS", noApps.path().c_str());
        ProgramProcess p({}, env);
        ASSERT_TRUE(Up(p)) << p.Output();
        ASSERT_TRUE(p.WaitForOutput("first results painted: 3 rows", kWait)) << p.Output();
        ASSERT_TRUE(PollUntil([&] { return ShownWindows(p.pid()).size() == 1; }, kWait));

        ViewLayout layout;
        LayoutState state;
        state.width = 900;
        state.height = 700;
        ComputeLayout(layout, state);
        const int x = 40 + int(layout.list.left) + 60;
        const int y = 30 + int(layout.list.top + kRowHeight / 2);
        const std::string row = std::to_string(x) + " " + std::to_string(y);
        if (c.openBox) {
            Command("xdotool mousemove " + row + " click --repeat 2 --delay 60 1");
        } else {
            // The menu opens below the pointer: open, open folder, a separator, copy, move to.
            const int moveTo = y + 1 +
                               int(duic::kMenuMargin + 3 * duic::kMenuEntryHeight +
                                   duic::kMenuSeparatorHeight + duic::kMenuEntryHeight / 2);
            Command("xdotool mousemove " + row + " click 3 sleep 0.3 mousemove " + std::to_string(x + 40) +
                    " " + std::to_string(moveTo) + " sleep 0.1 click 1");
        }
        ASSERT_TRUE(PollUntil([&] { return ShownWindows(p.pid()).size() == 2; }, kWait)) << c.name;

        kill(p.pid(), SIGTERM);
        EXPECT_EQ(ExitCode(p.Wait(kWait)), 0) << c.name << "\n" << p.Output();
        EXPECT_NE(testing_support::ReadFile(SettingsFile()).find("window.w=900"), std::string::npos)
            << c.name;
    }
}

} // namespace
