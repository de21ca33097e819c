#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one-line description of the operating system sent to the maker's servers:
// os-release's PRETTY_NAME (else NAME, else "Linux", its documented default), then
// " Build " and the kernel release, as in "Debian GNU/Linux 12 (bookworm) Build 6.1.0-28-amd64".
namespace obpublic {

std::u16string GetSystemInfoText();

// The same from the first of the os-release files that exists and the given kernel release
// (no " Build ..." when it is empty).
std::u16string SystemInfoText(const std::vector<std::string>& osReleasePaths, std::string_view kernelRelease);

// The value of one variable of os-release text (shell-style quoting and backslash escapes
// undone), or empty; the last assignment wins.
std::string OsReleaseValue(std::string_view text, std::string_view key);

} // namespace obpublic
