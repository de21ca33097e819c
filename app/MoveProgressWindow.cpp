/*
 * Shows a move's progress window in three phases. First comes a nested wait of up to showAfter
 * with the owner disabled. Then the dialog shows, with a panel that a 50 ms timer refreshes. If
 * the dialog closed before the move ended, the move is cancelled and an unbounded wait runs until
 * it stops. Owner keeps a raw window pointer together with its registry id, so a destroyed owner
 * reads as gone. MoveProgressPanel binds the layout's named widgets and redraws the bar and amount
 * only when the counts change.
 */
#include "app/MoveProgressWindow.h"

#include "app/CloseButtonImages.h"
#include "app/DialogFrame.h"
#include "config/Language.h"
#include "duic/core/FindByName.h"
#include "duic/core/Widget.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxLabel.h"
#include "duic/widgets/FxProgressBar.h"
#include "platform/Executable.h"

#include <glib.h>

#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// How often the window looks at the move: smooth enough for a bar, and a move that ends is
// noticed within this.
constexpr guint kLookEveryMs = 50;

// The owner as it was given, while it still stands.
class Owner {
public:
    // The id is taken only when the window has a native handle; a null owner, or one without a
    // handle, counts as not given.
    explicit Owner(duic::Win32Window* owner)
        : m_window(owner), m_id(owner && owner->handle() ? owner->id() : 0) {}
    duic::Win32Window* get() const {
        // The pointer is used only while the registry still maps the stored id to this same object
        // and that object still has a handle.
        return m_id && duic::FindWindowById(m_id) == m_window && m_window->handle() ? m_window : nullptr;
    }
    bool given() const { return m_id != 0; }

private:
    duic::Win32Window* m_window;
    duic::WindowId m_id;
};

// A nested loop, with the owner taking no input, until the move has ended; given a time, at
// most until then, and no longer than the program and the owner last.
void WaitForMove(const Owner& owner, const MoveProgress& progress, std::optional<Clock::time_point> until) {
    // A move that has already ended returns at once, without disabling the owner.
    if (progress.finished()) return;
    struct Wait {
        Wait(const Owner& o, const MoveProgress& p, std::optional<Clock::time_point> u)
            : owner(o), progress(p), until(u) {}
        duic::ModalLoop loop{false};
        const Owner& owner;
        const MoveProgress& progress;
        std::optional<Clock::time_point> until;
    } wait(owner, progress, until);
    // The unary + turns the captureless lambda into the plain function pointer that g_timeout_add
    // needs.
    const auto look = +[](gpointer data) -> gboolean {
        auto* w = static_cast<Wait*>(data);
        // Without a deadline only the move's end stops the loop: the quit and the owner's end are
        // ignored, so the final wait after a cancel always lasts until the move has stopped.
        const bool over = w->until && (Clock::now() >= *w->until || duic::IsQuitRequested() ||
                                       (w->owner.given() && !w->owner.get()));
        if (w->progress.finished() || over) w->loop.Quit();
        // The timer keeps firing until it is removed after Run returns, while wait still lives on
        // this stack frame.
        return G_SOURCE_CONTINUE;
    };
    const guint timer = g_timeout_add(kLookEveryMs, look, &wait);
    if (duic::Win32Window* window = owner.get()) window->SetEnabled(false);
    wait.loop.Run();
    // The owner is looked up again after the loop, since it may have been destroyed meanwhile.
    if (duic::Win32Window* window = owner.get()) window->SetEnabled(true);
    g_source_remove(timer);
}

} // namespace

MoveProgressPanel::MoveProgressPanel(duic::Widget* root, const MoveShown& shown, MoveProgress& progress)
    : m_progress(progress), m_bar(duic::FindByName<duic::FxProgressBar>(root, "bar")),
      m_amount(duic::FindByName<duic::FxLabel>(root, "amount")),
      m_stopping(duic::FindByName<duic::FxLabel>(root, "stopping")),
      m_cancel(duic::FindByName<duic::FxButton>(root, "btnCancel")) {
    if (auto* name = duic::FindByName<duic::FxLabel>(root, "itemName")) name->SetText(shown.name);
    if (auto* folder = duic::FindByName<duic::FxLabel>(root, "targetFolder")) folder->SetText(shown.folder);
    if (m_cancel) m_cancel->SetOnClick([this] { Cancel(); });
    Refresh();
}

bool MoveProgressPanel::Refresh() {
    const uint64_t done = m_progress.done();
    const uint64_t total = m_progress.total();
    // The shown counts start at UINT64_MAX, so the first Refresh always sets the bar and the
    // amount.
    if (done != m_shownDone || total != m_shownTotal) {
        m_shownDone = done;
        m_shownTotal = total;
        // The fraction is computed in double, e.g. 12 MB of 48 MB gives 0.25; a total of 0 shows
        // an empty bar.
        if (m_bar) m_bar->SetValue(total ? static_cast<float>(static_cast<double>(done) / total) : 0.0f);
        if (m_amount) m_amount->SetText(MoveAmountText(done, total));
    }
    return m_progress.finished();
}

void MoveProgressPanel::Cancel() {
    m_progress.Cancel();
    if (m_stopping) m_stopping->SetText(Tr("move_progress_stopping"));
    if (m_cancel) {
        // enabled is a plain field, so the button is invalidated explicitly to redraw it as
        // disabled.
        m_cancel->enabled = false;
        m_cancel->Invalidate();
    }
}

void ShowMoveProgress(duic::Win32Window* owner, duic::IRenderDevice* device, duic::Ref<duic::Font> font,
                      const MoveShown& shown, MoveProgress& progress, const MoveProgressSetup& setup) {
    const Owner held(owner);
    WaitForMove(held, progress, Clock::now() + setup.showAfter);
    // An owner that was never given counts as standing.
    const bool ownerStands = !held.given() || held.get();
    if (!progress.finished() && !duic::IsQuitRequested() && ownerStands) {
        DialogOptions options;
        options.title = Tr("move_progress_title");
        options.escapeCloses = true;
        struct Watch {
            std::unique_ptr<MoveProgressPanel> panel;
            DialogFrame* frame = nullptr;
            guint timer = 0;
        } watch;
        ShowXmlDialog(held.get(), device, std::move(font), setup.layoutPath, setup.baseDir, options,
                      [&](duic::Widget* root, DialogFrame& frame) {
                          watch.panel = std::make_unique<MoveProgressPanel>(root, shown, progress);
                          watch.frame = &frame;
                          LoadCloseButtonImages(frame.caption(), device,
                                                platform::DataRoot() + "/ui/image/close.svg",
                                                frame.host().GetScale());
                          if (frame.caption())
                              frame.caption()->SetOnClose([panel = watch.panel.get()] { panel->Cancel(); });
                          watch.timer = g_timeout_add(
                              kLookEveryMs,
                              +[](gpointer data) -> gboolean {
                                  auto* w = static_cast<Watch*>(data);
                                  // Once the move has ended, the frame is destroyed, which ends
                                  // the dialog.
                                  if (w->panel->Refresh()) w->frame->Destroy();
                                  return G_SOURCE_CONTINUE;
                              },
                              &watch);
                          if (setup.onShown) setup.onShown(*watch.panel, frame);
                          // The move may have ended between the first wait and now, or during
                          // onShown, so it is checked once before the dialog's loop.
                          if (watch.panel->Refresh()) frame.Destroy();
                      });
        if (watch.timer) g_source_remove(watch.timer);
    }
    if (progress.finished()) return;
    // The window went before the move ended: Escape, the quit, the owner's end.
    progress.Cancel();
    // No deadline: this returns only once the move has really stopped.
    WaitForMove(held, progress, std::nullopt);
}
