#include "obpublic/WebUrl.h"
#include "obpublic/HttpClient.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(WebUrl, OnlyHttpAndHttpsPass) {
    struct Case {
        const char* url;
        bool web;
        const char* origin;
    };
    const Case cases[] = {
        {"https://example.invalid/a?b=c", true, "https://example.invalid"},
        {"HTTP://Example.INVALID:80/x", true, "http://example.invalid"},
        {"https://example.invalid:443/", true, "https://example.invalid"},
        {"http://127.0.0.1:8080/s/x", true, "http://127.0.0.1:8080"},
        {"http://[::1]:9/", true, "http://[::1]:9"},
        {"file:///etc/passwd", false, ""},
        {"javascript:alert(1)", false, ""},
        {"mailto:a@example.invalid", false, ""},
        {"ftp://example.invalid/", false, ""},
        {"steam://run/1", false, ""},
        {"example.invalid/path", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(obpublic::IsWebUrl(c.url), c.web) << c.url;
        EXPECT_EQ(obpublic::UrlOrigin(c.url), c.origin) << c.url;
    }
    EXPECT_TRUE(obpublic::SameOrigin("http://127.0.0.1:5/a", "http://127.0.0.1:5/b?c"));
    EXPECT_FALSE(obpublic::SameOrigin("http://127.0.0.1:5/a", "http://127.0.0.1:6/a"));
    EXPECT_FALSE(obpublic::SameOrigin("http://127.0.0.1:5/a", "https://127.0.0.1:5/a"));
    EXPECT_FALSE(obpublic::SameOrigin("file:///a", "file:///a"));
}

// libcurl reads a C string: the text before a NUL is an address of its own, so every check
// must see the whole text. Each address here is refused, whatever the text before the
// control character would be on its own.
TEST(WebUrl, ControlCharactersAreRefusedByEveryCheck) {
    using namespace std::string_view_literals;
    const std::string_view cases[] = {
        "http\0s://example.invalid/"sv,              // NUL in the scheme
        "https://example.invalid\0.evil.invalid/"sv, // in the host
        "https://example.invalid\0@evil.invalid/"sv,
        "http://127.0.0.1\0.evil.invalid/"sv,
        "https://example.invalid/a\0b"sv, // in the path
        "https://example.invalid/\0"sv,
        "https://example.invalid/?q=\0"sv,
        "https://example.invalid/\x01"sv, // other control characters
        "https://example.invalid/\x1f"sv,
        "https://example.invalid/a\tb"sv,
        "https://example.invalid/\r"sv,
        "https://example.invalid\n/"sv,
        "https://example.invalid/\x7f"sv,
        "https://example.invalid/\xc2\x85"sv, // U+0085, U+0080 and U+009F: controls too
        "https://example.invalid\xc2\x80.evil.invalid/"sv,
        "https://example.invalid/?q=\xc2\x9f"sv,
    };
    for (const std::string_view url : cases) {
        const std::string shown(url.substr(0, url.find_first_of("\0\x01\x1f\t\r\n\x7f\xc2"sv)));
        EXPECT_FALSE(obpublic::IsWebUrl(url)) << shown;
        EXPECT_EQ(obpublic::UrlOrigin(url), "") << shown;
        EXPECT_FALSE(obpublic::SameOrigin(url, "https://example.invalid/")) << shown;
        EXPECT_FALSE(obpublic::SameOrigin("https://example.invalid/", url)) << shown;
        EXPECT_FALSE(obpublic::IsAllowedUrl(url)) << shown;
    }
    // Characters next to them, and bytes of theirs inside other characters, are no controls.
    for (const std::string_view text : {"~"sv, "\xc2\xa0"sv, "\xc3\xa9"sv, "\xe2\x82\xac"sv, "\xc2"sv})
        EXPECT_FALSE(
            platform::HasControlCharacter(std::string("https://example.invalid/") + std::string(text)))
            << text;
}

} // namespace
