#pragma once

#include "duic/core/DesktopShell.h"

#include <string>

typedef struct _GtkWindow GtkWindow;

namespace duic {

// DesktopShell on GTK: message dialogs, GtkFileChooserNative and the CLIPBOARD selection.
// Dialogs belong to the parent window when one is set, else to the active window.
class GtkDesktopShell final : public DesktopShell {
public:
    explicit GtkDesktopShell(GtkWindow* parent = nullptr) : m_parent(parent) {}

    void SetParent(GtkWindow* parent) { m_parent = parent; }

    bool Confirm(std::u16string_view message, std::u16string_view detail) override;
    void ShowError(std::u16string_view message, std::u16string_view detail) override;
    std::optional<std::string> ChooseFolder(std::u16string_view title) override;
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) override;
    void SetClipboardFiles(const ClipboardFileList& files) override;
    std::string StartupId() override;
    GAppLaunchContext* CreateLaunchContext() override;

private:
    GtkWindow* Parent() const;
    int RunMessage(int type, int buttons, std::u16string_view message, std::u16string_view detail);

    GtkWindow* m_parent;
    std::string m_lastFolder; // where the next chooser opens
};

} // namespace duic
