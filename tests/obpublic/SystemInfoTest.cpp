/*
 * Tests how the system description is built from an os-release file. OsReleaseValue reads one key
 * with shell-style quoting. SystemInfoText reads only the first listed file that exists. It
 * prefers PRETTY_NAME to NAME, falls back to Linux, and appends " Build " and the kernel release
 * when one is given.
 */
#include "obpublic/SystemInfo.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempDir;

TEST(SystemInfo, OsReleaseValues) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Double quotes honour backslash escapes of a quote, backslash, $ and backtick, but keep \n as
    // two characters. Single quotes are literal. A bare value takes escaped spaces and stops at a
    // comment. The last matching line wins, and the key must match whole. Leading space and a CR
    // are dropped, and an unterminated quote runs to the end of the line.
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single $quoted \\ text'\n", "Single $quoted \\ text"},
        {"PRETTY_NAME=\"Escaped \\\"q\\\" \\\\ \\$HOME \\`x\\` \\n\"\n", "Escaped \"q\" \\ $HOME `x` \\n"},
        {"PRETTY_NAME=Bare\\ word # a comment\n", "Bare word"},
        {"# PRETTY_NAME=\"commented\"\nPRETTY_NAME=real\n", "real"},
        {"PRETTY_NAME=first\nPRETTY_NAME=second\n", "second"},
        {"PRETTY_NAME_EXTRA=no\nNAME=x\n", ""},
        {"  PRETTY_NAME=\"indented\"\r\n", "indented"},
        {"PRETTY_NAME=\"unterminated\n", "unterminated"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(obpublic::OsReleaseValue(c.text, "PRETTY_NAME"), c.expected) << c.text;
}

TEST(SystemInfo, TextFromTheFirstOsReleaseThatExists) {
    TempDir dir;
    const std::string pretty =
        dir.WriteFile("pretty", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian 12\"\n");
    const std::string nameOnly = dir.WriteFile("name", "NAME=Fedora\n");
    const std::string neither = dir.WriteFile("neither", "ID=arch\n");
    const std::string missing = dir / "missing";
    struct Case {
        std::vector<std::string> paths;
        std::string release;
        std::u16string expected;
    };
    const Case cases[] = {
        {{pretty}, "6.1.0-28-amd64", u"Debian 12 Build 6.1.0-28-amd64"},
        {{nameOnly}, "6.1", u"Fedora Build 6.1"},
        {{neither}, "6.1", u"Linux Build 6.1"},
        {{missing}, "6.1", u"Linux Build 6.1"},
        {{missing, nameOnly}, "6.1", u"Fedora Build 6.1"},
        {{neither, pretty}, "6.1", u"Linux Build 6.1"}, // the first file that exists is the only one read
        {{pretty}, "", u"Debian 12"},
    };
    for (const Case& c : cases) EXPECT_EQ(obpublic::SystemInfoText(c.paths, c.release), c.expected);
    // The real text depends on the machine running the tests, so only its Build part is checked.
    const std::u16string here = obpublic::GetSystemInfoText();
    EXPECT_NE(here.find(u" Build "), std::u16string::npos);
}

} // namespace
