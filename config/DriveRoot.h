#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A saved drive is a mount point. The normal form drops leading CR/LF, repeated '/' and
// any trailing run of CR, LF and '/' (but "/" stays "/"), so a saved text matches the
// volume's path; normalising it again changes nothing. Blanks and case are kept: they
// are part of a path.
std::u16string NormalizeDriveRoot(const std::u16string& root);

// Index of the first item whose normal form equals the normal form of path; -1 when the
// normalized path is empty or nothing matches.
int32_t IndexOfNormalizedPath(const std::vector<std::u16string>& list, const std::u16string& path);
