#pragma once

#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <memory>
#include <string>

namespace duic {
class FxCaptionBar;
class IRenderDevice;
class Widget;
} // namespace duic

// The frame every layout-file dialog of the shell runs in: a borderless window of its own,
// kept above its owner and destroyed with it, centred on it inside the work area; the owner
// takes no input meanwhile (it is disabled, not made GTK-modal, so the floating search box
// stays usable), and a nested loop runs until the dialog closes. The window manager knows
// the dialog as modal, the dialog comes to the front again whenever its owner is shown or
// activated, and boxes asked for meanwhile belong to the dialog (duic::LoopWindowScope).

struct DialogOptions {
    std::u16string title = u"Dialog";
    bool resizable = false;     // keeps the resize edges of the borderless window
    bool showInTaskbar = false; // false: a tool window, absent from the taskbar and pager
    bool centerOnOwner = true;  // else centred in the work area
    bool escapeCloses = true;   // Escape in any window of the program closes the dialog
    bool draggable = true;      // the "caption" caption bar drags the window
    bool roundCorners = true;
};

// Closed by the dialog's own code (Save, Cancel).
inline constexpr int kDialogClosedByCode = 0;
// Closed by Escape or the caption's close button.
inline constexpr int kDialogDismissed = 2;

// The running dialog, as its build callable and its controls see it.
class DialogFrame {
public:
    DialogFrame(duic::IRenderDevice* device, std::unique_ptr<duic::Widget> root);
    ~DialogFrame();
    DialogFrame(const DialogFrame&) = delete;
    DialogFrame& operator=(const DialogFrame&) = delete;

    // The whole life of the dialog; returns the result code.
    int Run(duic::Win32Window* owner, const DialogOptions& options,
            const std::function<void(duic::Widget* root, DialogFrame& frame)>& build);

    // Destroys the window, which ends the loop with the result code as it stands (Save and
    // Cancel). Nothing once it has gone.
    void Destroy();
    // Escape and the caption's close button: the result becomes kDialogDismissed, then Destroy.
    void Dismiss();
    bool exists() const { return m_window.handle() != nullptr; }

    duic::Widget* root() const { return m_host.root(); }
    duic::WidgetHost& host() { return m_host; }
    duic::Win32Window& window() { return m_window; }
    duic::FxCaptionBar* caption() const { return m_caption; }

private:
    void Place(duic::Win32Window* owner, bool centerOnOwner);

    duic::WidgetHost m_host;
    duic::WidgetWindowDelegate m_delegate{&m_host};
    duic::Win32Window m_window;
    duic::FxCaptionBar* m_caption = nullptr;
    duic::ModalLoop m_loop{true}; // a quit asked for meanwhile ends the dialog
    int m_result = kDialogClosedByCode;
};

using DialogBuildFn = std::function<void(duic::Widget* root, DialogFrame& frame)>;

// The frame proper: runs the tree as a dialog of the owner (null: none) and returns the
// result code. The build callable runs once, after the window is shown and before the loop,
// to bind the controls. A window that cannot be made gives kDialogDismissed at once.
int RunModalDialog(duic::Win32Window* owner, duic::IRenderDevice* device, std::unique_ptr<duic::Widget> root,
                   const DialogOptions& options, const DialogBuildFn& build);

// Inflates the layout file (relative names against baseDir) with the font and runs it in
// the frame. A layout that cannot be read or inflated gives an empty 400 x 200 dialog,
// which only Escape closes.
int ShowXmlDialog(duic::Win32Window* owner, duic::IRenderDevice* device, duic::Ref<duic::Font> font,
                  const std::string& layoutPath, const std::string& baseDir, const DialogOptions& options,
                  const DialogBuildFn& build);

// The size of that empty dialog, in logical units.
inline constexpr float kEmptyDialogWidth = 400;
inline constexpr float kEmptyDialogHeight = 200;
