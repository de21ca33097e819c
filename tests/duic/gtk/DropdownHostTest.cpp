#include "duic/platform/gtk/DropdownHost.h"
#include "duic/core/Hooks.h"
#include "duic/core/Widget.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxListBox.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/OpenboxScope.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/support/Waits.h"

#include <gdk/gdkx.h>

#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace duic {
namespace {

using testing_support::MoveOnto;
using testing_support::PointerGrabbed;
using testing_support::PointerOver;
using testing_support::Settle;
using testing_support::SpinUntil;
using testing_support::Viewable;
using testing_support::XDo;

class PressCounter : public Widget {
public:
    int presses = 0;
    void OnMouseDown(PointF, MouseButton) override { ++presses; }
};

// A window with a combo box at (40, 30)-(240, 58) and a press counter below it.
struct ComboWindow {
    ComboWindow(IRenderDevice* device, const Ref<Font>& font)
        : host(std::make_unique<Widget>()), delegate(&host) {
        combo = static_cast<FxComboBox*>(host.root()->AddChild(std::make_unique<FxComboBox>(font)));
        combo->bounds = {40, 30, 240, 58};
        combo->SetItems({u"alpha", u"beta", u"gamma"});
        combo->onSelect = [this](int i) { chosen.push_back(i); };
        counter = static_cast<PressCounter*>(host.root()->AddChild(std::make_unique<PressCounter>()));
        counter->bounds = {40, 120, 240, 180};
        window = std::make_unique<Win32Window>(device, &delegate);
        host.SetRepaintCallback([this] { window->Invalidate(); });
    }
    // True once the server shows the window where it stays (under a window manager, once
    // the window manager has placed it).
    bool Create(const char16_t* title) {
        if (!window->Create(title, 300, 200, true)) return false;
        return SpinUntil([&] { return Viewable(window->handle()); });
    }
    void Origin(int& x, int& y) const {
        gdk_window_get_origin(gtk_widget_get_window(window->handle()), &x, &y);
    }

    WidgetHost host;
    WidgetWindowDelegate delegate;
    std::unique_ptr<Win32Window> window;
    FxComboBox* combo = nullptr;
    PressCounter* counter = nullptr;
    std::vector<int> chosen;
};

// Each case runs on the bare display and again under openbox, the window manager of the
// display tests. Input is sent only once the server has the window in place and the pointer
// over it, and a case waits for the state its next step needs, never for a time.
class DropdownHostTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
        if (!XDo("version")) GTEST_SKIP() << "no xdotool";
        if (GetParam()) StartWindowManager();
        device = CreateCairoRenderDevice();
        font = device->CreateFont(FontDesc{u"DejaVu Sans", 13});
        owner = std::make_unique<ComboWindow>(device.get(), font);
        ASSERT_TRUE(owner->Create(u"owner"));
        InstallDropdownHost(*owner->window, owner->host, device.get(), font);
        list = DropdownWindow();
        ASSERT_TRUE(list && list->handle());
        scale = GetProcessScale();
    }
    void TearDown() override {
        UninstallDropdownHost();
        EXPECT_FALSE(ShowDropdownHook);
        owner.reset();
    }

    void StartWindowManager() {
        if (const std::string why = m_wm.Start(); !why.empty()) GTEST_SKIP() << why;
    }

    // The screen pixel of a point of a window, in its logical units.
    void ScreenAt(GtkWidget* window, float x, float y, int& sx, int& sy) {
        gdk_window_get_origin(gtk_widget_get_window(window), &sx, &sy);
        sx += int(x * scale);
        sy += int(y * scale);
    }
    // True once the server has the pointer on that point of the window.
    bool PointAt(GtkWidget* window, float x, float y) {
        int sx = 0, sy = 0;
        ScreenAt(window, x, y, sx, sy);
        return MoveOnto(window, sx, sy);
    }
    // A left click there; true once what it did has been handled.
    bool ClickAt(GtkWidget* window, float x, float y) {
        return PointAt(window, x, y) && XDo("click 1") && Settle();
    }
    // On the screen, holding the pointer.
    bool ListUp() { return list->popupShown() && Viewable(list->handle()) && PointerGrabbed(); }
    bool ListShown() {
        return SpinUntil([&] { return ListUp(); });
    }
    bool ListHidden() {
        return SpinUntil([&] { return !list->popupShown() && !Viewable(list->handle()); });
    }
    // A click on the combo of a window; true once its list is on the screen and holds the pointer.
    bool OpenFrom(ComboWindow& w) { return ClickAt(w.window->handle(), 100, 44) && ListShown(); }
    void ListOrigin(int& x, int& y) { gdk_window_get_origin(gtk_widget_get_window(list->handle()), &x, &y); }

    testing_support::OpenboxScope m_wm;
    std::unique_ptr<IRenderDevice> device;
    Ref<Font> font;
    std::unique_ptr<ComboWindow> owner;
    Win32Window* list = nullptr;
    float scale = 1;
};

TEST_P(DropdownHostTest, OpensBelowTheComboAndAChoiceReachesItExactlyOnce) {
    owner->combo->selected = 2;
    ASSERT_TRUE(OpenFrom(*owner));
    int ox = 0, oy = 0, lx = 0, ly = 0;
    owner->Origin(ox, oy);
    ListOrigin(lx, ly);
    EXPECT_EQ(lx, ox + int(40 * scale));
    EXPECT_EQ(ly, oy + int(58 * scale));
    EXPECT_EQ(list->bufferWidth(), int(200 * scale));
    EXPECT_EQ(list->bufferHeight(), int(80 * scale)); // 3 rows of 24, gaps of 2, frame of 4
    FxListBox* rows = DropdownList();
    EXPECT_EQ(rows->items, owner->combo->items);
    EXPECT_EQ(rows->selected, 2);
    EXPECT_TRUE(owner->chosen.empty()); // opening chooses nothing

    ASSERT_TRUE(ClickAt(list->handle(), 60, 24 + 12));
    ASSERT_TRUE(ListHidden());
    EXPECT_EQ(owner->chosen, std::vector<int>{1});
    EXPECT_EQ(owner->combo->selected, 1);
    EXPECT_FALSE(owner->combo->ListOpen());
}

// The list may be up and hold the pointer before the release of the press that opened it,
// which then goes to the list: always when a hand holds the button a little, and often for a
// quick click too. The window that opened it must not keep waiting for that release, however
// the list goes: by a choice, or closed by the program (Escape, the window deactivated).
TEST_P(DropdownHostTest, AReleaseTakenByTheListLeavesTheOpenerHoveringAgain) {
    float x = 50; // each press elsewhere on the combo: two would make a double click
    for (const bool held : {true, false}) {
        for (const bool choice : {true, false}) {
            SCOPED_TRACE(std::string(held ? "held" : "clicked") + (choice ? ", a choice" : ", closed"));
            owner->chosen.clear();
            owner->combo->selected = -1;
            x += 30;
            ASSERT_TRUE(PointAt(owner->window->handle(), x, 44));
            if (held) {
                ASSERT_TRUE(XDo("mousedown 1"));
                ASSERT_TRUE(ListShown());
                ASSERT_TRUE(XDo("mouseup 1"));
            } else {
                ASSERT_TRUE(XDo("click 1"));
            }
            ASSERT_TRUE(Settle());
            ASSERT_TRUE(ListShown());

            if (choice) {
                ASSERT_TRUE(ClickAt(list->handle(), 30, 36));
            } else {
                ASSERT_TRUE(HideDropdownHook);
                HideDropdownHook();
            }
            ASSERT_TRUE(ListHidden());
            EXPECT_EQ(owner->chosen, choice ? std::vector<int>{1} : std::vector<int>{});

            // Over the press counter the window's hover follows the pointer at once.
            ASSERT_TRUE(PointAt(owner->window->handle(), 100, 140));
            ASSERT_TRUE(PointAt(owner->window->handle(), 110, 150));
            EXPECT_TRUE(SpinUntil([&] { return owner->host.hovered() == owner->counter; }));
            EXPECT_EQ(owner->host.captured(), nullptr);
            EXPECT_EQ(owner->counter->presses, 0);
        }
    }
}

// The pointer stays on the combo, outside the list, until it moves: no row is hovered when
// the list opens, whether the opening click's release came before the list took the pointer
// (GDK hands it to the list in the combo window's coordinates) or after, and also when the
// list was closed before with a row hovered.
TEST_P(DropdownHostTest, NoRowIsHoveredUntilThePointerMovesOverTheList) {
    FxListBox* rows = DropdownList();
    for (const bool holdUntilShown : {false, true}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(holdUntilShown ? "held" : "clicked") + " " + std::to_string(round));
            ASSERT_TRUE(PointAt(owner->window->handle(), 100, 44));
            if (holdUntilShown) {
                ASSERT_TRUE(XDo("mousedown 1"));
                ASSERT_TRUE(ListShown());
                ASSERT_TRUE(XDo("mouseup 1"));
            } else {
                ASSERT_TRUE(XDo("click 1"));
                ASSERT_TRUE(ListShown());
            }
            ASSERT_TRUE(Settle());
            EXPECT_EQ(rows->hover, -1);

            ASSERT_TRUE(PointAt(list->handle(), 60, 24 + 12));
            EXPECT_TRUE(SpinUntil([&] { return rows->hover == 1; }));
            HideDropdownHook();
            ASSERT_TRUE(ListHidden());
        }
    }
    EXPECT_TRUE(owner->chosen.empty());
}

TEST_P(DropdownHostTest, FlipsAboveTheComboNearTheBottomOfTheScreen) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &work);
    owner->window->MoveTopmost(work.x + 100, work.y + work.height - int(100 * scale));
    ASSERT_TRUE(SpinUntil([&] {
        int x = 0, y = 0;
        owner->Origin(x, y);
        return y >= work.y + work.height - int(110 * scale);
    }));
    ASSERT_TRUE(OpenFrom(*owner));
    int ox = 0, oy = 0, lx = 0, ly = 0;
    owner->Origin(ox, oy);
    ListOrigin(lx, ly);
    EXPECT_EQ(ly + list->bufferHeight(), oy + int(30 * scale)); // its bottom at the combo's top
    EXPECT_EQ(lx, ox + int(40 * scale));
}

TEST_P(DropdownHostTest, APressOutsideClosesTheListAndReachesNothing) {
    ASSERT_TRUE(OpenFrom(*owner));
    ASSERT_TRUE(ClickAt(owner->window->handle(), 100, 150)); // on the press counter
    ASSERT_TRUE(ListHidden());
    EXPECT_EQ(owner->counter->presses, 0);
    EXPECT_TRUE(owner->chosen.empty());
    EXPECT_FALSE(owner->combo->ListOpen()); // the host let go of the combo's callback

    // The next press there is an ordinary one again.
    ASSERT_TRUE(ClickAt(owner->window->handle(), 100, 150));
    ASSERT_TRUE(SpinUntil([&] { return owner->counter->presses == 1; }));
}

TEST_P(DropdownHostTest, ABrokenGrabDeactivationAndTheHideHookClose) {
    ASSERT_TRUE(OpenFrom(*owner));
    // Another grab of the program takes the pointer away from the list: on the owner's client
    // area, which takes motion. GDK notices the change of grab only among later events, so
    // the pointer moves until it has.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkWindow* client = gtk_widget_get_window(gtk_bin_get_child(GTK_BIN(owner->window->handle())));
    ASSERT_EQ(gdk_seat_grab(seat, client, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                            nullptr),
              GDK_GRAB_SUCCESS);
    for (int i = 0; i < 30 && list->popupShown(); ++i) {
        ASSERT_TRUE(XDo(i % 2 ? "mousemove_relative -- -1 -1" : "mousemove_relative 1 1"));
        Settle();
    }
    EXPECT_TRUE(ListHidden());
    gdk_seat_ungrab(seat);
    EXPECT_FALSE(owner->combo->ListOpen());

    ASSERT_TRUE(OpenFrom(*owner));
    ASSERT_TRUE(list->onActivateApp);
    list->onActivateApp(true);
    EXPECT_TRUE(list->popupShown());
    list->onActivateApp(false); // another application became active
    EXPECT_TRUE(ListHidden());

    ASSERT_TRUE(OpenFrom(*owner));
    ASSERT_TRUE(HideDropdownHook);
    HideDropdownHook();
    EXPECT_TRUE(ListHidden());
    EXPECT_TRUE(owner->chosen.empty());
}

TEST_P(DropdownHostTest, TheOwnerHidingOrClosingClosesTheListAndNoChoiceRunsAfter) {
    ASSERT_TRUE(OpenFrom(*owner));
    owner->window->Hide();
    EXPECT_TRUE(ListHidden());
    owner->window->ShowAndActivate();
    ASSERT_TRUE(SpinUntil([&] { return Viewable(owner->window->handle()); }));

    ASSERT_TRUE(OpenFrom(*owner));
    int lx = 0, ly = 0;
    ListOrigin(lx, ly);
    std::vector<int> chosen;
    owner->combo->onSelect = [&chosen](int i) { chosen.push_back(i); };
    owner->window.reset();
    EXPECT_TRUE(ListHidden());
    ASSERT_TRUE(XDo("mousemove " + std::to_string(lx + 30) + " " + std::to_string(ly + 30) + " click 1"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(chosen.empty());
}

// The dialog's loop closes its window on Escape, as the program's dialogs do; it runs inside
// a dispatch of the outer loop, as a dialog opened from a click does.
class DialogRun {
public:
    DialogRun(ComboWindow& dialog, bool escapeCloses) : m_dialog(dialog), m_escapeCloses(escapeCloses) {}

    // Steps taken from a timer inside the modal loop: the loop must dispatch the presses
    // itself, so a step never waits; it acts once the state it needs is there.
    std::function<bool()> step;

    void Run(bool destroyAfter) {
        struct Ctx {
            DialogRun* self;
            bool destroy;
        } ctx{this, destroyAfter};
        const gulong handler =
            g_signal_connect(m_dialog.window->handle(), "event", G_CALLBACK(&DialogRun::OnEvent), this);
        auto body = [](gpointer data) -> gboolean {
            auto* c = static_cast<Ctx*>(data);
            const guint timer = g_timeout_add(30, &DialogRun::OnTick, c->self);
            c->self->m_deadline = g_get_monotonic_time() + kStuckUs;
            c->self->m_loop.Run();
            g_source_remove(timer);
            c->self->returned = true;
            if (c->destroy) c->self->m_dialog.window.reset();
            return G_SOURCE_REMOVE;
        };
        g_idle_add(body, &ctx);
        ASSERT_TRUE(SpinUntil([&] { return returned; }, 2 * kStuckUs / 1000));
        if (!destroyAfter) g_signal_handler_disconnect(m_dialog.window->handle(), handler);
    }

    ModalLoop& loop() { return m_loop; }
    bool returned = false;
    // The run ended because it went on too long, not by its steps.
    bool stuck = false;

private:
    // As long as any wait of the display tests: only a run that hangs reaches it.
    static constexpr gint64 kStuckUs = gint64(testing_support::kStateWait.count()) * 1000;

    static gboolean OnEvent(GtkWidget*, GdkEvent* ev, DialogRun* self) {
        if (self->m_escapeCloses && ev->type == GDK_KEY_PRESS && ev->key.keyval == GDK_KEY_Escape) {
            self->m_loop.Quit();
            return TRUE;
        }
        return FALSE;
    }
    static gboolean OnTick(gpointer data) {
        auto* self = static_cast<DialogRun*>(data);
        if (g_get_monotonic_time() > self->m_deadline) {
            self->stuck = true;
            self->m_loop.Quit();
        } else if (self->step && self->step()) {
            self->m_loop.Quit();
        }
        return G_SOURCE_CONTINUE;
    }

    ComboWindow& m_dialog;
    bool m_escapeCloses;
    ModalLoop m_loop;
    gint64 m_deadline = 0;
};

TEST_P(DropdownHostTest, EscapeClosingAModalDialogClosesItsListAndTheDeadComboGetsNoChoice) {
    auto dialog = std::make_unique<ComboWindow>(device.get(), font);
    ASSERT_TRUE(dialog->Create(u"dialog"));
    ASSERT_TRUE(testing_support::Activate(*dialog->window));
    std::vector<int> chosen;
    dialog->combo->onSelect = [&chosen](int i) { chosen.push_back(i); };

    DialogRun run(*dialog, true);
    int comboX = 0, comboY = 0;
    ScreenAt(dialog->window->handle(), 100, 44, comboX, comboY);
    int phase = 0;
    int listX = 0, listY = 0;
    run.step = [&] {
        if (phase == 0) {
            EXPECT_TRUE(XDo("mousemove " + std::to_string(comboX + 1) + " " + std::to_string(comboY) +
                            " mousemove " + std::to_string(comboX) + " " + std::to_string(comboY)));
            phase = 1;
        } else if (phase == 1 && PointerOver(dialog->window->handle(), comboX, comboY)) {
            EXPECT_TRUE(XDo("click 1"));
            phase = 2;
        } else if (phase == 2 && ListUp()) {
            ListOrigin(listX, listY);
            EXPECT_TRUE(XDo("key Escape"));
            phase = 3;
        }
        return false;
    };
    run.Run(true);
    EXPECT_EQ(phase, 3);
    EXPECT_FALSE(run.stuck) << "Escape never reached the dialog";
    EXPECT_FALSE(dialog->window);
    EXPECT_TRUE(ListHidden());

    // Where the second row was, a click now reaches nothing, and nothing holds the pointer.
    ASSERT_TRUE(
        XDo("mousemove " + std::to_string(listX + 30) + " " + std::to_string(listY + 36) + " click 1"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(chosen.empty());
    dialog.reset();
    ASSERT_TRUE(ClickAt(owner->window->handle(), 100, 150));
    EXPECT_TRUE(SpinUntil([&] { return owner->counter->presses == 1; }));
}

TEST_P(DropdownHostTest, TheEndOfTheModalLoopItWasOpenedInClosesTheList) {
    auto dialog = std::make_unique<ComboWindow>(device.get(), font);
    ASSERT_TRUE(dialog->Create(u"dialog"));
    DialogRun run(*dialog, false);
    int comboX = 0, comboY = 0;
    ScreenAt(dialog->window->handle(), 100, 44, comboX, comboY);
    int phase = 0;
    run.step = [&] {
        if (phase == 0) {
            EXPECT_TRUE(XDo("mousemove " + std::to_string(comboX + 1) + " " + std::to_string(comboY) +
                            " mousemove " + std::to_string(comboX) + " " + std::to_string(comboY)));
            phase = 1;
        } else if (phase == 1 && PointerOver(dialog->window->handle(), comboX, comboY)) {
            EXPECT_TRUE(XDo("click 1"));
            phase = 2;
        }
        // The loop ends while the list is open, and the dialog stays.
        return phase == 2 && ListUp();
    };
    run.Run(false);
    EXPECT_FALSE(run.stuck);
    ASSERT_TRUE(dialog->window);
    EXPECT_TRUE(ListHidden());
    EXPECT_FALSE(dialog->combo->ListOpen());

    // A list opened from the outer loop stays until something closes it.
    ASSERT_TRUE(OpenFrom(*dialog));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(list->popupShown());
}

INSTANTIATE_TEST_SUITE_P(Display, DropdownHostTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "UnderOpenbox" : "Bare";
                         });

} // namespace
} // namespace duic
