/*
 * Checks that the news fetch and the support service, each started against the local test server
 * named in HOPVANE_SERVICES, report their results through a real main window's message hook. Each
 * start call runs inside its own environment guard. With the variable set empty, both start calls
 * return null.
 */
#include "app/services/ServiceStart.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RenderDevice.h"
#include "tests/app/services/WebFixture.h"
#include "tests/support/EnvGuard.h"

#include <gtest/gtest.h>

namespace {

using testing_support::PlainServer;
using testing_support::SpinUntil;

// The services report to the main window through its message hook, on the UI thread: the
// news as a send the worker waits for, the unread count as a post.
TEST(ServiceStart, ResultsArriveAsTheMainWindowsMessages) {
    if (!testing_support::StartServiceGtk()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(PlainServer().ok());
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    testing_support::RecordingDelegate delegate;
    duic::Win32Window window(device.get(), &delegate);
    ASSERT_TRUE(window.Create(u"main", 200, 100, true));
    std::vector<obpublic::NewsInfo> news;
    int unread = -1;
    window.SetMessageHook([&](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message == obpublic::WM_NEWS_READY) {
            // wParam carries the fetcher itself, so the hook parses the news while that object
            // still lives.
            auto* fetcher = reinterpret_cast<obpublic::GetNews*>(wParam);
            news = fetcher->Parse();
            return true;
        }
        if (message == obpublic::WM_UNREAD_COUNT) {
            unread = static_cast<int>(wParam);
            return true;
        }
        return false;
    });

    std::unique_ptr<obpublic::GetNews> fetcher;
    {
        // The guard restores the variable when the block closes, so the start call that reads it
        // must run inside.
        testing_support::EnvGuard services{
            {"HOPVANE_SERVICES", PlainServer().Base("ok:news.json~start").c_str()}};
        fetcher = obpublic::StartNewsFetch(window.id(), 9);
    }
    ASSERT_TRUE(fetcher);
    ASSERT_TRUE(SpinUntil([&] { return !news.empty(); }));
    EXPECT_EQ(news.size(), 1u); // id 9 was seen already
    EXPECT_EQ(news[0].id, 10);
    fetcher.reset();

    std::shared_ptr<obpublic::ZuvoSupport> support;
    {
        testing_support::EnvGuard services{
            {"HOPVANE_SERVICES", PlainServer().Base("ok:unread_mixed.json~start").c_str()}};
        support = obpublic::StartSupportService(window.id());
    }
    ASSERT_TRUE(support);
    // unread starts at -1 so that any posted count, zero included, ends the wait.
    ASSERT_TRUE(SpinUntil([&] { return unread >= 0; }));
    EXPECT_EQ(unread, 2);
    EXPECT_EQ(support->identity().productId, 13);
    EXPECT_EQ(support->identity().guid.size(), 38u);
    EXPECT_EQ(support->UnreadIds(), (std::vector<int32_t>{17, 5}));

    testing_support::EnvGuard off{{"HOPVANE_SERVICES", ""}};
    EXPECT_EQ(obpublic::StartNewsFetch(window.id(), 0), nullptr);
    EXPECT_EQ(obpublic::StartSupportService(window.id()), nullptr);
}

} // namespace
