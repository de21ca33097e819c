#pragma once

#include "duic/core/DesktopShell.h"

#include <span>
#include <string>
#include <string_view>

// file:// URIs of listed paths. They are built from the file-name bytes (PathCodec), so a
// name that is not UTF-8 still names its own file: its bytes appear %-escaped.

// The URI of an absolute path; empty for a relative one.
std::string FileUri(std::u16string_view path);

// The clipboard forms of a copied file list (see duic::ClipboardFileList); the text form
// shows U+FFFD for bytes that are not UTF-8.
duic::ClipboardFileList MakeClipboardFileList(std::span<const std::u16string> paths);
