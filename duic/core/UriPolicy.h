#pragma once

#include <string_view>

// What an address handed to the desktop may be. Each caller names the kinds it opens, so an
// address from a server, a page or a file name never reaches a handler it was not meant for
// (a "javascript:" or "file:" address through a link, a custom scheme through a reply).
namespace duic {

enum class UriPolicy : unsigned {
    // "file:///" and an absolute path: the result list's files and folders.
    LocalFiles = 1u << 0,
    // An absolute http or https address with a host, as platform::IsWebUrl reads it (scheme
    // in any case, a user part allowed): addresses from servers and pages.
    WebPages = 1u << 1,
    // "https://" in lower case and a host without a user part: links the program writes itself.
    HttpsLinks = 1u << 2,
    // "mailto:" in lower case, a local part, '@' and a domain.
    Mail = 1u << 3,
};

constexpr UriPolicy operator|(UriPolicy a, UriPolicy b) {
    return static_cast<UriPolicy>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool Allows(UriPolicy policy, UriPolicy kind) {
    return (static_cast<unsigned>(policy) & static_cast<unsigned>(kind)) != 0;
}

// True when the address is of one of the kinds the policy names. Spaces and control
// characters, NUL among them, are refused by every kind.
bool UriAllowed(std::string_view address, UriPolicy policy);

} // namespace duic
