#pragma once

#include "duic/core/DesktopShell.h"

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace duic {

// DesktopShell on GTK: message dialogs, GtkFileChooserNative and the CLIPBOARD selection.
// Dialogs belong to the innermost window running a loop (LoopWindowScope: a dialog over the
// parent, a box already shown), else to the parent window when one is set, else to the
// active window.
//
// The parent may be destroyed while one of its dialogs runs (a signal ends the program
// from inside the dialog's loop): a box goes with it, a chooser ends without a path, and
// once the parent has gone nothing more is shown: questions answer No, choosers nothing.
class GtkDesktopShell final : public DesktopShell {
public:
    explicit GtkDesktopShell(GtkWindow* parent = nullptr);
    ~GtkDesktopShell() override;
    GtkDesktopShell(const GtkDesktopShell&) = delete;
    GtkDesktopShell& operator=(const GtkDesktopShell&) = delete;

    void SetParent(GtkWindow* parent);

    // A box with a window title of its own, as a message box has: the question asks Yes or
    // No, the others have one button. True when answered Yes or OK.
    enum class BoxIcon { Information, Warning, Error, Question };
    bool ShowBox(BoxIcon icon, std::u16string_view caption, std::u16string_view text);

    bool Confirm(std::u16string_view message, std::u16string_view detail) override;
    void ShowError(std::u16string_view message, std::u16string_view detail) override;
    std::optional<std::string> ChooseFolder(std::u16string_view title) override;
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) override;
    void SetClipboardFiles(const ClipboardFileList& files) override;
    std::string StartupId() override;
    GAppLaunchContext* CreateLaunchContext() override;

private:
    GtkWindow* Parent() const;
    int RunMessage(int type, int buttons, std::u16string_view message, std::u16string_view detail,
                   std::u16string_view title = {});
    // Runs a chooser until it answers or the parent goes; true when it was accepted while
    // the parent still stands.
    bool RunChooser(GtkFileChooserNative* chooser);
    std::string StartFolder(bool documents) const;
    static void OnParentDestroyed(GtkWidget* parent, GtkDesktopShell* self);

    GtkWindow* m_parent = nullptr; // cleared when it is destroyed
    unsigned long m_parentWatch = 0;
    bool m_parentGone = false;
    GtkFileChooserNative* m_chooser = nullptr; // the one running
    std::string m_lastFolder;                  // where the next chooser opens
};

} // namespace duic
