#pragma once

#include "duic/core/UriPolicy.h"

#include <optional>
#include <string>
#include <string_view>

typedef struct _GAppLaunchContext GAppLaunchContext;

// What actions on files need from the native toolkit: modal questions and messages, the
// folder and save choosers, file lists on the clipboard, launch contexts and opening an
// address. Behind an interface so that the actions stay free of GTK and tests can answer in
// place of the user.
// UI thread only; every call that shows something is modal and returns when it is closed.
namespace duic {

// The three forms of a copied file list: "copy\n" and the URIs joined by LF (what file
// managers paste), the URIs each followed by CR LF (text/uri-list), and the paths as text.
struct ClipboardFileList {
    std::string gnomeCopiedFiles;
    std::string uriList;
    std::string text;
};

struct SaveFileRequest {
    std::u16string title;
    std::u16string currentName;   // preset in the name box
    std::u16string filterName;    // the first filter, such as "CSV (*.csv)"
    std::string filterPattern;    // its pattern, such as "*.csv"
    std::u16string allFilterName; // the second filter, matching every file
};

class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // A Yes/No question; true for Yes.
    virtual bool Confirm(std::u16string_view message, std::u16string_view detail) = 0;
    virtual void ShowError(std::u16string_view message, std::u16string_view detail) = 0;
    // The chosen folder or file as file-name bytes; nothing when cancelled. The save
    // chooser asks before an existing file is chosen.
    virtual std::optional<std::string> ChooseFolder(std::u16string_view title) = 0;
    virtual std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) = 0;
    virtual void SetClipboardFiles(const ClipboardFileList& files) = 0;
    // The startup-notification id handed to another program that shows a window for us.
    virtual std::string StartupId() = 0;
    // A new reference for g_app_info_launch_*, or null.
    virtual GAppLaunchContext* CreateLaunchContext() = 0;
    // The one way an address is handed to the desktop's default application: refused unless
    // the policy allows it, else launched with this shell's context. False with the reason.
    virtual bool OpenUri(std::string_view address, UriPolicy policy, std::string& error);
};

} // namespace duic
