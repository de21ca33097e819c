/*
 * Checks both halves of an update reply: DecideUpdateReply turns the manual flag, the own build,
 * the server's address and its build into an UpdateReply, and PresentUpdateReply turns that reply
 * into message boxes and an opened address. FakeUser's Prompt hands out one callback that records
 * and answers each box and one that records each address to open, so the test reads back what the
 * user would have seen.
 */
#include "app/UpdateChecks.h"
#include "tests/view/English.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The running build; the cases ask about builds one below it, equal to it and one above it.
constexpr int32_t kOwn = 100;

TEST(UpdateReply, Decisions) {
    struct Case {
        bool manual;
        std::u16string url;
        int32_t build;
        UpdateReply reply;
    };
    const std::u16string web = u"https://example.org/download";
    // From the table: with no usable address, a manual check gives Failed and an automatic one
    // Silent, even for build 200. With a valid address, a build not above kOwn gives Latest when
    // manual and Silent when not, and kOwn + 1 gives Available either way.
    const Case cases[] = {
        {true, u"", 0, UpdateReply::Failed},
        {false, u"", 0, UpdateReply::Silent},
        {true, u"", 200, UpdateReply::Failed},
        {true, web, kOwn, UpdateReply::Latest},
        {false, web, kOwn, UpdateReply::Silent},
        {true, web, kOwn - 1, UpdateReply::Latest},
        {true, web, kOwn + 1, UpdateReply::Available},
        {false, web, kOwn + 1, UpdateReply::Available},
        {true, u"http://example.org/x", kOwn + 1, UpdateReply::Available},
        // An address that would not be opened counts as none.
        {true, u"file:///etc/passwd", kOwn + 1, UpdateReply::Failed},
        {false, u"javascript:alert(1)", kOwn + 1, UpdateReply::Silent},
        {true, u"/usr/bin/xterm", kOwn + 1, UpdateReply::Failed},
        {true, u"https://example.org/a b", kOwn + 1, UpdateReply::Failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideUpdateReply(c.manual, kOwn, c.url, c.build), c.reply)
            << c.manual << " " << std::string(c.url.begin(), c.url.end()) << " " << c.build;
    }
}

// The user answers every question with answerYes; boxes and opened addresses are recorded.
struct FakeUser {
    bool answerYes = true;
    std::vector<std::u16string> boxes;
    std::vector<std::string> opened;
    UpdatePrompt Prompt() {
        return {[this](BoxKind kind, const std::u16string& caption, const std::u16string& text) {
                    // Each box is kept as caption|text|digit, where the digit is u'0' plus the
                    // BoxKind value, so a kind of 2 ends the string in '2'.
                    boxes.push_back(caption + u"|" + text + u"|" + char16_t(u'0' + int(kind)));
                    return answerYes;
                },
                [this](const std::string& url) { opened.push_back(url); }};
    }
};

TEST(UpdateReply, WhatTheUserIsShown) {
    // The expected texts are the English ones, so the language is set first.
    UseEnglish();
    const std::u16string caption = u"Check for updates";
    {
        FakeUser user;
        PresentUpdateReply(UpdateReply::Available, u"https://example.org/dl", user.Prompt());
        EXPECT_EQ(user.boxes,
                  std::vector<std::u16string>{caption + u"|A new version is available. Download it now?|2"});
        EXPECT_EQ(user.opened, std::vector<std::string>{"https://example.org/dl"});
    }
    {
        FakeUser user;
        user.answerYes = false;
        PresentUpdateReply(UpdateReply::Available, u"https://example.org/dl", user.Prompt());
        EXPECT_EQ(user.boxes.size(), 1u);
        EXPECT_TRUE(user.opened.empty());
    }
    {
        // Never opened, whatever led here.
        FakeUser user;
        PresentUpdateReply(UpdateReply::Available, u"file:///home/u/evil.desktop", user.Prompt());
        EXPECT_TRUE(user.opened.empty());
    }
    {
        FakeUser user;
        PresentUpdateReply(UpdateReply::Failed, u"", user.Prompt());
        PresentUpdateReply(UpdateReply::Latest, u"https://example.org", user.Prompt());
        // Silent shows no box, so these four calls leave only three entries.
        PresentUpdateReply(UpdateReply::Silent, u"https://example.org", user.Prompt());
        PresentUpdateReply(UpdateReply::NotSetUp, u"", user.Prompt());
        EXPECT_EQ(user.boxes, (std::vector<std::u16string>{
                                  caption + u"|Could not check for updates. Please try again later.|1",
                                  caption + u"|You are using the latest version.|0",
                                  caption + u"|Update checks are not set up in this build.|0"}));
        EXPECT_TRUE(user.opened.empty());
    }
}

} // namespace
