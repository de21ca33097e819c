#include "app/UpdateChecks.h"
#include "obpublic/Hooks.h"
#include "tests/support/SpinUntil.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Server replies that come only when the test lets them.
class HeldReplies {
public:
    explicit HeldReplies(std::u16string reply) : m_reply(std::move(reply)) {
        obpublic::SetFetchHook([this](const std::u16string&) {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_released; });
            return m_reply;
        });
    }
    ~HeldReplies() {
        Release();
        obpublic::SetFetchHook({});
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    std::u16string m_reply;
};

using testing_support::SpinUntil;

struct Reply {
    UpdateReply reply;
    std::u16string url;
    bool onUiThread;
};

TEST(UpdateChecks, OneCheckAtATimeWithItsReplyOnTheUiThread) {
    HeldReplies server(u"{\"stopped\":0,\"build\":7,\"url\":\"https://example.invalid/d\"}");
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<Reply> replies;
    UpdateChecks checks(3, u"http://127.0.0.1:9/update", [&](UpdateReply reply, const std::u16string& url) {
        replies.push_back({reply, url, std::this_thread::get_id() == ui});
    });
    ASSERT_TRUE(checks.Start(true));
    EXPECT_TRUE(checks.running());
    // A second check, manual or not, starts nothing while the first runs.
    EXPECT_FALSE(checks.Start(true));
    EXPECT_FALSE(checks.Start(false));
    server.Release();
    ASSERT_TRUE(SpinUntil([&] { return !replies.empty() && !checks.running(); }));
    ASSERT_EQ(replies.size(), 1u);
    // Build 7 is newer than 3.
    EXPECT_EQ(replies[0].reply, UpdateReply::Available);
    EXPECT_EQ(replies[0].url, u"https://example.invalid/d");
    EXPECT_TRUE(replies[0].onUiThread);

    // Once it has ended the next one runs.
    ASSERT_TRUE(checks.Start(false));
    ASSERT_TRUE(SpinUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies[1].reply, UpdateReply::Available);
}

// Whether a check is manual decides what a reply without news shows.
TEST(UpdateChecks, AManualCheckSaysWhatItFound) {
    HeldReplies server(u"{\"stopped\":0,\"build\":3,\"url\":\"https://example.invalid/d\"}");
    server.Release();
    std::vector<UpdateReply> replies;
    UpdateChecks checks(3, u"http://127.0.0.1:9/update",
                        [&](UpdateReply reply, const std::u16string&) { replies.push_back(reply); });
    ASSERT_TRUE(checks.Start(true));
    ASSERT_TRUE(SpinUntil([&] { return replies.size() == 1 && !checks.running(); }));
    ASSERT_TRUE(checks.Start(false));
    ASSERT_TRUE(SpinUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies, (std::vector<UpdateReply>{UpdateReply::Latest, UpdateReply::Silent}));
}

TEST(UpdateChecks, AReplyAfterTheHolderWentIsDropped) {
    HeldReplies server(u"{\"stopped\":0,\"build\":7,\"url\":\"https://example.invalid/d\"}");
    int replies = 0;
    {
        UpdateChecks checks(3, u"http://127.0.0.1:9/update",
                            [&](UpdateReply, const std::u16string&) { ++replies; });
        ASSERT_TRUE(checks.Start(false));
        server.Release();
        // The reply is queued (the check has ended) but has not run when the holder goes.
        for (int i = 0; i < 20000 && checks.running(); ++i) g_usleep(1000);
        ASSERT_FALSE(checks.running());
    }
    SpinUntil([] { return false; }, 100); // the queued reply runs, or would
    EXPECT_EQ(replies, 0);
}

// A build without an update address can never check: a manual check says so rather than
// "try again later"; the automatic one stays silent.
TEST(UpdateChecks, AManualCheckWithTheServiceOffSaysItIsNotSetUp) {
    std::vector<Reply> replies;
    UpdateChecks checks(3, u"", [&](UpdateReply reply, const std::u16string& url) {
        replies.push_back({reply, url, true});
    });
    EXPECT_FALSE(checks.Start(false));
    EXPECT_FALSE(checks.Start(true));
    ASSERT_TRUE(SpinUntil([&] { return !replies.empty(); }));
    SpinUntil([] { return false; }, 50);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].reply, UpdateReply::NotSetUp);
    EXPECT_TRUE(replies[0].url.empty());
}

} // namespace
