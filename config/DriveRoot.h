#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A saved drive is a mount point. The normal form drops surrounding CR/LF, repeated '/'
// and a trailing '/' (but "/" stays "/"), so a saved text matches the volume's path.
// Case is kept: paths are case-sensitive.
std::u16string NormalizeDriveRoot(const std::u16string& root);

// Index of the first item whose normal form equals the normal form of path; -1 when the
// normalized path is empty or nothing matches.
int32_t IndexOfNormalizedPath(const std::vector<std::u16string>& list, const std::u16string& path);
