#include "app/services/NewsWindow.h"
#include "platform/Utf.h"
#include "tests/app/services/WebFixture.h"

#include <gtest/gtest.h>

namespace {

using obpublic::NewsWindow;
using testing_support::PlainServer;
using testing_support::Spin;
using testing_support::SpinUntil;
using testing_support::View;
using testing_support::WaitForPage;

class NewsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartServiceGtk()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(PlainServer().ok());
        owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(owner), 900, 600);
        gtk_widget_show(owner);
    }
    void TearDown() override {
        if (owner) gtk_widget_destroy(owner);
    }

    GtkWidget* owner = nullptr;
};

// The item's page in its window: the default size at scale 1, a size of the server's
// within the work area, and the page's new-window links in the browser.
TEST_F(NewsWindowTest, ShowsTheItemsPageSized) {
    const std::string url = PlainServer().Base("page:news.html~news") + "/news/9";
    NewsWindow news(GTK_WINDOW(owner), u"Neu", Utf8ToWide(url), 0, 0);
    std::vector<std::string> external;
    news.openExternal = [&](const std::string& link) { external.push_back(link); };
    ASSERT_TRUE(news.Show());
    ASSERT_TRUE(WaitForPage(View(news.host()), "/news/9"));
    EXPECT_EQ(std::string(gtk_window_get_title(news.window())), "Neu");
    EXPECT_TRUE(gtk_window_get_modal(news.window()));
    EXPECT_EQ(gtk_window_get_transient_for(news.window()), GTK_WINDOW(owner));
    int width = 0, height = 0;
    gtk_window_get_default_size(news.window(), &width, &height);
    EXPECT_EQ(width, 490);
    EXPECT_EQ(height, 240);
    ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(news.window())); }));
    testing_support::Evaluate(View(news.host()), "document.querySelector('a').id = 'more'; 1");
    ASSERT_TRUE(testing_support::RealClick(View(news.host()), "more"));
    ASSERT_TRUE(SpinUntil([&] { return !external.empty(); }));
    EXPECT_EQ(external, std::vector<std::string>{"https://example.invalid/news/9"});
    news.Close();
    EXPECT_TRUE(news.closed());
}

TEST_F(NewsWindowTest, ServerSizeKeptWithinTheWorkArea) {
    const std::string url = PlainServer().Base("page:news.html~huge") + "/news/10";
    NewsWindow news(GTK_WINDOW(owner), u"", Utf8ToWide(url), 100000, 300);
    ASSERT_TRUE(news.Show());
    int width = 0, height = 0;
    gtk_window_get_default_size(news.window(), &width, &height);
    EXPECT_EQ(width, 1920); // the test display's width
    EXPECT_EQ(height, 300);
}

// A news address that is not http(s) shows nothing and reaches nobody.
TEST_F(NewsWindowTest, RefusesAddressesThatAreNotWeb) {
    for (const char16_t* url : {u"file:///etc/passwd", u"javascript:alert(1)", u"steam://run/1", u""}) {
        NewsWindow news(GTK_WINDOW(owner), u"x", url, 0, 0);
        EXPECT_FALSE(news.Show());
        EXPECT_TRUE(news.closed());
    }
}

// The window goes with its owner, which is how the program's quit reaches a news window
// that is open: ShowNewsDialog returns.
TEST_F(NewsWindowTest, DialogEndsWhenTheOwnerGoes) {
    g_timeout_add(
        500,
        +[](gpointer data) {
            gtk_widget_destroy(static_cast<GtkWidget*>(data));
            return G_SOURCE_REMOVE;
        },
        owner);
    const std::string url = PlainServer().Base("page:news.html~modal") + "/news/11";
    obpublic::ShowNewsDialog(GTK_WINDOW(owner), u"t", Utf8ToWide(url), 0, 0, 0x00FF00);
    owner = nullptr;
    SUCCEED();
}

} // namespace
