#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "view/MoveProgress.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace duic {
class FxButton;
class FxLabel;
class FxProgressBar;
class IRenderDevice;
class Widget;
class Win32Window;
} // namespace duic
class DialogFrame;

// The window of a move to another file system, from "ui/move_progress.xml": the file's name,
// the folder it goes to, how far the copy is (a bar and "12 MB / 3.0 GB") and Cancel. Like
// the desktop's own file moves it shows only for a move that takes a moment. Controls are
// bound by name, each only when present and of the expected class.

// One open window's bindings. UI thread only.
class MoveProgressPanel {
public:
    MoveProgressPanel(duic::Widget* root, const MoveShown& shown, MoveProgress& progress);

    // The bar and the amount as the move now stands; true once it has ended.
    bool Refresh();
    // Cancel: the move is asked to stop, and the window says so until it has.
    void Cancel();

private:
    MoveProgress& m_progress;
    duic::FxProgressBar* m_bar;
    duic::FxLabel* m_amount;
    duic::FxLabel* m_stopping;
    duic::FxButton* m_cancel;
    uint64_t m_shownDone = UINT64_MAX;
    uint64_t m_shownTotal = UINT64_MAX;
};

struct MoveProgressSetup {
    // Relative to the working directory, which start-up sets to the data root.
    std::string layoutPath = "ui/move_progress.xml";
    std::string baseDir = "ui";
    // A move that ends sooner shows no window: one that flashed up and went would only
    // puzzle. The owner takes no input from the start all the same.
    std::chrono::milliseconds showAfter{400};
    // Runs once the window is bound, before its loop (tests act in the user's place here).
    std::function<void(MoveProgressPanel& panel, DialogFrame& frame)> onShown;
};

// Runs until the move has ended (progress.finished()), the program's loop running meanwhile
// and the owner taking no input. Cancel and the caption's close button ask the move to stop,
// and the window stays until it has; Escape does too, and the window goes at once. The
// program's quit, or the owner going (the program ends, on a signal too), ends the window
// and stops the move likewise: this still returns only once the move has stopped, so that
// what it made is removed before the program goes on to its end.
void ShowMoveProgress(duic::Win32Window* owner, duic::IRenderDevice* device, duic::Ref<duic::Font> font,
                      const MoveShown& shown, MoveProgress& progress, const MoveProgressSetup& setup = {});
