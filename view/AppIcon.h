#pragma once

#include <string>

// The application icon as a file: the PNG of the given size in the hicolor tree beside the
// data root (a build tree) or installed next to it (<prefix>/share/icons). "" when neither
// exists.
std::string FindAppIconFile(int size);

// The icon name the desktop knows the program by.
inline constexpr const char* kAppIconName = "zuvo-hopvane";
