/*
 * Checks the small helpers by table: how ParseDate packs a date, random lowercase names, the
 * temporary folder from TMPDIR, form encoding, and service addresses built from a base and path or
 * taken from HOPVANE_SERVICES.
 */
#include "obpublic/Helpers.h"
#include "obpublic/Endpoints.h"
#include "obpublic/FormBody.h"
#include "tests/support/EnvGuard.h"

#include <gtest/gtest.h>

namespace {

using testing_support::EnvGuard;

TEST(Helpers, ParseDate) {
    struct Case {
        std::u16string text;
        int32_t expected;
    };
    // The result is year*10000 + month*100 + day, with no range check on month or day, so "1--1-1"
    // gives 10000 - 100 + 1 = 9901. Each of these gives 0: a year that is not positive, a missing
    // part, anything but '-' right after the year, or a value past int32 (2147490101 for year
    // 214749).
    const Case cases[] = {
        {u"2024-05-06", 20240506},
        {u"2024-5-6", 20240506},
        {u" 2024- 05-06x", 20240506},
        {u"2024-13-45", 20241345},
        {u"0-1-1", 0},
        {u"-2024-01-01", 0},
        {u"2024/05/06", 0},
        {u"2024-05", 0},
        {u"", 0},
        {u"2024 -05-06", 0},
        {u"214748-01-01", 2147480101},
        {u"214749-01-01", 0},
        {u"300000-01-01", 0},
        {u"99999999999-1-1", 0},
        {u"2024-99999999999-1", 0},
        {u"1--1-1", 9901},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(obpublic::ParseDate(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(Helpers, RandomLowercaseName) {
    EXPECT_EQ(obpublic::RandomLowercaseName(0), u"");
    EXPECT_EQ(obpublic::RandomLowercaseName(-1), u"");
    const std::u16string a = obpublic::RandomLowercaseName(8);
    const std::u16string b = obpublic::RandomLowercaseName(8);
    ASSERT_EQ(a.size(), 8u);
    for (const char16_t c : a) EXPECT_TRUE(c >= u'a' && c <= u'z');
    EXPECT_NE(a, b); // 26^8 names: a repeat means the generator is not random
}

TEST(Helpers, TempFolderEndsWithASlash) {
    // Only an absolute TMPDIR is used, with a slash appended; a relative one, or none, falls back
    // to /tmp/.
    EnvGuard env{{"TMPDIR", "/var/tmp/x"}};
    EXPECT_EQ(obpublic::GetTempFolder(), u"/var/tmp/x/");
    env.Set("TMPDIR", "relative");
    EXPECT_EQ(obpublic::GetTempFolder(), u"/tmp/");
    env.Set("TMPDIR", nullptr);
    EXPECT_EQ(obpublic::GetTempFolder(), u"/tmp/");
}

TEST(FormBody, ValuesCannotAddFields) {
    EXPECT_EQ(obpublic::FormEncode("1.2.3.4"), "1.2.3.4");
    // Everything but letters, digits and '.' becomes upper-case %XX, including '&', '=', space and
    // each UTF-8 byte, so a value cannot start a new field.
    EXPECT_EQ(obpublic::FormEncode("{0}"), "%7B0%7D");
    EXPECT_EQ(obpublic::FormEncode("x&first=0"), "x%26first%3D0");
    EXPECT_EQ(obpublic::FormEncode("a b+c\n\xC3\xA9"), "a%20b%2Bc%0A%C3%A9");
    EXPECT_EQ(obpublic::FormBody().Add("a", "1").Add("b c", "&").text(), "a=1&b%20c=%26");
}

TEST(Endpoints, ServiceUrlAndTheEnvironment) {
    EXPECT_EQ(obpublic::ServiceUrl("https://h.example.invalid/base/", "/p.php?x=1"),
              "https://h.example.invalid/base/p.php?x=1");
    EXPECT_EQ(obpublic::ServiceUrl("https://h.example.invalid", "p.php"), "https://h.example.invalid/p.php");
    EXPECT_EQ(obpublic::ServiceUrl("", "/p.php"), ""); // off

    // A HOPVANE_SERVICES base replaces all four addresses, with its trailing slash dropped; set
    // but empty, it turns every service off.
    EnvGuard env{{"HOPVANE_SERVICES", "http://127.0.0.1:9/s/ok:x/"}};
    const obpublic::ServiceEndpoints all = obpublic::GetServiceEndpoints();
    for (const std::string* base : {&all.update, &all.news, &all.feedback, &all.install})
        EXPECT_EQ(*base, "http://127.0.0.1:9/s/ok:x");
    env.Set("HOPVANE_SERVICES", "");
    const obpublic::ServiceEndpoints off = obpublic::GetServiceEndpoints();
    EXPECT_TRUE(off.update.empty() && off.news.empty() && off.feedback.empty() && off.install.empty());
}

} // namespace
