#pragma once

#include <string>
#include <string_view>

// Reading a web address (libcurl's URL parser): what the program may do with a URL that came
// from a server or a page: only http and https are shown in a window of ours or handed to the
// desktop's browser, so a file: URL or a custom scheme never reaches a handler. Here, below
// the services and the toolkit, because both the services and the desktop shell's open rule
// (duic/core/UriPolicy.h) read addresses this one way.
namespace platform {

// A byte below 0x20 (NUL included), 0x7F, or U+0080 to U+009F in UTF-8: no address that
// is read holds one.
bool HasControlCharacter(std::string_view text);

// An absolute http or https URL with a host, and no control character.
bool IsWebUrl(std::string_view url);

// "scheme://host[:port]" as a page's location.origin gives it: scheme and host in lower
// case, the port only when it is not the scheme's default. Empty for a URL that is not
// http(s) or cannot be read.
std::string UrlOrigin(std::string_view url);

// Both URLs are http(s) and share scheme, host and port.
bool SameOrigin(std::string_view a, std::string_view b);

} // namespace platform
