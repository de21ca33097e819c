#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxEdit.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/OpenboxScope.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/duic/gtk/WindowStacking.h"

#include <gdk/gdkx.h>

#include <csignal>
#include <dlfcn.h>
#include <sys/wait.h>

namespace duic {
namespace {

using testing_support::RecordingDelegate;
using testing_support::SpinUntil;

// Maximizing, moving and resizing need a window manager: openbox runs on the test display
// for these cases only.
class WithWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
        if (const std::string why = m_wm.Start(); !why.empty()) GTEST_SKIP() << why;
        device = CreateCairoRenderDevice();
    }

    testing_support::OpenboxScope m_wm;
    std::unique_ptr<IRenderDevice> device;
    RecordingDelegate delegate;
};

TEST_F(WithWindowManager, MaximizeKeepsTheRestoredPlacement) {
    Win32Window window(device.get(), &delegate);
    ASSERT_TRUE(window.Create(u"maximize", 300, 200, true));
    // The window manager has taken the window over once the server shows it.
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(window.handle()); }));
    window.ToggleMaximize();
    ASSERT_TRUE(SpinUntil([&] { return window.IsMaximized() && delegate.width > 300; }));
    ASSERT_TRUE(testing_support::WindowManagerCaughtUp());
    testing_support::HandleSentEvents();
    WindowPlacement p;
    ASSERT_TRUE(window.GetPlacement(p));
    EXPECT_TRUE(p.maximized);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 200);
    EXPECT_GT(delegate.width, 300);
    window.ToggleMaximize();
    ASSERT_TRUE(SpinUntil([&] { return !window.IsMaximized(); }));
    ASSERT_TRUE(SpinUntil([&] { return delegate.width == 300; }));
}

// A double click on the caption of a maximized window restores it, as the restore button
// does: the window gets its normal rectangle back and the placement says so.
TEST_F(WithWindowManager, DoubleClickOnTheCaptionRestoresAMaximizedWindow) {
    Win32Window window(device.get(), &delegate);
    window.SetCaptionHitTest([](PointF p) { return p.y < 30 ? 1 : 0; });
    ASSERT_TRUE(window.Create(u"caption", 300, 200, true));
    // The window manager has taken the window over once the server shows it.
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(window.handle()); }));
    window.ToggleMaximize();
    ASSERT_TRUE(SpinUntil([&] { return window.IsMaximized() && delegate.width > 300; }));
    ASSERT_TRUE(testing_support::WindowManagerCaughtUp());

    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window.handle()), &x, &y);
    ASSERT_TRUE(testing_support::MoveOnto(window.handle(), x + 200, y + 10));
    ASSERT_TRUE(testing_support::DoubleClick());
    EXPECT_TRUE(SpinUntil([&] { return !window.IsMaximized() && delegate.width == 300; }))
        << window.IsMaximized() << " " << delegate.width << "x" << delegate.height;
    // Whatever the window manager still had to do for the double click has been done.
    ASSERT_TRUE(testing_support::Settle());
    ASSERT_TRUE(testing_support::WindowManagerCaughtUp());
    testing_support::HandleSentEvents();
    EXPECT_FALSE(window.IsMaximized());
    EXPECT_EQ(delegate.width, 300);
    EXPECT_EQ(delegate.height, 200);
    WindowPlacement p;
    ASSERT_TRUE(window.GetPlacement(p));
    EXPECT_FALSE(p.maximized);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 200);
}

// A double click on the caption maximizes only a window with a maximize button, as that
// button would: a tool popup (the floating search box) and a window without one (a dialog)
// stay as they are. The window that maximizes is clicked last, so once it has, the window
// manager has handled whatever the others asked for.
TEST_F(WithWindowManager, OnlyAWindowWithAMaximizeButtonMaximizesOnACaptionDoubleClick) {
    RecordingDelegate popupDelegate, dialogDelegate;
    Win32Window popup(device.get(), &popupDelegate);
    Win32Window dialog(device.get(), &dialogDelegate);
    Win32Window main(device.get(), &delegate);
    dialog.maximizable = false;
    for (Win32Window* w : {&popup, &dialog, &main})
        w->SetCaptionHitTest([](PointF p) { return p.y < 30 ? 1 : 0; });
    ASSERT_TRUE(popup.CreatePopup(300, 80));
    ASSERT_TRUE(dialog.Create(u"dialog", 300, 200, true));
    ASSERT_TRUE(main.Create(u"main", 300, 200, true));
    popup.MoveTopmost(40, 40);
    gtk_window_move(GTK_WINDOW(dialog.handle()), 400, 40);
    gtk_window_move(GTK_WINDOW(main.handle()), 760, 40);
    popup.ShowAndActivate();
    const auto placed = [](const Win32Window& w, int x) {
        int wx = 0, wy = 0;
        if (!testing_support::Viewable(w.handle())) return false;
        gdk_window_get_origin(gtk_widget_get_window(w.handle()), &wx, &wy);
        return wx == x && wy == 40;
    };
    ASSERT_TRUE(SpinUntil([&] { return placed(popup, 40) && placed(dialog, 400) && placed(main, 760); }));

    for (const auto& [w, x] : {std::pair{&popup, 40}, {&dialog, 400}, {&main, 760}}) {
        ASSERT_TRUE(testing_support::MoveOnto(w->handle(), x + 150, 50));
        ASSERT_TRUE(testing_support::DoubleClick());
        ASSERT_TRUE(testing_support::Settle());
    }
    ASSERT_TRUE(SpinUntil([&] { return main.IsMaximized(); }));
    ASSERT_TRUE(testing_support::WindowManagerCaughtUp());
    for (const Win32Window* w : {&popup, &dialog}) {
        EXPECT_FALSE(w->IsMaximized()) << gtk_window_get_title(GTK_WINDOW(w->handle()));
        EXPECT_FALSE(testing_support::HasWindowState(w->handle(), "_NET_WM_STATE_MAXIMIZED_VERT"));
    }
    EXPECT_TRUE(placed(popup, 40));
    EXPECT_TRUE(placed(dialog, 400));
}

// Xlib's XSetInputFocus, where the process has Xlib: the focus moved as another program
// moves it.
using SetFocusFn = int (*)(void*, unsigned long, int, unsigned long);
SetFocusFn XSetInputFocusFn() {
    return reinterpret_cast<SetFocusFn>(dlsym(RTLD_DEFAULT, "XSetInputFocus"));
}

TEST(Activation, AnotherProgramTakingTheFocusDeactivatesEveryWindow) {
    if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
    const auto setFocus = XSetInputFocusFn();
    if (!setFocus) GTEST_SKIP() << "no Xlib";
    auto device = CreateCairoRenderDevice();
    RecordingDelegate first, second;
    Win32Window a(device.get(), &first);
    Win32Window b(device.get(), &second);
    std::vector<bool> reports;
    a.onActivateApp = [&](bool active) { reports.push_back(active); };
    ASSERT_TRUE(a.Create(u"a", 100, 80, false));
    ASSERT_TRUE(b.Create(u"b", 100, 80, false));
    ASSERT_TRUE(testing_support::Activate(a));
    // The report of the activation (none when an earlier case left the program counted as
    // active) is handled before the focus goes, or it would see the focus gone already.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const size_t before = reports.size();
    // The focus going nowhere stands for another program taking it.
    setFocus(gdk_x11_display_get_xdisplay(gdk_display_get_default()), 0 /* None */, 0, 0);
    gdk_display_flush(gdk_display_get_default());
    ASSERT_TRUE(SpinUntil([&] { return reports.size() > before; }));
    EXPECT_FALSE(reports.back());
    EXPECT_NE(std::find(first.log.begin(), first.log.end(), "deactivate"), first.log.end());
    EXPECT_NE(std::find(second.log.begin(), second.log.end(), "deactivate"), second.log.end());

    // Coming back reports the activation to every window as well.
    first.log.clear();
    second.log.clear();
    ASSERT_TRUE(testing_support::Activate(a));
    ASSERT_TRUE(SpinUntil([&] { return reports.back(); }));
    EXPECT_NE(std::find(first.log.begin(), first.log.end(), "activate"), first.log.end());
    EXPECT_NE(std::find(second.log.begin(), second.log.end(), "activate"), second.log.end());
}

// A window whose content is one edit.
struct EditWindow {
    explicit EditWindow(IRenderDevice* device) {
        auto root = std::make_unique<Widget>();
        edit = static_cast<FxEdit*>(root->AddChild(std::make_unique<FxEdit>(Ref<Font>())));
        edit->bounds = {10, 10, 190, 40};
        host = std::make_unique<WidgetHost>(std::move(root));
        delegate = std::make_unique<WidgetWindowDelegate>(host.get());
        window = std::make_unique<Win32Window>(device, delegate.get());
    }
    // Made with its edit focused, as far as the window's state lets it be.
    bool Create(const char16_t* title) {
        if (!window->Create(title, 200, 60, false)) return false;
        host->SetFocus(edit);
        return true;
    }
    FxEdit* edit;
    std::unique_ptr<WidgetHost> host;
    std::unique_ptr<WidgetWindowDelegate> delegate;
    std::unique_ptr<Win32Window> window;
};

// An edit focused in each of two windows of the program: only the active window's edit has
// the focus, so one caret blinks on the screen, also once the program is back from another.
TEST(Activation, OnlyTheActiveWindowShowsItsFocus) {
    if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
    const auto setFocus = XSetInputFocusFn();
    if (!setFocus) GTEST_SKIP() << "no Xlib";
    auto device = CreateCairoRenderDevice();
    EditWindow a(device.get()), b(device.get());
    ASSERT_TRUE(a.Create(u"a"));
    ASSERT_TRUE(b.Create(u"b"));
    RectF caret;

    ASSERT_TRUE(testing_support::Activate(*b.window));
    EXPECT_TRUE(SpinUntil([&] { return b.edit->focused && !a.edit->focused; }));
    EXPECT_FALSE(a.host->GetCaretRect(caret));
    ASSERT_TRUE(testing_support::Activate(*a.window));
    EXPECT_TRUE(SpinUntil([&] { return a.edit->focused && !b.edit->focused; }));

    // Another program takes the focus, and the user comes back to the other window.
    setFocus(gdk_x11_display_get_xdisplay(gdk_display_get_default()), 0 /* None */, 0, 0);
    gdk_display_flush(gdk_display_get_default());
    EXPECT_TRUE(SpinUntil([&] { return !a.edit->focused && !b.edit->focused; }));
    ASSERT_TRUE(testing_support::Activate(*b.window));
    EXPECT_TRUE(SpinUntil([&] { return b.edit->focused && !a.edit->focused; }));
    EXPECT_EQ(a.host->focused(), nullptr);
}

// The keys typed right after the focus comes to a window go to its focused edit: the
// window knows it is the active one before it handles them, though the program settles
// which of its windows is active only once the events waiting are handled.
TEST(Activation, KeysTypedAsTheFocusComesReachTheNewlyActiveWindow) {
    if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
    const auto setFocus = XSetInputFocusFn();
    if (!setFocus) GTEST_SKIP() << "no Xlib";
    auto device = CreateCairoRenderDevice();
    EditWindow a(device.get()), b(device.get());
    ASSERT_TRUE(a.Create(u"a"));
    ASSERT_TRUE(b.Create(u"b"));
    ASSERT_TRUE(testing_support::Activate(*b.window));
    ASSERT_TRUE(SpinUntil([&] { return b.edit->focused && !a.edit->focused; }));

    // The focus change and the key wait together: the program handles neither until both are
    // there, as when the user types at once on a loaded machine.
    GdkDisplay* display = gdk_display_get_default();
    setFocus(gdk_x11_display_get_xdisplay(display),
             gdk_x11_window_get_xid(gtk_widget_get_window(a.window->handle())), 0 /* RevertToNone */,
             0 /* CurrentTime */);
    gdk_display_sync(display);
    ASSERT_TRUE(testing_support::XDo("key x"));
    EXPECT_TRUE(SpinUntil([&] { return a.edit->text == u"x"; }))
        << a.edit->text.size() << " units in the edit";
    EXPECT_TRUE(b.edit->text.empty());
}

} // namespace
} // namespace duic
