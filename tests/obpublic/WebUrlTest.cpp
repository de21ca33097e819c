#include "obpublic/WebUrl.h"

#include <gtest/gtest.h>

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

} // namespace
