#pragma once

#include "duic/core/DesktopShell.h"
#include "view/FileIdentity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MoveProgress;
class ResultModel;
struct MoveReport;
struct MoveShown;
struct stat;
typedef struct _GError GError;

// The result view's actions on the focused result: open it, show it in its folder, copy
// it or its path, move it, move it to the trash, show its properties; and the export of
// the whole visible list. Everything runs on the UI thread, but for the copy of a move to
// another file system: that runs on a thread of its own, shown with a Cancel while the
// window's loop goes on (showProgress). The rows are read under the row mutex, which is
// released before anything reaches the desktop.
//
// A file is only moved or trashed while its path still holds the file of its row (same
// inode and type, a file's size and modification time, the birth time seen when the action
// began: FileIdentity), checked again after every question, right before acting: a list
// that lags behind the disk, or a file swapped in while a question was open, would otherwise
// be acted on although the user never saw it. A move replaces only the item its question
// named, looked at again right before it goes. Every failure is shown; nothing is ever
// deleted for good.
class ShellActions {
public:
    ShellActions(ResultModel& model, duic::DesktopShell& shell);
    ~ShellActions();
    ShellActions(const ShellActions&) = delete;
    ShellActions& operator=(const ShellActions&) = delete;

    // After a delete took its row out of the list.
    std::function<void()> onInvalidate;
    // Opens a URI with its default application (a program file included: it is opened,
    // never run). Unset: the desktop shell's OpenUri for local files; false with a message
    // on failure.
    std::function<bool(const std::string& uri, GAppLaunchContext* context, std::string& error)> launchUri;

    // Shows a move to another file system until it has ended: what is moved and where, how
    // far the copy is, and a way to stop it (MoveProgress::Cancel). The copy runs on a thread
    // of its own; this returns only once progress.finished(), running the window's loop
    // meanwhile. Unset: the move is waited for without a window.
    std::function<void(const MoveShown& shown, MoveProgress& progress)> showProgress;

    void OpenSelected();
    void OpenSelectedFolder();
    std::vector<std::u16string> SelectedFullPaths() const;
    void CopyFilesToClipboard();
    void CopyFullPaths();
    void CopyFolderPaths();
    void MoveSelectedTo();
    void DeleteSelectedToRecycleBin();
    void ShowProperties();
    void ExportResults(bool csv);

private:
    // The focused row as it was read.
    struct Focused {
        uint32_t row = 0;
        uint8_t volume = 0;
        FileIdentity identity;
        std::u16string path;
        std::u16string folder;
    };

    std::optional<Focused> ReadFocused() const;
    // True when the path still holds the row's file; else shows why not and brings the
    // row up to date with the disk.
    bool StillOnDisk(const Focused& focused);
    void Resync(const Focused& focused, const struct stat* now);
    bool Launch(const std::string& uri, std::string& error);
    // MoveItem off this thread, shown by showProgress while it runs.
    bool MoveAcross(const std::string& source, const Focused& focused, const std::string& target,
                    const FileIdentity* replaces, const MoveShown& shown, GError** failure,
                    MoveReport* report);
    void ReportError(const char* key, std::u16string_view path, const std::string& reason);

    ResultModel& m_model;
    duic::DesktopShell& m_shell;
    // Answers that arrive after the actions are gone find this expired.
    std::shared_ptr<ShellActions*> m_self;
};
