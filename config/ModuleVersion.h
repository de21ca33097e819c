#pragma once

#include <string>

// "v2.1.3" (short) or "2.1.3.456".
std::u16string FormatVersion(int major, int minor, int patch, int build, bool shortForm);
// The running program's version, compiled in from the build.
std::u16string GetModuleVersionString(bool shortForm);
