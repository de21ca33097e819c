#pragma once

#include <string>

namespace platform {

// Full path of the running program (/proc/self/exe), "" when unreadable.
std::string ExecutablePath();
// Its folder, without a trailing '/'.
std::string ExecutableDir();
// Where ui/ and Languages/ live: the program's folder when it holds ui/, else
// <folder>/../share/zuvo-hopvane.
std::string DataRoot();

} // namespace platform
