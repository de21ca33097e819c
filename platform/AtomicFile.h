#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file with the bytes: a temporary file beside it (0600, so private data is
// never readable on the way), written, synced and renamed over it, then the folder synced.
// A crash or a full disk leaves the previous file as it was; false on any failure. The
// folder must exist.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

} // namespace platform
