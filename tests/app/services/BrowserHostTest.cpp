#include "app/services/BrowserHost.h"
#include "obpublic/WebUrl.h"
#include "tests/app/services/WebFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using obpublic::BrowserHost;
using obpublic::PageCommand;
using testing_support::Evaluate;
using testing_support::FakeServer;
using testing_support::PlainServer;
using testing_support::RealClick;
using testing_support::ScriptClick;
using testing_support::Spin;
using testing_support::SpinUntil;
using testing_support::View;
using testing_support::WaitForPage;

// A second server: pages of another origin.
FakeServer& OtherServer() {
    static FakeServer server(FakeServer::Kind::Plain);
    return server;
}

std::string HomePage(const std::string& base) {
    return base + "/orrenby_feedback/index.php?to=home";
}

class BrowserHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartServiceGtk()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(PlainServer().ok());
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 700, 500);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
    }
    void TearDown() override {
        host.reset();
        if (window) gtk_widget_destroy(window);
    }

    // A host for the pages of base's origin, shown and loading the page.
    void Open(const std::string& commandBase, const std::string& page) {
        host = std::make_unique<BrowserHost>(GTK_WINDOW(window),
                                             BrowserHost::Options{obpublic::UrlOrigin(commandBase), 1.0});
        ASSERT_TRUE(host->ok());
        host->onBeforeNavigate = [this](const std::string& url) {
            navigations.push_back(url);
            return false;
        };
        host->onCommand = [this](PageCommand command) { commands.push_back(command); };
        host->openExternal = [this](const std::string& url) { external.push_back(url); };
        gtk_widget_show_all(window);
        host->Navigate(page);
        ASSERT_TRUE(WaitForPage(View(host.get()), page.substr(page.find("/s/"))));
        ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(window); }));
        navigations.clear();
    }

    GtkWidget* window = nullptr;
    std::unique_ptr<BrowserHost> host;
    std::vector<PageCommand> commands;
    std::vector<std::string> navigations;
    std::vector<std::string> external;
};

// The three command links arrive as commands, in any letter case and through an element
// inside the link; the links never run as script and nothing navigates. Other script links
// still run.
TEST_F(BrowserHostTest, CommandLinksArriveAsCommands) {
    const std::string base = PlainServer().Base("page:support.html~commands");
    Open(base, HomePage(base));
    ScriptClick(View(host.get()), "shot");
    ScriptClick(View(host.get()), "image");
    ScriptClick(View(host.get()), "fileLabel");
    ASSERT_TRUE(SpinUntil([&] { return commands.size() == 3; }));
    EXPECT_EQ(commands, (std::vector<PageCommand>{PageCommand::Screenshot, PageCommand::AddImage,
                                                  PageCommand::AddFile}));
    EXPECT_EQ(Evaluate(View(host.get()), "window.ran"), "0");
    ScriptClick(View(host.get()), "other");
    EXPECT_EQ(Evaluate(View(host.get()), "window.ran"), "100");

    // As the user clicks it.
    ASSERT_TRUE(RealClick(View(host.get()), "shot"));
    ASSERT_TRUE(SpinUntil([&] { return commands.size() == 4; }));
    EXPECT_EQ(commands.back(), PageCommand::Screenshot);
    Spin(100);
    EXPECT_EQ(commands.size(), 4u);
    EXPECT_EQ(Evaluate(View(host.get()), "window.ran"), "100");
    EXPECT_TRUE(navigations.empty());
    EXPECT_NE(std::string(webkit_web_view_get_uri(View(host.get()))).find("to=home"), std::string::npos);
}

// Pages of another origin and frames cannot give commands, not even by posting to the
// program's channel directly.
TEST_F(BrowserHostTest, CommandsOnlyFromTheTopFrameOfTheFeedbackOrigin) {
    ASSERT_TRUE(OtherServer().ok());
    const std::string feedback = PlainServer().Base("page:frame.html~frames");
    Open(feedback, HomePage(feedback));
    ASSERT_TRUE(SpinUntil([&] {
        return Evaluate(View(host.get()), "document.getElementById('inner').contentDocument.readyState") ==
               "complete";
    }));
    Evaluate(View(host.get()),
             "document.getElementById('inner').contentDocument.getElementById('shot').click(); 1");
    Spin(300);
    EXPECT_TRUE(commands.empty());

    const std::string elsewhere = OtherServer().Base("page:support.html~elsewhere");
    host->Navigate(HomePage(elsewhere));
    ASSERT_TRUE(WaitForPage(View(host.get()), "elsewhere"));
    ScriptClick(View(host.get()), "shot");
    ASSERT_TRUE(RealClick(View(host.get()), "image"));
    // Straight to the channel, from the world it lives in.
    webkit_web_view_evaluate_javascript(
        View(host.get()),
        "window.webkit.messageHandlers.hopvaneCommand.postMessage('javascript:screenshot;')", -1,
        "hopvane-commands", nullptr, nullptr, nullptr, nullptr);
    Spin(400);
    EXPECT_TRUE(commands.empty());
}

// A new-window link opens in the user's browser when it is http(s); the view stays put.
TEST_F(BrowserHostTest, NewWindowsGoToTheBrowserOnlyForWebAddresses) {
    const std::string base = PlainServer().Base("page:support.html~windows");
    Open(base, HomePage(base));
    ASSERT_TRUE(RealClick(View(host.get()), "blank"));
    ASSERT_TRUE(SpinUntil([&] { return !external.empty(); }));
    EXPECT_EQ(external, std::vector<std::string>{"https://example.invalid/help"});
    ASSERT_TRUE(RealClick(View(host.get()), "blankfile"));
    Spin(400);
    EXPECT_EQ(external.size(), 1u);
    EXPECT_EQ(std::string(webkit_web_view_get_uri(View(host.get()))), HomePage(base));
    // No context menu.
    gboolean handled = FALSE;
    WebKitContextMenu* menu = webkit_context_menu_new();
    g_signal_emit_by_name(View(host.get()), "context-menu", menu, nullptr, nullptr, &handled);
    g_object_unref(menu);
    EXPECT_TRUE(handled);
}

// Arguments reach the page exactly as given, whatever they hold.
TEST_F(BrowserHostTest, PageCallsPassTheirArgumentsAsData) {
    const std::string base = PlainServer().Base("page:support.html~calls");
    Open(base, HomePage(base));
    const std::u16string name = u"a\"b\\c</script>\nd'e`${x}\u00e9.png";
    host->CallPageFunction("uploadBegain(name, ext)", {{"name", name}, {"ext", u".png"}});
    std::string calls;
    ASSERT_TRUE(SpinUntil([&] {
        calls = Evaluate(View(host.get()), "JSON.stringify(window.calls)");
        return calls != "[]";
    }));
    const nlohmann::json parsed = nlohmann::json::parse(calls);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0][0], "begin");
    EXPECT_EQ(parsed[0][1], "a\"b\\c</script>\nd'e`${x}\xC3\xA9.png");
    EXPECT_EQ(parsed[0][2], ".png");
    EXPECT_EQ(Evaluate(View(host.get()), "window.ran"), "0");
}

// Every navigation is put to the host, and a cancelled one does not happen.
TEST_F(BrowserHostTest, NavigationsCanBeCancelled) {
    const std::string base = PlainServer().Base("page:support.html~cancel");
    Open(base, HomePage(base));
    host->onBeforeNavigate = [this](const std::string& url) {
        navigations.push_back(url);
        return url.find("to=question") != std::string::npos;
    };
    ASSERT_TRUE(RealClick(View(host.get()), "question"));
    ASSERT_TRUE(SpinUntil([&] { return !navigations.empty(); }));
    Spin(300);
    EXPECT_EQ(navigations, std::vector<std::string>{base + "/orrenby_feedback/index.php?to=question&id=7"});
    EXPECT_EQ(std::string(webkit_web_view_get_uri(View(host.get()))), HomePage(base));
    EXPECT_EQ(PlainServer().Log("page:support.html~cancel").size(), 1u);
}

// The window may go first: the host lets go of the view and nothing reaches it afterwards.
TEST_F(BrowserHostTest, WindowDestroyedBeforeTheHost) {
    const std::string base = PlainServer().Base("page:support.html~destroy");
    Open(base, HomePage(base));
    // A command on its way: the click is not waited for.
    webkit_web_view_evaluate_javascript(View(host.get()), "document.getElementById('shot').click()", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    gtk_widget_destroy(std::exchange(window, nullptr));
    EXPECT_FALSE(host->ok());
    host->Navigate(HomePage(base));
    host->CallPageFunction("uploadBegain(name, ext)", {{"name", u"x"}, {"ext", u""}});
    Spin(300);
    EXPECT_TRUE(commands.empty());
}

} // namespace
