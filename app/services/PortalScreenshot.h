#pragma once

#include <optional>
#include <string>

// The screenshot through the desktop portal (org.freedesktop.portal.Screenshot), for
// Wayland sessions: the desktop shows its own area selection and hands back a file, which
// is read into memory. UI thread only.
namespace obpublic {

// The PNG bytes of the user's screenshot; nothing when the user cancelled, no portal
// answers, or the reply names no readable local file or one that is not a PNG. A file
// larger than an attachment may be gives kMaxAttachmentBytes + 1 bytes of it
// (AttachmentUpload.h), which the upload refuses as too large. parentWindow: the portal's
// window identifier ("x11:<xid>"), or empty. Runs a nested loop until the portal answers or
// the program's quit is asked for.
std::optional<std::string> PortalScreenshot(const std::string& parentWindow);

} // namespace obpublic
