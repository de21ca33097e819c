#include "platform/WebUrl.h"

#include "platform/CurlLibrary.h"

#include <memory>

namespace platform {
namespace {

// Only made once libcurl is loaded.
struct UrlFree {
    void operator()(CURLU* url) const { Curl()->url_cleanup(url); }
    void operator()(char* text) const { Curl()->free(text); }
};

std::string Part(const CurlApi& curl, CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl.url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
    const std::unique_ptr<char, UrlFree> owner(text);
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port; // empty: the scheme's default
};

// Without libcurl no address can be read (the loader has said why in the log).
bool ReadOrigin(std::string_view text, Origin& out) {
    // libcurl takes a C string: after a NUL it would read only the text before it.
    if (HasControlCharacter(text)) return false;
    const CurlApi* curl = Curl();
    if (!curl) return false;
    const std::unique_ptr<CURLU, UrlFree> url(curl->url());
    if (!url || curl->url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
        return false;
    out.scheme = Lower(Part(*curl, url.get(), CURLUPART_SCHEME));
    if (out.scheme != "http" && out.scheme != "https") return false;
    out.host = Lower(Part(*curl, url.get(), CURLUPART_HOST));
    if (out.host.empty()) return false;
    out.port = Part(*curl, url.get(), CURLUPART_PORT);
    if ((out.scheme == "http" && out.port == "80") || (out.scheme == "https" && out.port == "443"))
        out.port.clear();
    return true;
}

} // namespace

bool HasControlCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < ' ' || c == 0x7F) return true;
        // U+0080 to U+009F in UTF-8 (C2 80 to C2 9F), controls as much as those below.
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

bool IsWebUrl(std::string_view url) {
    Origin origin;
    return ReadOrigin(url, origin);
}

std::string UrlOrigin(std::string_view url) {
    Origin origin;
    if (!ReadOrigin(url, origin)) return {};
    return origin.scheme + "://" + origin.host + (origin.port.empty() ? "" : ":" + origin.port);
}

bool SameOrigin(std::string_view a, std::string_view b) {
    const std::string first = UrlOrigin(a);
    return !first.empty() && first == UrlOrigin(b);
}

} // namespace platform
