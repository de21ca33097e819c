#pragma once

#include "obpublic/AttachmentUpload.h"

#include <optional>
#include <string>

typedef struct _GtkWindow GtkWindow;

// The file chooser of the feedback pages' "add image" and "add file" commands. UI thread
// only.
namespace obpublic {

// Lets the user choose one existing file of the kind (the filter offers .png, .PNG and the
// like, but is only a hint: the uploader checks the choice again). The chosen path as
// file-name bytes; nothing when cancelled. Modal over parent.
std::optional<std::string> PickAttachment(GtkWindow* parent, AttachmentKind kind);

// "*.png" as a pattern that matches any letter case ("*.[pP][nN][gG]"): GTK 3's patterns
// are case-sensitive.
std::string AnyCasePattern(std::string_view extension);

} // namespace obpublic
