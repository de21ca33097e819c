/*
 * Checks an address against a bit set of allowed kinds. Spaces and control characters are refused
 * first; after that, any enabled kind whose test matches accepts the address. Web pages are judged
 * by platform::IsWebUrl, and the other three kinds by lower-case prefix checks here.
 */
#include "duic/core/UriPolicy.h"

#include "platform/WebUrl.h"

namespace duic {
namespace {

bool HasSpaceOrControl(std::string_view text) {
    return text.find(' ') != std::string_view::npos || platform::HasControlCharacter(text);
}

bool IsLocalFile(std::string_view address) {
    return address.starts_with("file:///");
}

bool IsHttpsLink(std::string_view address) {
    if (!address.starts_with("https://")) return false;
    const std::string_view rest = address.substr(8);
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    return !host.empty() && host.find('@') == std::string_view::npos;
}

bool IsMail(std::string_view address) {
    if (!address.starts_with("mailto:")) return false;
    const std::string_view mailbox = address.substr(7);
    const size_t at = mailbox.find('@');
    // Needs a nonempty part on both sides of the '@': "mailto:@x" and "mailto:a@" both fail.
    return at != std::string_view::npos && at > 0 && at + 1 < mailbox.size();
}

} // namespace

bool UriAllowed(std::string_view address, UriPolicy policy) {
    // Before any reader: a parser that takes C strings would see only the text up to a NUL.
    if (HasSpaceOrControl(address)) return false;
    return (Allows(policy, UriPolicy::WebPages) && platform::IsWebUrl(address)) ||
           (Allows(policy, UriPolicy::LocalFiles) && IsLocalFile(address)) ||
           (Allows(policy, UriPolicy::HttpsLinks) && IsHttpsLink(address)) ||
           (Allows(policy, UriPolicy::Mail) && IsMail(address));
}

} // namespace duic
