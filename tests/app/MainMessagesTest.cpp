#include "app/MainMessages.h"
#include "config/Settings.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/render/RenderDevice.h"
#include "obpublic/Endpoints.h"
#include "obpublic/Hooks.h"
#include "obpublic/News.h"
#include "obpublic/Support.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"
#include "tests/view/English.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::SpinUntil;

obpublic::NewsInfo Item(int32_t id, std::u16string url, std::u16string title = u"News") {
    obpublic::NewsInfo item;
    item.id = id;
    item.url = std::move(url);
    item.title = std::move(title);
    return item;
}

// The view's two marks and the settings, with the buttons' windows recorded.
class MainMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { UseEnglish(); }

    MainMessages Make(bool withFeedback = false, MainMessages::Services services = {true, true}) {
        MainMessages::Actions a;
        a.showNews = [this](const obpublic::NewsInfo& item, const std::u16string& title) {
            shown.push_back(title + u" " + item.url);
        };
        a.showNoNews = [this] { shown.emplace_back(u"no news"); };
        if (withFeedback) a.showFeedback = [this] { shown.emplace_back(u"feedback"); };
        a.showNotSetUp = [this](const std::u16string& caption, const std::u16string& text) {
            shown.push_back(caption + u": " + text);
        };
        a.saveSettings = [this] { ++saves; };
        a.repaint = [this] { ++repaints; };
        return MainMessages(newsMark, unreadMark, settings, a, services);
    }

    bool newsMark = false;
    bool unreadMark = false;
    AppSettings settings;
    std::vector<std::u16string> shown;
    int saves = 0;
    int repaints = 0;
};

TEST_F(MainMessagesTest, UnreadRepliesMarkTheFeedbackButton) {
    MainMessages messages = Make();
    EXPECT_TRUE(messages.Handle(obpublic::WM_UNREAD_COUNT, 3));
    EXPECT_TRUE(unreadMark);
    EXPECT_TRUE(messages.Handle(obpublic::WM_UNREAD_COUNT, 5));
    EXPECT_EQ(repaints, 1); // already marked
    EXPECT_TRUE(messages.Handle(obpublic::WM_UNREAD_COUNT, 0));
    EXPECT_FALSE(unreadMark);
    EXPECT_EQ(repaints, 2);
    EXPECT_FALSE(messages.Handle(0x0D95, 1));

    // Without a support service the button does nothing; with one it opens the window and
    // the mark goes.
    messages.Handle(obpublic::WM_UNREAD_COUNT, 2);
    messages.OnFeedbackClicked();
    EXPECT_TRUE(unreadMark);
    EXPECT_TRUE(shown.empty());
    MainMessages withSupport = Make(true);
    withSupport.OnFeedbackClicked();
    EXPECT_FALSE(unreadMark);
    EXPECT_EQ(shown, std::vector<std::u16string>{u"feedback"});
}

TEST_F(MainMessagesTest, ANewsItemIsShownAgainButSeenOnce) {
    MainMessages messages = Make();
    settings.lastNewsId = 3;
    messages.TakeNews({Item(7, u"https://example.invalid/7"), Item(8, u"https://example.invalid/8")});
    EXPECT_TRUE(newsMark);
    EXPECT_EQ(messages.pending().id, 7);

    messages.OnNewsClicked();
    EXPECT_EQ(shown, std::vector<std::u16string>{u"News https://example.invalid/7"});
    EXPECT_FALSE(newsMark);
    EXPECT_EQ(settings.lastNewsId, 7);
    EXPECT_EQ(saves, 1);
    messages.OnNewsClicked();
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(saves, 1);

    // A title of its own, or "message".
    messages.TakeNews({Item(9, u"https://example.invalid/9", u"")});
    messages.OnNewsClicked();
    EXPECT_EQ(shown.back(), u"Messages https://example.invalid/9");

    // WM_NEWS_READY without a fetcher keeps the item.
    EXPECT_TRUE(messages.Handle(obpublic::WM_NEWS_READY, 0));
    EXPECT_EQ(messages.pending().id, 9);
}

TEST_F(MainMessagesTest, WithoutAUsableItemTheButtonSaysSoAndSavesNothing) {
    const std::vector<std::vector<obpublic::NewsInfo>> replies = {
        {}, {Item(-1, u"https://example.invalid/x")}, {Item(4, u"")}};
    for (const auto& reply : replies) {
        MainMessages messages = Make();
        newsMark = true;
        messages.TakeNews(reply);
        EXPECT_FALSE(newsMark);
        messages.OnNewsClicked();
        EXPECT_EQ(shown.back(), u"no news");
        EXPECT_EQ(saves, 0);
        EXPECT_EQ(settings.lastNewsId, 0);
    }
}

// In a build without a service's address its button says the service is not set up, not
// that there is nothing new, and does nothing else; the other service's button is its own.
TEST_F(MainMessagesTest, AButtonOfAServiceWithoutAnAddressSaysItIsNotSetUp) {
    const std::u16string noNews = Tr("message") + u": " + Tr("news_not_set_up");
    const std::u16string noFeedback = Tr("app_title") + u": " + Tr("feedback_not_set_up");
    const struct {
        bool news, feedback;
        std::vector<std::u16string> shown; // news, then feedback
    } cases[] = {
        {false, false, {noNews, noFeedback}},
        {false, true, {noNews, u"feedback"}},
        {true, false, {u"no news", noFeedback}},
    };
    for (const auto& c : cases) {
        shown.clear();
        MainMessages messages = Make(true, {c.news, c.feedback});
        messages.Handle(obpublic::WM_UNREAD_COUNT, 2);
        messages.OnNewsClicked();
        messages.OnFeedbackClicked();
        EXPECT_EQ(shown, c.shown) << c.news << c.feedback;
        EXPECT_EQ(unreadMark, !c.feedback);
        EXPECT_EQ(saves, 0);
        unreadMark = false;
    }
    EXPECT_NE(Tr("news_not_set_up"), u"news_not_set_up");
    EXPECT_NE(Tr("feedback_not_set_up"), u"feedback_not_set_up");
}

constexpr const char16_t* kNewsReply =
    u"{\"servertime\": \"2024-05-06 12:00:00\", \"news\": [{\"id\": 9, \"type\": 1, \"title\": \"Nine\","
    u" \"url\": \"https://example.invalid/9\", \"expired\": \"2099-01-01\"}]}";

// The news worker waits in its send until the main window has handled the news. When the
// program ends meanwhile (its loop is over, or the window has gone) the wait ends too, the
// news counts as not delivered, and the fetcher is joined at once.
TEST_F(MainMessagesTest, TheNewsWorkerStopsWaitingWhenTheUiGoes) {
    if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
    testing_support::EnvGuard env{{"HOPVANE_SERVICES", "http://127.0.0.1:9"}};
    obpublic::SetFetchHook([](const std::u16string&) { return std::u16string(kNewsReply); });
    auto device = duic::CreateCairoRenderDevice();
    testing_support::RecordingDelegate delegate;
    enum class End { Delivered, LoopEnded, WindowGone };
    for (const End end : {End::Delivered, End::LoopEnded, End::WindowGone}) {
        MainMessages messages = Make();
        auto main = std::make_unique<duic::Win32Window>(device.get(), &delegate);
        main->startHidden = true;
        ASSERT_TRUE(main->Create(u"main", 200, 100, true));
        main->SetMessageHook(
            [&](uint32_t message, uintptr_t wParam, intptr_t) { return messages.Handle(message, wParam); });
        // As the program's news fetch does (app/services/ServiceStart.cpp), with a mark for the
        // moment the worker starts to wait.
        std::atomic<bool> sending{false};
        const duic::WindowId id = main->id();
        std::unique_ptr<obpublic::GetNews> news = obpublic::MakeGetNews(
            [&sending, id](obpublic::GetNews* fetched) {
                sending = true;
                duic::SendToWindow(id, obpublic::WM_NEWS_READY, reinterpret_cast<uintptr_t>(fetched), 0);
            },
            obpublic::GetServiceEndpoints(), obpublic::kNewsProductId, u"", 0, 0);
        ASSERT_NE(news, nullptr);
        // The worker waits in its send: the UI thread does not take the message yet.
        while (!sending) g_usleep(1000);
        g_usleep(20000);
        if (end == End::Delivered) {
            ASSERT_TRUE(SpinUntil([&] { return messages.pending().id == 9; }));
            EXPECT_TRUE(newsMark);
        } else {
            if (end == End::LoopEnded)
                duic::FailPendingSends(); // what the end of the message loop does
            else
                main.reset();
            const auto start = std::chrono::steady_clock::now();
            news.reset(); // joins the worker
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            SpinUntil([] { return false; }, 50);
            EXPECT_EQ(messages.pending().id, -1);
            EXPECT_FALSE(newsMark);
        }
        newsMark = false;
    }
    obpublic::SetFetchHook({});
}

} // namespace
