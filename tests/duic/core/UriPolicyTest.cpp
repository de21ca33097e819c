#include "duic/core/UriPolicy.h"
#include "duic/core/DesktopShell.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using duic::UriPolicy;

// The result list's files, the servers' and pages' web addresses, and the about page's links.
constexpr UriPolicy kFiles = UriPolicy::LocalFiles;
constexpr UriPolicy kWeb = UriPolicy::WebPages;
constexpr UriPolicy kLinks = UriPolicy::HttpsLinks | UriPolicy::Mail;

struct Case {
    const char* address;
    bool files;
    bool web;
    bool links;
};

TEST(UriPolicy, EachPolicyOpensOnlyTheKindsItNames) {
    const Case cases[] = {
        {"file:///home/u/doc%201.txt", true, false, false},
        {"file:///", true, false, false},
        {"file://host/share/x", false, false, false},
        {"FILE:///etc/passwd", false, false, false},
        {"file:///a b", false, false, false},
        {"file:///a\nb", false, false, false},
        {"/usr/bin/x", false, false, false},
        {"https://www.example.com/", false, true, true},
        {"https://example.com/help/x?a=1#b", false, true, true},
        {"https://h", false, true, true},
        {"http://www.example.com/", false, true, false},
        {"HTTPS://example.com/", false, true, false},
        {"HtTp://example.com/", false, true, false},
        {"https://user@host/", false, true, false},
        {"https://", false, false, false},
        // libcurl reads the first path segment as the host; links written by us never do this.
        {"https:///path", false, true, false},
        {"http://", false, false, false},
        {"https://a b/", false, false, false},
        {"https://host/\n", false, false, false},
        {"https://host/\x7f", false, false, false},
        {"https://host/\tx", false, false, false},
        {"javascript:alert(1)", false, false, false},
        {"JavaScript:alert(1)", false, false, false},
        {"ftp://example.com/", false, false, false},
        {"mailto:help@example.com", false, false, true},
        {"MAILTO:help@example.com", false, false, false},
        {"mailto:", false, false, false},
        {"mailto:nobody", false, false, false},
        {"mailto:@host", false, false, false},
        {"mailto:help@", false, false, false},
        {"mailto:a @b", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duic::UriAllowed(c.address, kFiles), c.files) << "files: " << c.address;
        EXPECT_EQ(duic::UriAllowed(c.address, kWeb), c.web) << "web: " << c.address;
        EXPECT_EQ(duic::UriAllowed(c.address, kLinks), c.links) << "links: " << c.address;
        // Kinds add up: a policy naming several allows what any of them allows.
        EXPECT_EQ(duic::UriAllowed(c.address, kFiles | kWeb | kLinks), c.files || c.web || c.links)
            << "all: " << c.address;
    }
}

// A NUL ends the address for a reader of C strings; no policy may look only at what comes
// before it, nor at the text around any other control character.
TEST(UriPolicy, ControlCharactersAreRefusedByEveryKind) {
    using namespace std::string_view_literals;
    const std::string_view cases[] = {
        "http\0s://www.example.com/"sv,              // NUL in the scheme
        "https://www.example.com\0.evil.example/"sv, // in the host
        "https://www.example.com\0@evil.example/"sv,
        "https://www.example.com/a\0b"sv, // in the path
        "https://www.example.com/\0"sv,
        "file:///tmp/a\0b"sv,
        "mailto:help@example.com\0"sv,
        "https://www.example.com/\x01"sv, // other control characters
        "https://www.example.com/\x1f"sv,
        "https://www.example.com/a\tb"sv,
        "https://www.example.com/\r"sv,
        "https://www.example.com/\x7f"sv,
        "https://www.example.com/\xc2\x85"sv, // U+0085, U+0080 and U+009F: controls too
        "file:///tmp/a\xc2\x80"sv,
        "mailto:help@example.com\xc2\x9f"sv,
    };
    for (const std::string_view address : cases)
        EXPECT_FALSE(duic::UriAllowed(address, kFiles | kWeb | kLinks))
            << std::string(address.substr(0, address.find('\0')));
}

// Asks for no launch context: a refused address never reaches the launcher.
class CountingShell : public duic::DesktopShell {
public:
    bool Confirm(std::u16string_view, std::u16string_view) override { return false; }
    void ShowError(std::u16string_view, std::u16string_view) override {}
    std::optional<std::string> ChooseFolder(std::u16string_view) override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile(const duic::SaveFileRequest&) override { return std::nullopt; }
    void SetClipboardFiles(const duic::ClipboardFileList&) override {}
    std::string StartupId() override { return {}; }
    GAppLaunchContext* CreateLaunchContext() override {
        ++contexts;
        return nullptr;
    }
    int contexts = 0;
};

TEST(UriPolicy, OpenUriRefusesWhatThePolicyDoesNotNameBeforeLaunching) {
    CountingShell shell;
    for (const auto& [address, policy] :
         std::initializer_list<std::pair<const char*, UriPolicy>>{{"javascript:alert(1)", kWeb | kLinks},
                                                                  {"file:///etc/passwd", kWeb | kLinks},
                                                                  {"https://example.com/", kFiles},
                                                                  {"http://example.com/", kLinks},
                                                                  {"mailto:help@example.com", kWeb}}) {
        std::string error;
        EXPECT_FALSE(shell.OpenUri(address, policy, error)) << address;
        EXPECT_FALSE(error.empty()) << address;
    }
    EXPECT_EQ(shell.contexts, 0);
}

} // namespace
