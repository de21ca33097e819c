#include "app/DialogFrame.h"
#include "app/DialogPlacement.h"
#include "app/OptionsDialog.h"
#include "config/Language.h"
#include "duic/core/FindByName.h"
#include "duic/core/Hooks.h"
#include "duic/core/Widget.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/DropdownHost.h"
#include "duic/platform/gtk/GtkDesktopShell.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxCheckBox.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/OpenboxScope.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/duic/gtk/WindowStacking.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::RecordingDelegate;
using testing_support::SpinUntil;
using testing_support::XDo;

// Acts in the user's place from inside the dialog's loop: the step runs every 30 ms until it
// says it is done; a dialog still open half a minute after it was shown is dismissed as stuck,
// with any box left open over it.
class Steps {
public:
    explicit Steps(std::function<bool()> step) : m_step(std::move(step)) {
        m_timer = g_timeout_add(30, &Steps::Tick, this);
    }
    ~Steps() {
        if (m_timer) g_source_remove(m_timer);
    }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

    DialogFrame* frame = nullptr;
    bool stuck = false;

private:
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<Steps*>(data);
        if (!self->frame) return G_SOURCE_CONTINUE;
        if (!self->m_deadline)
            self->m_deadline = g_get_monotonic_time() + gint64(testing_support::kStateWait.count()) * 1000;
        if (g_get_monotonic_time() > self->m_deadline) {
            self->stuck = true;
            self->frame->Dismiss();
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_DIALOG(w->data))
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
            g_list_free(windows);
        } else if (!self->m_done) {
            self->m_done = self->m_step();
        }
        return G_SOURCE_CONTINUE;
    }

    std::function<bool()> m_step;
    guint m_timer = 0;
    gint64 m_deadline = 0;
    bool m_done = false;
};

class DialogFrameTest : public testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
        if (!XDo("version")) GTEST_SKIP() << "no xdotool";
        static const bool languages = LoadLanguageFile("en", HOP_SOURCE_ROOT "/Languages/en.json");
        ASSERT_TRUE(languages);
        SetLanguage("en");
        device = duic::CreateCairoRenderDevice();
        font = device->CreateFont(duic::FontDesc{u"Sans", 12});
        owner = std::make_unique<duic::Win32Window>(device.get(), &ownerInput);
        ASSERT_TRUE(owner->Create(u"owner", 700, 500, true));
        ASSERT_TRUE(testing_support::Activate(*owner));
        scale = duic::GetProcessScale();
    }

    // The options dialog over the owner, driven by the step; returns the frame's result code.
    int RunOptions(const std::string& layout, std::function<bool()> step) {
        Steps steps(std::move(step));
        DialogOptions options;
        options.title = u"Options";
        const int code = ShowXmlDialog(owner.get(), device.get(), font, layout, HOP_SOURCE_ROOT "/ui",
                                       options, [&](duic::Widget* root, DialogFrame& shown) {
                                           dialog = std::make_unique<OptionsDialog>(
                                               root, result, [&shown] { shown.Destroy(); });
                                           OptionsDialog::Services services;
                                           services.device = device.get();
                                           services.scale = shown.host().GetScale();
                                           services.checkNow = checkNow;
                                           dialog->Build(services);
                                           steps.frame = &shown;
                                           frame = &shown;
                                       });
        EXPECT_FALSE(steps.stuck) << "the dialog did not close";
        frame = nullptr;
        return code;
    }
    int RunOptions(std::function<bool()> step) {
        return RunOptions(HOP_SOURCE_ROOT "/ui/options_dialog.xml", std::move(step));
    }

    // The dialog window is up, laid out by GTK at its size (so its controls stay where they
    // are), and has the keyboard.
    bool DialogActive() {
        GtkWidget* w = frame->window().handle();
        if (!w || !gtk_widget_get_mapped(w)) return false;
        if (gtk_widget_get_allocated_width(w) != frame->window().bufferWidth() ||
            gtk_widget_get_allocated_height(w) != frame->window().bufferHeight())
            return false;
        if (gtk_window_is_active(GTK_WINDOW(w))) return true;
        frame->window().ShowAndActivate();
        return false;
    }
    // Clicks the middle of a widget of the dialog.
    void Click(const char* name) {
        duic::Widget* widget = frame->root()->FindByName(name);
        ASSERT_TRUE(widget) << name;
        Click(widget);
    }
    void Click(duic::Widget* widget) {
        const GdkPoint at = ScreenPoint(widget);
        ASSERT_TRUE(XDo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1"));
    }
    // The middle of a widget of the dialog on the screen.
    GdkPoint ScreenPoint(duic::Widget* widget) {
        const duic::PointF p =
            duic::Widget::LocalToWindow(widget, {widget->Width() / 2, widget->Height() / 2});
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(frame->window().handle()), &x, &y);
        return {x + int(p.x * scale), y + int(p.y * scale)};
    }

    // A window manager decides the stacking: openbox runs on the test display, and the owner
    // is made again so that it is managed from its start. Empty once it runs; else why not.
    std::string StartWindowManager(testing_support::OpenboxScope& wm) {
        if (std::string why = wm.Start(); !why.empty()) return why;
        owner = std::make_unique<duic::Win32Window>(device.get(), &ownerInput);
        if (!owner->Create(u"owner", 700, 500, true)) return "no owner";
        if (!testing_support::Activate(*owner)) return "the owner never became active";
        return {};
    }

    // The dialog has the keyboard, the owner is shown, and the window manager stacks the
    // dialog above it.
    bool DialogOnTop() {
        GtkWidget* dialogWindow = frame->window().handle();
        return dialogWindow && gtk_window_is_active(GTK_WINDOW(dialogWindow)) &&
               gtk_widget_get_mapped(owner->handle()) &&
               testing_support::StackedAbove(dialogWindow, owner->handle());
    }

    bool Checked(const char* name) {
        auto* box = duic::FindByName<duic::FxCheckBox>(frame->root(), name);
        return box && box->checked;
    }

    RecordingDelegate ownerInput;
    duic::WidgetHost ownerHost{std::make_unique<duic::Widget>()};
    std::unique_ptr<duic::IRenderDevice> device;
    duic::Ref<duic::Font> font;
    std::unique_ptr<duic::Win32Window> owner;
    float scale = 1;
    OptionsResult result;
    std::unique_ptr<OptionsDialog> dialog;
    DialogFrame* frame = nullptr;
    std::function<void()> checkNow; // the dialog's "Check now"
};

TEST_F(DialogFrameTest, EscapeTheCloseButtonAndCancelSaveNothingAndSaveSaves) {
    struct Case {
        const char* how;
        int code;
        bool accepted;
    };
    for (const Case& c :
         {Case{"Escape", kDialogDismissed, false}, Case{"caption", kDialogDismissed, false},
          Case{"btnCancel", kDialogClosedByCode, false}, Case{"btnSave", kDialogClosedByCode, true}}) {
        SCOPED_TRACE(c.how);
        result = OptionsResult{false, AppSettings{}};
        result.settings.autoStart = false;
        int phase = 0;
        const int code = RunOptions([&] {
            if (phase == 0 && DialogActive()) {
                Click("chkAutoStart");
                phase = 1;
            } else if (phase == 1 && Checked("chkAutoStart")) {
                phase = 2;
                if (std::string(c.how) == "Escape")
                    EXPECT_TRUE(XDo("key Escape"));
                else if (std::string(c.how) == "caption")
                    Click(frame->caption()->closeButton);
                else
                    Click(c.how);
                return true;
            }
            return false;
        });
        EXPECT_EQ(phase, 2);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(result.accepted, c.accepted);
        EXPECT_EQ(result.settings.autoStart, c.accepted);
    }
}

TEST_F(DialogFrameTest, OpensCentredOnItsOwnerWhichTakesNoInputMeanwhile) {
    int ownerX = 0, ownerY = 0;
    gdk_window_get_origin(gtk_widget_get_window(owner->handle()), &ownerX, &ownerY);
    const duic::ScreenRect ownerRect{ownerX, ownerY, owner->bufferWidth(), owner->bufferHeight()};
    GdkRectangle work{};
    gdk_monitor_get_workarea(
        gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(owner->handle())),
        &work);
    int phase = 0;
    const int code = RunOptions([&] {
        if (phase == 0 && DialogActive()) {
            GtkWindow* win = GTK_WINDOW(frame->window().handle());
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(win)), &x, &y);
            const duic::ScreenRect expected =
                PlaceDialog(ownerRect, {work.x, work.y, work.width, work.height},
                            frame->window().bufferWidth(), frame->window().bufferHeight());
            EXPECT_EQ(x, expected.x);
            EXPECT_EQ(y, expected.y);
            EXPECT_EQ(frame->window().bufferWidth(), duic::ScaleLength(540, scale));
            EXPECT_EQ(gtk_window_get_transient_for(win), GTK_WINDOW(owner->handle()));
            EXPECT_TRUE(gtk_window_get_destroy_with_parent(win));
            EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(win));
            EXPECT_FALSE(gtk_window_get_modal(win)); // the floating box stays usable
            EXPECT_FALSE(owner->IsEnabled());
            // A press on the owner, beside the dialog, reaches nothing: it has been handled
            // once the Escape goes.
            EXPECT_TRUE(XDo("mousemove " + std::to_string(ownerX + 10) + " " + std::to_string(ownerY + 10) +
                            " click 1"));
            EXPECT_TRUE(testing_support::Settle());
            EXPECT_TRUE(XDo("key Escape"));
            return true;
        }
        return false;
    });
    EXPECT_EQ(code, kDialogDismissed);
    for (const std::string& e : ownerInput.log) EXPECT_EQ(e.rfind("down", 0), std::string::npos) << e;
    EXPECT_TRUE(owner->IsEnabled());
}

// The dialog as the screen shows it, with the frequency list open over it, written to
// build/screens/ for people to look at; hover follows the pointer in the dialog after the
// list took the release of the press that opened it.
TEST_F(DialogFrameTest, TheWindowOnTheScreenWithAListOpen) {
    duic::InstallDropdownHost(*owner, ownerHost, device.get(), font);
    std::optional<testing_support::NextPaint> listPainted;
    int phase = 0;
    const int code = RunOptions([&] {
        duic::Win32Window* list = duic::DropdownWindow();
        if (phase == 0 && DialogActive()) {
            Click("cboUpdate");
            phase = 1;
        } else if (phase == 1 && list->popupShown() && testing_support::Viewable(list->handle())) {
            listPainted.emplace(list->handle());
            phase = 2;
        } else if (phase == 2 && listPainted->Done()) {
            GdkWindow* shown = gtk_widget_get_window(frame->window().handle());
            int x = 0, y = 0;
            gdk_window_get_origin(shown, &x, &y);
            GdkPixbuf* shot =
                gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, frame->window().bufferWidth(),
                                           frame->window().bufferHeight());
            EXPECT_TRUE(shot);
            if (shot) {
                std::filesystem::create_directories(HOP_SCREENS_DIR);
                EXPECT_TRUE(gdk_pixbuf_save(shot, HOP_SCREENS_DIR "/options-window-list-open.png", "png",
                                            nullptr, nullptr));
                g_object_unref(shot);
            }
            duic::HideDropdownHook();
            // Only the pointer moves: a press on the button would capture it for a while.
            const GdkPoint at = ScreenPoint(frame->root()->FindByName("btnCheckNow"));
            EXPECT_TRUE(testing_support::MoveOnto(frame->window().handle(), at.x, at.y));
            phase = 3;
        } else if (phase == 3 && frame->host().hovered() == frame->root()->FindByName("btnCheckNow")) {
            EXPECT_EQ(frame->host().captured(), nullptr);
            phase = 4;
            return XDo("key Escape");
        }
        return false;
    });
    EXPECT_EQ(phase, 4) << "the hover stayed with the combo box";
    EXPECT_EQ(code, kDialogDismissed);
    duic::UninstallDropdownHost();
}

TEST_F(DialogFrameTest, AMissingLayoutGivesAnEmptyDialogThatEscapeCloses) {
    const int code = RunOptions("/no/such/options_dialog.xml", [&] {
        if (!DialogActive()) return false;
        EXPECT_EQ(frame->window().bufferWidth(), duic::ScaleLength(int(kEmptyDialogWidth), scale));
        EXPECT_EQ(frame->window().bufferHeight(), duic::ScaleLength(int(kEmptyDialogHeight), scale));
        EXPECT_FALSE(frame->caption());
        EXPECT_TRUE(XDo("key Escape"));
        return true;
    });
    EXPECT_EQ(code, kDialogDismissed);
    EXPECT_FALSE(result.accepted);
}

// The floating search box stays usable while the dialog runs, and Escape typed there closes
// the dialog as Escape anywhere in the program does.
TEST_F(DialogFrameTest, AnotherWindowStaysUsableAndItsEscapeClosesTheDialog) {
    RecordingDelegate floatingInput;
    duic::Win32Window floating(device.get(), &floatingInput);
    ASSERT_TRUE(floating.CreatePopup(200, 100));
    gtk_window_move(GTK_WINDOW(floating.handle()), 5, 5);
    int phase = 0;
    const int code = RunOptions([&] {
        if (phase == 0 && DialogActive()) {
            floating.ShowAndActivate();
            phase = 1;
        } else if (phase == 1 && gtk_window_is_active(GTK_WINDOW(floating.handle()))) {
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(floating.handle()), &x, &y);
            EXPECT_TRUE(
                XDo("mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 20) + " click 1"));
            phase = 2;
        } else if (phase == 1) {
            floating.ShowAndActivate();
        } else if (phase == 2 && !floatingInput.log.empty()) {
            EXPECT_TRUE(XDo("key Escape"));
            return true;
        }
        return false;
    });
    EXPECT_EQ(code, kDialogDismissed);
    ASSERT_FALSE(floatingInput.log.empty());
    EXPECT_EQ(floatingInput.log.front().rfind("down 0", 0), 0u) << floatingInput.log.front();
    for (const std::string& e : floatingInput.log) EXPECT_EQ(e.rfind("key", 0), std::string::npos) << e;
    EXPECT_TRUE(floating.handle());
}

// The owner goes while the dialog runs: the dialog goes with it, and nothing touches the
// destroyed window afterwards (the sanitizer build would say).
TEST_F(DialogFrameTest, TheDialogEndsWithItsOwner) {
    const int code = RunOptions([&] {
        if (!DialogActive()) return false;
        gtk_widget_destroy(owner->handle());
        return true;
    });
    EXPECT_EQ(code, kDialogClosedByCode);
    EXPECT_FALSE(result.accepted);
    EXPECT_FALSE(owner->handle());
    EXPECT_FALSE(duic::IsQuitRequested());
}

// The main window hidden from the tray and shown again while its options dialog runs comes
// back below the dialog, which keeps the keyboard; the window manager is told that the dialog
// is modal.
TEST_F(DialogFrameTest, TheOwnerShownAgainComesBackBelowItsDialog) {
    testing_support::OpenboxScope wm;
    if (const std::string why = StartWindowManager(wm); !why.empty()) GTEST_SKIP() << why;
    testing_support::WindowManagerSync sync;
    GtkWidget* ownerWindow = owner->handle();
    int phase = 0;
    const int code = RunOptions([&] {
        switch (phase) {
        case 0:
            if (!DialogActive() || !DialogOnTop()) return false;
            EXPECT_TRUE(testing_support::HasWindowState(frame->window().handle(), "_NET_WM_STATE_MODAL"));
            owner->Hide(); // the tray's "Hide main window"
            phase = 1;
            return false;
        case 1:
            if (gtk_widget_get_mapped(ownerWindow) || testing_support::IsManaged(ownerWindow)) return false;
            owner->ShowAndActivate(); // the tray's "Show main window"
            phase = 2;
            return false;
        case 2:
            if (!DialogOnTop()) return false;
            // Whatever the window manager still had to do for the owner has been done.
            sync.Request();
            phase = 3;
            return false;
        case 3:
            if (!sync.Answered() || !DialogOnTop()) return false;
            phase = 4;
            return XDo("key Escape");
        }
        return false;
    });
    EXPECT_EQ(phase, 4);
    EXPECT_EQ(code, kDialogDismissed);
}

// "Check now" answers with a box over the options dialog, as the update check does: the box
// belongs to the dialog, not to the main window the program's shell knows, so a click on
// the dialog leaves the box above it.
TEST_F(DialogFrameTest, ABoxOpenedFromTheDialogStaysAboveIt) {
    testing_support::OpenboxScope wm;
    if (const std::string why = StartWindowManager(wm); !why.empty()) GTEST_SKIP() << why;
    testing_support::WindowManagerSync sync;
    duic::GtkDesktopShell shell(GTK_WINDOW(owner->handle()));
    // The reply reaches the UI thread as a queued call and shows the box from there.
    checkNow = [&shell] {
        g_idle_add(
            [](gpointer data) {
                static_cast<duic::GtkDesktopShell*>(data)->ShowBox(
                    duic::GtkDesktopShell::BoxIcon::Information, u"Check for updates", u"No update");
                return G_SOURCE_REMOVE;
            },
            &shell);
    };
    const auto shownBox = [] {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                found = GTK_WIDGET(w->data);
        g_list_free(windows);
        return found;
    };
    int phase = 0;
    const int code = RunOptions([&] {
        GtkWidget* box = shownBox();
        switch (phase) {
        case 0:
            // openbox may still be handling the dialog's map and the activations asked for
            // while it waited: a click sent meanwhile never reached the dialog.
            if (!DialogActive() || !testing_support::Viewable(frame->window().handle())) return false;
            sync.Request();
            phase = 1;
            return false;
        case 1: {
            if (!sync.Answered()) return false;
            GtkWidget* dialogWindow = frame->window().handle();
            const GdkPoint at = ScreenPoint(frame->root()->FindByName("btnCheckNow"));
            if (!gtk_window_is_active(GTK_WINDOW(dialogWindow)) ||
                !testing_support::MoveOnto(dialogWindow, at.x, at.y))
                return false;
            EXPECT_TRUE(XDo("click 1"));
            phase = 2;
            return false;
        }
        case 2: {
            if (!box || !testing_support::StackedAbove(box, frame->window().handle())) return false;
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(frame->window().handle()));
            // The dialog's top left corner, beside the box centred on it.
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(frame->window().handle()), &x, &y);
            EXPECT_TRUE(
                XDo("mousemove " + std::to_string(x + 12) + " " + std::to_string(y + 12) + " click 1"));
            sync.Request();
            phase = 3;
            return false;
        }
        case 3:
            if (!sync.Answered() || !box || !testing_support::StackedAbove(box, frame->window().handle()))
                return false;
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
            phase = 4;
            return false;
        case 4:
            if (box) return false;
            phase = 5;
            frame->Dismiss();
            return true;
        }
        return false;
    });
    EXPECT_EQ(phase, 5);
    EXPECT_EQ(code, kDialogDismissed);
}

// Last in this program: the quit ends the process's loops for good. A quit asked for while
// the dialog is up (the tray's Exit closes the main window, whose end asks for it) ends the
// dialog's loop and reaches the program's loop with its code.
TEST_F(DialogFrameTest, AQuitDuringTheDialogEndsItAndReachesTheProgramLoop) {
    const int code = RunOptions([&] {
        if (!DialogActive()) return false;
        duic::QuitMessageLoop(5);
        return true;
    });
    EXPECT_EQ(code, kDialogClosedByCode);
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(owner->IsEnabled());
    ASSERT_TRUE(duic::IsQuitRequested());
    duic::ModalLoop later(true); // a dialog asked for afterwards does not hold the program up
    EXPECT_EQ(later.Run(), 0);
    EXPECT_EQ(duic::RunMessageLoop(), 5);
}

} // namespace
