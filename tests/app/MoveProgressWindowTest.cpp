#include "app/MoveProgressWindow.h"
#include "app/DialogFrame.h"
#include "config/Language.h"
#include "duic/core/FindByName.h"
#include "duic/core/Widget.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxLabel.h"
#include "duic/widgets/FxProgressBar.h"
#include "tests/app/ShippedLayout.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using duic::FindByName;
using testing_support::XDo;

constexpr uint64_t kTotal = 3ull << 30;
constexpr char kLayout[] = HOP_SOURCE_ROOT "/ui/move_progress.xml";

void LoadEnglish() {
    static const bool loaded = LoadLanguageFile("en", HOP_SOURCE_ROOT "/Languages/en.json");
    ASSERT_TRUE(loaded);
    SetLanguage("en");
}

std::u16string TextOf(duic::Widget* root, const char* name) {
    auto* label = FindByName<duic::FxLabel>(root, name);
    return label ? label->text : u"<none>";
}

// The window's layout, inflated as the program does it.
struct Inflated {
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    std::unique_ptr<duic::Widget> root =
        testing_support::InflateShipped(device.get(), device->CreateFont({u"Sans", 12}), kLayout);
};

// Stands in for the copy: a step of 64 MB every few milliseconds, holding short of the end
// until it is told to end or asked to stop; once stopped it ends only when let go, so that
// what the window shows meanwhile can be looked at.
class FakeMove {
public:
    explicit FakeMove(MoveProgress& progress) : m_progress(progress) {
        m_thread = std::thread([this] {
            for (uint64_t done = 0; !end; done += 64ull << 20) {
                if (m_progress.cancelled()) {
                    stopped = true;
                    while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    break;
                }
                m_progress.Report(std::min(done, kTotal - 1), kTotal);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            m_progress.Finish();
        });
    }
    ~FakeMove() {
        letGo = true;
        end = true;
        m_thread.join();
    }
    FakeMove(const FakeMove&) = delete;
    FakeMove& operator=(const FakeMove&) = delete;

    std::atomic<bool> end{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> letGo{false};

private:
    MoveProgress& m_progress;
    std::thread m_thread;
};

TEST(MoveProgressPanel, ShowsWhatIsMovedAndHowFarAndCancelAsksTheMoveToStop) {
    LoadEnglish();
    const Inflated inflated;
    const auto& root = inflated.root;
    ASSERT_TRUE(root);
    MoveProgress progress;
    progress.Report(0, kTotal);
    MoveProgressPanel panel(root.get(), {u"big \uFFFD.iso", u"/media/stick"}, progress);
    EXPECT_EQ(TextOf(root.get(), "itemName"), u"big \uFFFD.iso");
    EXPECT_EQ(TextOf(root.get(), "targetFolder"), u"/media/stick");
    EXPECT_EQ(TextOf(root.get(), "amount"), u"0 B / 3.0 GB");
    EXPECT_EQ(TextOf(root.get(), "stopping"), u"");

    progress.Report(kTotal / 4, kTotal);
    EXPECT_FALSE(panel.Refresh());
    EXPECT_EQ(TextOf(root.get(), "amount"), u"768 MB / 3.0 GB");
    const auto* bar = FindByName<duic::FxProgressBar>(root.get(), "bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->value, 0.25f);

    auto* cancel = FindByName<duic::FxButton>(root.get(), "btnCancel");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->onClick);
    cancel->onClick();
    EXPECT_TRUE(progress.cancelled());
    EXPECT_FALSE(cancel->enabled);
    EXPECT_EQ(TextOf(root.get(), "stopping"), Tr("move_progress_stopping"));
    progress.Finish();
    EXPECT_TRUE(panel.Refresh());
}

// A name and a folder wider than the window end in "…" at a whole character.
TEST(MoveProgressPanel, LongNamesEndInAnEllipsisAtAWholeCharacter) {
    LoadEnglish();
    const Inflated inflated;
    const auto& root = inflated.root;
    ASSERT_TRUE(root);
    MoveProgress progress;
    progress.Report(0, kTotal);
    const std::u16string name = std::u16string(80, u'n') + u"\U0001F600.iso";
    const std::u16string folder = u"/media/" + std::u16string(90, u'f') + u"\U0001F600";
    MoveProgressPanel panel(root.get(), {name, folder}, progress);
    testing_support::RecordingCanvas canvas;
    root->RelayoutTree();
    root->PaintTree(canvas);
    for (const auto& [label, text] : {std::pair{"itemName", name}, std::pair{"targetFolder", folder}}) {
        SCOPED_TRACE(label);
        const auto* widget = FindByName<duic::FxLabel>(root.get(), label);
        ASSERT_NE(widget, nullptr);
        const auto drawn =
            std::find_if(canvas.texts.begin(), canvas.texts.end(), [&](const std::u16string& t) {
                return t.size() > 10 && text.starts_with(t.substr(0, 10));
            });
        ASSERT_NE(drawn, canvas.texts.end());
        EXPECT_TRUE(drawn->ends_with(u"\u2026"));
        EXPECT_TRUE(text.starts_with(drawn->substr(0, drawn->size() - 1)));
        EXPECT_LE(7.0f * static_cast<float>(drawn->size()), widget->Width());
    }
}

// Acts in the user's place from inside the window's loops: the step runs every 20 ms until
// it says it is done.
class Steps {
public:
    explicit Steps(std::function<bool()> step) : m_step(std::move(step)) {
        m_timer = g_timeout_add(20, &Steps::Tick, this);
    }
    ~Steps() { g_source_remove(m_timer); }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

private:
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<Steps*>(data);
        if (!self->m_done) self->m_done = self->m_step();
        return G_SOURCE_CONTINUE;
    }
    std::function<bool()> m_step;
    guint m_timer = 0;
    bool m_done = false;
};

class MoveProgressWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
        if (!XDo("version")) GTEST_SKIP() << "no xdotool";
        LoadEnglish();
        device = duic::CreateCairoRenderDevice();
        font = device->CreateFont(duic::FontDesc{u"Sans", 12});
        MakeOwner();
        scale = duic::GetProcessScale();
    }
    void MakeOwner() {
        owner = std::make_unique<duic::Win32Window>(device.get(), &ownerInput);
        ASSERT_TRUE(owner->Create(u"owner", 700, 500, true));
        ASSERT_TRUE(testing_support::Activate(*owner));
    }

    // The window of a move over the owner, driven by the step from inside its loops; true
    // when the window was shown.
    bool Run(MoveProgress& progress, std::function<bool()> step) {
        Steps steps(std::move(step));
        MoveProgressSetup setup;
        setup.layoutPath = kLayout;
        setup.baseDir = HOP_SOURCE_ROOT "/ui";
        bool shown = false;
        setup.onShown = [&](MoveProgressPanel&, DialogFrame& frame) {
            shown = true;
            window = frame.window().handle();
            root = frame.root();
            caption = frame.caption();
            g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](GtkWidget** w) { *w = nullptr; }),
                                     &window);
        };
        ShowMoveProgress(owner.get(), device.get(), font, {u"big.iso", u"/media/stick"}, progress, setup);
        window = nullptr;
        root = nullptr;
        caption = nullptr;
        return shown;
    }

    // The window is up, has the keyboard and shows the copy under way.
    bool UpAndMoving() {
        if (!window || !gtk_widget_get_mapped(window)) return false;
        if (!gtk_window_is_active(GTK_WINDOW(window))) return false;
        const auto* bar = FindByName<duic::FxProgressBar>(root, "bar");
        return bar && bar->value > 0;
    }
    void Click(duic::Widget* widget) {
        const duic::PointF p =
            duic::Widget::LocalToWindow(widget, {widget->Width() / 2, widget->Height() / 2});
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
        EXPECT_TRUE(XDo("mousemove " + std::to_string(x + int(p.x * scale)) + " " +
                        std::to_string(y + int(p.y * scale)) + " click 1"));
    }

    testing_support::RecordingDelegate ownerInput;
    std::unique_ptr<duic::IRenderDevice> device;
    duic::Ref<duic::Font> font;
    std::unique_ptr<duic::Win32Window> owner;
    float scale = 1;
    GtkWidget* window = nullptr; // the move's window while it stands
    duic::Widget* root = nullptr;
    duic::FxCaptionBar* caption = nullptr;
};

// The window shows while the copy runs, the owner painting but taking no input; Cancel and
// the caption's close button ask the copy to stop and the window says so until it has,
// Escape and the owner's end (a signal ends the program so) take the window at once: in
// every case the call returns only once the copy has stopped.
TEST_F(MoveProgressWindowTest, EveryWayOutStopsTheCopyAndWaitsForIt) {
    for (const std::string how : {"Cancel", "caption", "Escape", "owner gone"}) {
        SCOPED_TRACE(how);
        if (!owner->handle()) MakeOwner();
        MoveProgress progress;
        FakeMove move(progress);
        int phase = 0;
        int paintsBefore = 0;
        const bool shown = Run(progress, [&] {
            if (phase == 0 && UpAndMoving()) {
                EXPECT_FALSE(owner->IsEnabled());
                EXPECT_EQ(TextOf(root, "itemName"), u"big.iso");
                paintsBefore = ownerInput.paints;
                owner->Invalidate();
                phase = 1;
            } else if (phase == 1 && ownerInput.paints > paintsBefore) {
                // Painted while the copy runs: the window's thread is free.
                if (how == "Cancel") Click(root->FindByName("btnCancel"));
                if (how == "caption") Click(caption->closeButton);
                if (how == "Escape") {
                    EXPECT_TRUE(XDo("key Escape"));
                }
                if (how == "owner gone") gtk_widget_destroy(owner->handle());
                phase = 2;
            } else if (phase == 2 && move.stopped) {
                const bool stays = how == "Cancel" || how == "caption";
                if (stays) {
                    if (!window || TextOf(root, "stopping") != Tr("move_progress_stopping")) return false;
                } else if (window) {
                    return false;
                }
                move.letGo = true;
                return true;
            }
            return false;
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(phase, 2);
        EXPECT_TRUE(progress.cancelled());
        EXPECT_TRUE(progress.finished()) << "returned before the copy stopped";
        if (how != "owner gone") {
            EXPECT_TRUE(owner->IsEnabled());
        }
        for (const std::string& e : ownerInput.log) EXPECT_EQ(e.rfind("down", 0), std::string::npos) << e;
    }
}

// A move that ends on its own closes its window; one that ends at once shows none.
TEST_F(MoveProgressWindowTest, AMoveThatEndsClosesItsWindowAndAQuickOneShowsNone) {
    {
        MoveProgress progress;
        FakeMove move(progress);
        bool sawIt = false;
        EXPECT_TRUE(Run(progress, [&] { return move.end = sawIt = UpAndMoving(); }));
        EXPECT_TRUE(sawIt);
        EXPECT_TRUE(progress.finished());
        EXPECT_FALSE(progress.cancelled());
        EXPECT_TRUE(owner->IsEnabled());
    }
    MoveProgress progress;
    progress.Report(kTotal, kTotal);
    progress.Finish();
    EXPECT_FALSE(Run(progress, [] { return true; }));
    EXPECT_TRUE(owner->IsEnabled());
}

// The program's quit (the tray's Exit) while a move runs ends the window and stops the move,
// which still ends before the call returns. It ends this process's loops for good, so it is
// a case of its own.
TEST_F(MoveProgressWindowTest, TheProgramsQuitStopsTheMoveAndWaitsForIt) {
    MoveProgress progress;
    FakeMove move(progress);
    bool asked = false;
    EXPECT_TRUE(Run(progress, [&] {
        if (!asked && UpAndMoving()) {
            duic::QuitMessageLoop(0);
            asked = true;
        } else if (asked && !window && move.stopped) {
            move.letGo = true;
            return true;
        }
        return false;
    }));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(progress.cancelled());
    EXPECT_TRUE(progress.finished());
}

} // namespace
