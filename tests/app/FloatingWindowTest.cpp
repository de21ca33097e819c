// The floating search window from the shipped layout: its widgets, placement, caption test,
// submit path, and screenshots with the history list open.
#include "app/FloatingWindow.h"
#include "app/ShellWiring.h"
#include "config/Settings.h"
#include "duic/core/Theme.h"
#include "duic/core/Widget.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/platform/gtk/DropdownHost.h"
#include "duic/platform/gtk/GtkDesktopShell.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/FxListBox.h"
#include "platform/Utf.h"
#include "tests/app/ShippedLayout.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"
#include "tests/view/English.h"
#include "tests/view/model/FakeEngine.h"
#include "view/HopvaneView.h"
#include "view/ViewPalette.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using duic::PointF;
using duic::ScreenRect;
using testing_support::InflateShipped;
using testing_support::SpinUntil;

// Each case puts a 340 by 80 box with its right edge 16 px inside the work area's right edge and
// its top 16 px below the work area's top, with rects read as x, y, width, height; for a work area
// at x 1920 and 1280 wide, the left edge is 1920 + 1280 - 340 - 16 = 2844 and the top is 16.
TEST(FloatingPlacement, SixteenPixelsInsideTheTopRightCornerOfTheWorkArea) {
    struct Case {
        ScreenRect workArea;
        ScreenRect expected;
    };
    // The cases cover a full screen, a work area shortened at the top (y 40 gives a top of 56),
    // one narrowed at the right, and a second monitor starting at x 1920, which shows that the
    // work area's origin is added in.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {1920 - 340 - 16, 16, 340, 80}},
        {{0, 40, 1920, 1040}, {1920 - 340 - 16, 56, 340, 80}}, // a panel at the top
        {{0, 0, 1880, 1080}, {1880 - 340 - 16, 16, 340, 80}},  // a panel at the right
        {{1920, 0, 1280, 1024}, {1920 + 1280 - 340 - 16, 16, 340, 80}},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatingPlacement(c.workArea, 340, 80), c.expected);
}

// The tests change process-wide state: the settings, the theme palette and the dropdown host.
// SetUp saves the settings and palette, and TearDown puts them back and removes any dropdown host,
// so each test starts from the same globals.
class FloatingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseEnglish();
        saved = GetSettings();
        savedPalette = duic::GetTheme();
        device = duic::CreateCairoRenderDevice();
        font = MakeFont(device.get(), 0, false);
    }
    void TearDown() override {
        duic::UninstallDropdownHost();
        GetSettings() = saved;
        duic::SetThemePalette(savedPalette);
    }
    // Returns false when GTK cannot start; tests that need real windows then skip.
    bool Display() { return testing_support::StartGtk(); }

    AppSettings saved;
    duic::ThemePalette savedPalette;
    std::unique_ptr<duic::IRenderDevice> device;
    duic::Ref<duic::Font> font;
};

TEST_F(FloatingWindowTest, TheLayoutHoldsCaptionComboAndButtonAndTheCaptionDragsOutsideTheButtons) {
    FloatingWindow floating(device.get(), InflateShipped(device.get(), font));
    duic::FxCaptionBar* caption = floating.caption();
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(floating.combo(), nullptr);
    ASSERT_NE(floating.button(), nullptr);
    EXPECT_TRUE(floating.combo()->editable);
    ASSERT_NE(floating.combo()->editor, nullptr);

    // Widget bounds and LocalToWindow stay in logical units at both scales, so the fit checks
    // compare against kWidth and kHeight unscaled. Only the host's size and the hit test's input
    // are physical.
    for (const float scale : {1.0f, 1.5f}) {
        floating.host().SetScale(scale);
        floating.host().OnResize(int(FloatingWindow::kWidth * scale), int(FloatingWindow::kHeight * scale));
        // Everything fits in the window, under the caption.
        const duic::RectF combo = floating.combo()->bounds;
        const PointF comboTop = duic::Widget::LocalToWindow(floating.combo(), {0, 0});
        const PointF buttonTop = duic::Widget::LocalToWindow(floating.button(), {0, 0});
        EXPECT_GE(comboTop.y, caption->Height());
        // The combo's top plus its height must not pass the window's bottom.
        EXPECT_LE(comboTop.y + combo.bottom - combo.top, float(FloatingWindow::kHeight));
        EXPECT_LE(buttonTop.x + floating.button()->Width(), float(FloatingWindow::kWidth));
        EXPECT_GT(floating.button()->Width(), 20.0f);

        const duic::RectF close = caption->closeButton->bounds;
        struct Case {
            PointF logical;
            int hit;
        };
        // Points are logical and are scaled below into the physical pixels FloatingCaptionHit
        // takes. It answers 1 where a press drags the window and 0 elsewhere. Half a pixel above
        // the caption's bottom still drags, one pixel below is the search box, x -1 is outside,
        // and the close button's centre does not drag, so it stays clickable.
        const Case cases[] = {
            {{60, 10}, 1},                                                         // the title
            {{1, 1}, 1},                                                           // the corner
            {{(close.left + close.right) / 2, (close.top + close.bottom) / 2}, 0}, // close button
            {{60, caption->Height() + 1}, 0},                                      // the search box
            {{60, caption->Height() - 0.5f}, 1},
            {{-1, 10}, 0},
        };
        for (const Case& c : cases) {
            // At scale 1.5 the title point (60, 10) is passed as (90, 15).
            EXPECT_EQ(FloatingCaptionHit(caption, scale, {c.logical.x * scale, c.logical.y * scale}), c.hit)
                << c.logical.x << "," << c.logical.y << " at " << scale;
        }
    }
    // A null caption never drags.
    EXPECT_EQ(FloatingCaptionHit(nullptr, 1, {10, 10}), 0);
    // A scale that is not positive counts as 1.
    EXPECT_EQ(FloatingCaptionHit(caption, 0, {60, 10}), 1);
}

TEST_F(FloatingWindowTest, OpensHiddenAtTheTopRightOfTheWorkArea) {
    if (!Display()) GTEST_SKIP() << "no display";
    FloatingWindow floating(device.get(), InflateShipped(device.get(), font));
    ASSERT_TRUE(floating.Create());
    // Create leaves the window hidden until Show.
    EXPECT_FALSE(IsWindowShown(floating.window()));
    floating.Show();
    // The server shows it, then GTK lays it out at the size it asked for.
    GtkWidget* handle = floating.window().handle();
    const int expectedWidth = duic::ScaleLength(FloatingWindow::kWidth, floating.window().scale());
    // Placement is read only once the window is viewable and GTK has given it the width it asked
    // for: kWidth scaled by the window's scale.
    ASSERT_TRUE(SpinUntil([&] {
        return testing_support::Viewable(handle) && gtk_widget_get_allocated_width(handle) == expectedWidth;
    })) << gtk_widget_get_allocated_width(handle);
    // Xvfb has no panels: the work area is the screen.
    GdkRectangle screen{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(handle), &x, &y);
    const int width = expectedWidth;
    // The right edge sits kCornerInset inside the work area's right edge, and the top sits
    // kCornerInset below its top. Monitor 0's work area is the reference here.
    EXPECT_EQ(x + width, screen.x + screen.width - FloatingWindow::kCornerInset);
    EXPECT_EQ(y, screen.y + FloatingWindow::kCornerInset);
    GtkWindow* win = GTK_WINDOW(floating.window().handle());
    // The window stays off the taskbar and carries the utility type hint.
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(win));
    EXPECT_EQ(gtk_window_get_type_hint(win), GDK_WINDOW_TYPE_HINT_UTILITY);
    // The keyboard goes to the search box.
    EXPECT_EQ(floating.host().focused(), floating.combo()->editor);
}

// The floating box's queries reach the main window's view, the history and the settings file.
TEST_F(FloatingWindowTest, SubmitRunsTheQueryInTheMainWindowAndKeepsTheHistory) {
    if (!Display()) GTEST_SKIP() << "no display";
    testing_support::TempDir dir("hopfloat");
    // One path in two encodings: UTF-16 for SubmitFloatingSearch, and UTF-8 for the
    // std::filesystem checks and ReadFile.
    const std::u16string settingsPath = Utf8ToWide(dir.path() + "/settings.ini");
    const std::string settingsFile = dir.path() + "/settings.ini";

    // The fake engine has a single root, "/", and the model runs one thread.
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/"});
    ResultModel::Options options;
    options.threads = 1;
    auto viewOwned = std::make_unique<HopvaneView>(device.get(), font, engine, std::u16string(), options);
    HopvaneView* view = viewOwned.get();
    // mainHost owns the view from here on; `view` is a raw pointer that stays valid only while
    // mainHost lives.
    duic::WidgetHost mainHost(std::move(viewOwned));
    duic::WidgetWindowDelegate mainDelegate(&mainHost);
    duic::Win32Window main(device.get(), &mainDelegate);
    // The main window starts hidden, so the test can see that a submit shows it.
    main.startHidden = true;
    ASSERT_TRUE(main.Create(u"main", 800, 600, true));

    FloatingWindow floating(device.get(), InflateShipped(device.get(), font));
    ASSERT_TRUE(floating.Create());
    GetSettings().history = {u"Foo", u"bar"};
    floating.SetHistory(GetSettings().history);
    // The checks below show what SubmitFloatingSearch does. It trims the text, puts it in the main
    // view's search box, shows the main window, moves the text to the front of the history,
    // refreshes the combo's items and writes the settings file.
    floating.onSubmit = [&](const std::u16string& text) {
        SubmitFloatingSearch(text, floating, main, *view, settingsPath);
    };
    duic::FxEdit* edit = floating.combo()->editor;
    floating.Show();
    ASSERT_EQ(floating.host().focused(), edit);

    // Blanks only: nothing happens at all.
    edit->SetText(u" \t ");
    // Text of blanks only must leave the main window hidden and write no settings file.
    floating.host().OnKeyDown(duic::Key::Enter, 0);
    // Pending events are handled first, so a show, had there been one, would be seen.
    testing_support::HandleSentEvents();
    EXPECT_FALSE(IsWindowShown(main));
    EXPECT_FALSE(std::filesystem::exists(settingsFile));

    // Enter in the box.
    edit->SetText(u"  FOO\t");
    // "  FOO\t" is trimmed to "FOO". The history {Foo, bar} becomes {FOO, bar}: "Foo" goes as the
    // same entry in another case, and FOO goes first.
    floating.host().OnKeyDown(duic::Key::Enter, 0);
    EXPECT_TRUE(IsWindowShown(main));
    EXPECT_EQ(view->searchEdit()->text, u"FOO");
    EXPECT_EQ(GetSettings().history, (std::vector<std::u16string>{u"FOO", u"bar"}));
    EXPECT_EQ(floating.combo()->items, GetSettings().history);
    // No entry stays selected after the combo's items are replaced.
    EXPECT_EQ(floating.combo()->selected, -1);
    EXPECT_EQ(edit->text, u"  FOO\t"); // the box keeps what was typed
    ASSERT_TRUE(std::filesystem::exists(settingsFile));
    // The file holds one history= line per entry, in history order.
    EXPECT_NE(testing_support::ReadFile(settingsFile).find("history=FOO\nhistory=bar\n"), std::string::npos);
    EXPECT_NE(testing_support::ReadFile(settingsFile).find("filterDrive=\n"), std::string::npos);

    // The button submits the box's text.
    edit->SetText(u"report.pdf");
    // The logical point (5, 5) inside the button is mapped to the window and scaled to the
    // physical pixels the host's mouse handlers take.
    const float scale = floating.host().GetScale();
    const PointF local = duic::Widget::LocalToWindow(floating.button(), {5, 5});
    const PointF at{local.x * scale, local.y * scale};
    // A press and a release on the button make a click, which submits the box's text.
    floating.host().OnMouseDown(at, duic::MouseButton::Left);
    floating.host().OnMouseUp(at, duic::MouseButton::Left);
    EXPECT_EQ(view->searchEdit()->text, u"report.pdf");
    EXPECT_EQ(GetSettings().history, (std::vector<std::u16string>{u"report.pdf", u"FOO", u"bar"}));

    // A choice from the list.
    floating.combo()->Choose(2);
    EXPECT_EQ(view->searchEdit()->text, u"bar");
    EXPECT_EQ(GetSettings().history, (std::vector<std::u16string>{u"bar", u"report.pdf", u"FOO"}));
}

// The search box as a user meets it: type, open the history from the arrow, close the list
// by a click elsewhere in the box, type on and press Enter; every key reaches the box and
// the query is the whole text.
TEST_F(FloatingWindowTest, TypingGoesOnInTheSearchBoxAfterItsHistoryListWasOpened) {
    if (!Display()) GTEST_SKIP() << "no display";
    // xdotool sends real input through the X server; without it the test skips.
    if (!testing_support::XDo("version")) GTEST_SKIP() << "no xdotool";
    FloatingWindow floating(device.get(), InflateShipped(device.get(), font));
    ASSERT_TRUE(floating.Create());
    floating.SetHistory({u"report.pdf", u"notes"});
    std::vector<std::u16string> submitted;
    floating.onSubmit = [&](const std::u16string& text) { submitted.push_back(text); };
    floating.Show();
    GtkWidget* handle = floating.window().handle();
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(handle); }));
    // The floating window must be active so that xdotool's keys reach it.
    ASSERT_TRUE(testing_support::Activate(floating.window()));
    // The dropdown list gets its own popup window, which DropdownWindow returns.
    duic::InstallDropdownHost(floating.window(), floating.host(), device.get(), font);
    duic::Win32Window* list = duic::DropdownWindow();
    duic::FxEdit* edit = floating.combo()->editor;
    ASSERT_EQ(floating.host().focused(), edit);

    // Root coordinates are the window's origin plus the widget point in window space, times the
    // window's scale. With origin (1500, 16), point (200, 40) and scale 1.5, this gives (1800,
    // 76).
    const auto screenAt = [&](duic::Widget* widget, PointF local, int& x, int& y) {
        gdk_window_get_origin(gtk_widget_get_window(handle), &x, &y);
        const PointF p = duic::Widget::LocalToWindow(widget, local);
        const float s = floating.window().scale();
        x += int(p.x * s);
        y += int(p.y * s);
    };
    // Fails if the move, the click or the settling fails.
    const auto clickAt = [&](duic::Widget* widget, PointF local) {
        int x = 0, y = 0;
        screenAt(widget, local, x, y);
        return testing_support::MoveOnto(handle, x, y) && testing_support::XDo("click 1") &&
               testing_support::Settle();
    };

    ASSERT_TRUE(testing_support::XDo("type ab"));
    ASSERT_TRUE(SpinUntil([&] { return edit->text == u"ab"; }));
    duic::FxComboBox* combo = floating.combo();
    // The point 12 logical px in from the combo's right edge, at half its height, is taken as the
    // arrow.
    ASSERT_TRUE(clickAt(combo, {combo->Width() - 12, combo->Height() / 2})); // the arrow
    // The list counts as open only when the popup is shown, its window is viewable and the pointer
    // is grabbed.
    ASSERT_TRUE(SpinUntil([&] {
        return list->popupShown() && testing_support::Viewable(list->handle()) &&
               testing_support::PointerGrabbed();
    }));
    // A click on the caption is outside the list but inside the floating window, and it must close
    // the list.
    ASSERT_TRUE(clickAt(floating.caption(), {60, 10})); // the title, in the box, off the list
    ASSERT_TRUE(SpinUntil([&] { return !list->popupShown() && !testing_support::Viewable(list->handle()); }));

    // "ab" and "xyz" must join into "abxyz", so no key was lost to the list or its grab.
    ASSERT_TRUE(testing_support::XDo("type xyz"));
    ASSERT_TRUE(testing_support::XDo("key Return"));
    EXPECT_TRUE(SpinUntil([&] { return !submitted.empty(); }));
    EXPECT_EQ(edit->text, u"abxyz");
    EXPECT_EQ(submitted, std::vector<std::u16string>{u"abxyz"});
    EXPECT_EQ(floating.host().focused(), edit);
    duic::UninstallDropdownHost();
}

// A message box of the main window holds that window, not the floating box: typing goes into
// the search box and its history list opens and chooses, as beside the options dialog, while
// the main window stays deaf. (Boxes run with a modal grab, which would hand the floating
// box's keys to the box.)
TEST_F(FloatingWindowTest, TheSearchBoxTakesTypingWhileAMessageBoxIsOpen) {
    if (!Display()) GTEST_SKIP() << "no display";
    if (!testing_support::XDo("version")) GTEST_SKIP() << "no xdotool";
    // The delegate logs each call the main window gets. The final loop checks that none starts
    // with "down".
    testing_support::RecordingDelegate mainDelegate;
    duic::Win32Window main(device.get(), &mainDelegate);
    ASSERT_TRUE(main.Create(u"main", 400, 300, true));
    gtk_window_move(GTK_WINDOW(main.handle()), 100, 300);
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(main.handle()); }));
    // The shell shows its message boxes for the main window.
    duic::GtkDesktopShell shell(GTK_WINDOW(main.handle()));

    FloatingWindow floating(device.get(), InflateShipped(device.get(), font));
    ASSERT_TRUE(floating.Create());
    floating.SetHistory({u"report.pdf", u"notes"});
    std::vector<std::u16string> submitted;
    floating.onSubmit = [&](const std::u16string& text) { submitted.push_back(text); };
    floating.Show();
    GtkWidget* handle = floating.window().handle();
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(handle); }));
    duic::InstallDropdownHost(floating.window(), floating.host(), device.get(), font);
    duic::Win32Window* list = duic::DropdownWindow();
    duic::FxEdit* edit = floating.combo()->editor;

    // What the user does while the box is up, and what came of it.
    struct Steps {
        // The flags are set inside whileTheBoxIsUp and read only after ShowBox returns.
        bool boxUp = false, active = false, typed = false, listOpened = false, chosen = false;
    } steps;
    // This runs while ShowBox waits. It types into the floating box, opens its list and picks a
    // row, clicks the main window, then closes the box with GTK_RESPONSE_CLOSE so that ShowBox
    // returns.
    const auto whileTheBoxIsUp = [&](GtkWidget* box) {
        steps.boxUp = SpinUntil([&] { return testing_support::Viewable(box); });
        steps.active = testing_support::Activate(floating.window());
        // The text is the edit's whole content, so it must equal "abc" exactly.
        steps.typed = testing_support::XDo("type abc") && SpinUntil([&] { return edit->text == u"abc"; });
        // The history list, from the arrow; its first entry.
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(handle), &x, &y);
        const float s = floating.window().scale();
        duic::FxComboBox* combo = floating.combo();
        const PointF arrow = duic::Widget::LocalToWindow(combo, {combo->Width() - 12, combo->Height() / 2});
        steps.listOpened = testing_support::MoveOnto(handle, x + int(arrow.x * s), y + int(arrow.y * s)) &&
                           testing_support::XDo("click 1") && SpinUntil([&] {
                               return list->popupShown() && testing_support::Viewable(list->handle()) &&
                                      testing_support::PointerGrabbed();
                           });
        if (steps.listOpened) {
            int lx = 0, ly = 0;
            gdk_window_get_origin(gtk_widget_get_window(list->handle()), &lx, &ly);
            const float e = list->scale();
            // The middle of the first row: the list's origin plus half a row height, scaled by the
            // list's scale, and 20 logical px in from the left.
            const int rowY = ly + int(duic::DropdownList()->RowHeight() / 2 * e);
            steps.chosen = testing_support::MoveOnto(list->handle(), lx + int(20 * e), rowY) &&
                           testing_support::XDo("click 1") && SpinUntil([&] { return !submitted.empty(); });
        }
        // The main window, under the box, takes no click.
        int mx = 0, my = 0;
        gdk_window_get_origin(gtk_widget_get_window(main.handle()), &mx, &my);
        // The point lies inside the main window, under the box; the log check below shows it
        // received no press.
        testing_support::XDo("mousemove " + std::to_string(mx + 20) + " " + std::to_string(my + 280) +
                             " click 1");
        testing_support::Settle();
        // Without this response ShowBox would not return, and the test would hang.
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
    };
    // The timer callback cannot capture anything, so the lambda travels in a std::function behind
    // the gpointer.
    struct Answer {
        std::function<void(GtkWidget*)> act;
    } answer{whileTheBoxIsUp};
    // Every 20 ms the timer looks among the top-level windows for a mapped message dialog. It
    // keeps running until one appears, acts on it once, then removes itself.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* box = nullptr;
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                    box = GTK_WIDGET(w->data);
            // Only the list is freed; the windows in it are not.
            g_list_free(windows);
            if (!box) return G_SOURCE_CONTINUE;
            static_cast<Answer*>(data)->act(box);
            return G_SOURCE_REMOVE;
        },
        &answer);
    // The log is cleared here, so only calls made while the box is up count.
    mainDelegate.log.clear();
    shell.ShowBox(duic::GtkDesktopShell::BoxIcon::Information, u"Check for updates", u"No update.");
    EXPECT_TRUE(steps.boxUp);
    EXPECT_TRUE(steps.active);
    EXPECT_TRUE(steps.typed) << WideToUtf8(edit->text);
    EXPECT_TRUE(steps.listOpened);
    EXPECT_TRUE(steps.chosen);
    EXPECT_EQ(submitted, std::vector<std::u16string>{u"report.pdf"});
    // rfind with position 0 matches only at the start, so it equals 0 exactly when the call begins
    // with "down".
    for (const std::string& call : mainDelegate.log) EXPECT_NE(call.rfind("down", 0), 0u) << call;
    duic::UninstallDropdownHost();
}

std::string ScreensDir() {
    // Creates the directory if it is absent; existing files in it are left as they are.
    std::filesystem::create_directories(HOP_SCREENS_DIR);
    return HOP_SCREENS_DIR;
}

// Screenshots of the real windows, light and dark, at 100% and 150%, with the history list
// open under the search box; for people to look at.
TEST_F(FloatingWindowTest, ScreenshotsWithTheHistoryListOpen) {
    if (!Display()) GTEST_SKIP() << "no display";
    // The entries mix plain names, a wildcard, accented text and CJK text, so the pictures show
    // how each renders.
    const std::vector<std::u16string> history = {u"report.pdf", u"holiday photos", u"*.cpp",
                                                 u"Übersicht 2024", u"设计稿"};
    for (const bool dark : {false, true}) {
        for (const char* scale : {"1", "1.5"}) {
            // The guard sets DUIC_SCALE for this pass only. RefreshProcessScale makes the process
            // read it again, and the call after the loops reads it once the guard has restored it.
            testing_support::EnvGuard env{{"DUIC_SCALE", scale}};
            duic::RefreshProcessScale();
            duic::ThemePalette palette;
            if (dark)
                duic::DarkThemePalette(palette);
            else
                duic::DefaultThemePalette(palette);
            duic::SetThemePalette(palette);

            FloatingWindow floating(device.get(), InflateShipped(device.get(), font));
            ASSERT_TRUE(floating.Create());
            floating.SetTexts(u"Hopvane", u"v1.0.0", u"Search files and folders");
            // The close button's images are loaded from the source tree's SVG.
            floating.LoadCloseButtonImages(HOP_SOURCE_ROOT "/ui/image/close.svg");
            floating.SetHistory(history);
            floating.Show();
            GtkWidget* handle = floating.window().handle();
            ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(handle); }));
            duic::InstallDropdownHost(floating.window(), floating.host(), device.get(), font);
            duic::Win32Window* list = duic::DropdownWindow();

            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(handle), &x, &y);
            const float s = floating.window().scale();
            const PointF arrow = duic::Widget::LocalToWindow(
                floating.combo(), {floating.combo()->Width() - 12, floating.combo()->Height() / 2});
            // The click on the arrow opens the list; the wait below holds until it is shown,
            // viewable and grabbing.
            ASSERT_TRUE(testing_support::MoveOnto(handle, x + int(arrow.x * s), y + int(arrow.y * s)));
            ASSERT_TRUE(testing_support::XDo("click 1"));
            ASSERT_TRUE(SpinUntil([&] {
                return list->popupShown() && testing_support::Viewable(list->handle()) &&
                       testing_support::PointerGrabbed();
            }));
            EXPECT_EQ(duic::DropdownList()->items, history);
            // A row under the pointer, hovered.
            ASSERT_TRUE(testing_support::MoveOnto(list->handle(), x + int(arrow.x * s) - 40,
                                                  y + int((arrow.y + 60) * s)));
            ASSERT_TRUE(SpinUntil([] { return duic::DropdownList()->hover >= 0; }));
            // The picture waits for the hovered row's paint to reach the screen.
            const testing_support::NextPaint painted(list->handle());
            ASSERT_TRUE(SpinUntil([&] { return painted.Done(); }));

            const int width = gtk_widget_get_allocated_width(floating.window().handle());
            int lx = 0, ly = 0;
            gdk_window_get_origin(gtk_widget_get_window(duic::DropdownWindow()->handle()), &lx, &ly);
            // The list window's bottom: its origin y plus its buffer height.
            const int bottom = ly + duic::DropdownWindow()->bufferHeight();
            const int pad = 12;
            // The grab takes the root window from the floating window's origin to the list's
            // bottom, with 12 px all round. With y 16 and bottom 300, the height is 300 - 16 + 24
            // = 308.
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x - pad, y - pad,
                                                         width + 2 * pad, bottom - y + 2 * pad);
            ASSERT_NE(shot, nullptr);
            // Names carry the theme and the scale, for example floating_search_dark_150.png.
            const std::string file = ScreensDir() + "/floating_search_" + (dark ? "dark" : "light") + "_" +
                                     (std::string(scale) == "1" ? "100" : "150") + ".png";
            EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr)) << file;
            g_object_unref(shot);
            duic::UninstallDropdownHost();
        }
    }
    // The guard is gone by now, so this reads the scale as the environment has it outside the
    // loops.
    duic::RefreshProcessScale();
}

} // namespace
