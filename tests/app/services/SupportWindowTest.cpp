#include "app/services/SupportWindow.h"
#include "platform/Utf.h"
#include "tests/app/services/WebFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace {

using obpublic::AttachmentKind;
using obpublic::SupportWindow;
using obpublic::SupportWindowHooks;
using obpublic::ZuvoSupport;
using testing_support::Evaluate;
using testing_support::PlainServer;
using testing_support::RealClick;
using testing_support::Spin;
using testing_support::SpinUntil;
using testing_support::View;
using testing_support::WaitForPage;

constexpr const char16_t* kGuid = u"{6B29FC40-CA47-1067-B31D-00DD010662DA}";

class SupportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartServiceGtk()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(PlainServer().ok());
        owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(owner), 900, 600);
        gtk_widget_show(owner);
    }
    void TearDown() override {
        window.reset();
        if (owner) gtk_widget_destroy(owner);
    }

    // The service for the scenario's site, its unread fetch done.
    std::shared_ptr<ZuvoSupport> Support(const std::string& scenario) {
        obpublic::ServiceEndpoints endpoints;
        endpoints.feedback = PlainServer().Base(scenario);
        std::promise<void> fetched;
        auto support = ZuvoSupport::Create(
            endpoints, [&](int32_t) { fetched.set_value(); }, kGuid, 13, u"1.0.0.1", 0);
        EXPECT_EQ(fetched.get_future().wait_for(testing_support::kStateWait), std::future_status::ready);
        return support;
    }

    // Opens the window on the scenario's site and waits for the page holding part.
    void Open(const std::string& scenario, const std::string& part) {
        window = std::make_unique<SupportWindow>(Support(scenario), GTK_WINDOW(owner), u"Feedback", hooks);
        ASSERT_TRUE(window->Show());
        ASSERT_TRUE(WaitForPage(View(window->host()), part));
        ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->window())); }));
    }

    nlohmann::json PageCalls() {
        return nlohmann::json::parse(Evaluate(View(window->host()), "JSON.stringify(window.calls)"));
    }

    // Waits until the page was told that count uploads finished.
    bool WaitForDone(size_t count) {
        return SpinUntil([&] {
            size_t done = 0;
            for (const auto& call : PageCalls()) done += call[0] == "done";
            return done >= count;
        });
    }

    GtkWidget* owner = nullptr;
    SupportWindowHooks hooks;
    std::unique_ptr<SupportWindow> window;
};

// The start page follows the unread replies and goes out with the identity when it is a
// question page, so the page without it never reaches the server; a link's question page is
// loaded again with it.
TEST_F(SupportWindowTest, StartPageWithTheIdentity) {
    struct Case {
        std::string scenario, to;
        bool identity;
    };
    const Case cases[] = {
        {"page:support.html::unread_one.json", "question", true},
        {"page:support.html::unread_two.json", "my-feedback", true},
        {"page:support.html~none", "home", false},
    };
    for (const Case& c : cases) {
        Open(c.scenario, c.identity ? "guid=" : "to=home");
        std::vector<nlohmann::json> pages;
        for (const auto& entry : PlainServer().Log(c.scenario))
            if (entry["args"]["to"][0] != "fetch-unread-message") pages.push_back(entry);
        ASSERT_EQ(pages.size(), 1u) << c.scenario;
        const nlohmann::json& args = pages[0]["args"];
        EXPECT_EQ(args["to"][0], c.to) << c.scenario;
        if (c.to == "question") {
            EXPECT_EQ(args["id"][0], "42");
        }
        EXPECT_EQ(args.contains("guid"), c.identity) << c.scenario;
        if (c.identity) {
            EXPECT_EQ(args["guid"][0], WideToUtf8(kGuid));
            EXPECT_EQ(args["product_id"][0], "13");
            EXPECT_EQ(args["version"][0], "1.0.0.1");
            EXPECT_FALSE(args["system_info"][0].get<std::string>().empty());
            EXPECT_EQ(args["vip"][0], "0");
        }
        window.reset();
    }
    // A link to a question page gets the identity too.
    Open("page:support.html~link", "to=home");
    ASSERT_TRUE(RealClick(View(window->host()), "question"));
    ASSERT_TRUE(WaitForPage(View(window->host()), "guid="));
    EXPECT_NE(
        std::string(webkit_web_view_get_uri(View(window->host()))).find("to=question&id=7&guid=%7B6B29FC40"),
        std::string::npos);
    // And one with a fragment, which stays at the end.
    window.reset();
    Open("page:support.html~fragment", "to=home");
    ASSERT_TRUE(RealClick(View(window->host()), "reply"));
    nlohmann::json reply;
    ASSERT_TRUE(SpinUntil([&] {
        for (const auto& entry : PlainServer().Log("page:support.html~fragment"))
            if (entry["args"].contains("id") && entry["args"].contains("guid")) reply = entry;
        return !reply.is_null();
    }));
    EXPECT_EQ(reply["args"]["id"][0], "8");
    EXPECT_EQ(reply["args"]["guid"][0], WideToUtf8(kGuid)) << reply.dump();
    ASSERT_TRUE(WaitForPage(View(window->host()), "#reply"));
    EXPECT_NE(std::string(webkit_web_view_get_uri(View(window->host()))).find("&vip=0#reply"),
              std::string::npos);
}

// The upload's results are the user's file name and the server's reply: a page that moved
// to another site meanwhile is not told (and the call is logged as dropped).
TEST_F(SupportWindowTest, UploadResultsStayWithTheFeedbackPages) {
    ASSERT_TRUE(testing_support::OtherServer().ok());
    testing_support::TempDir dir("hopsupportmove");
    const std::string file = dir.WriteFile("secret-name.png", "bytes");
    hooks.pickFile = [&](GtkWindow*, AttachmentKind) -> std::optional<std::string> { return file; };
    const std::string scenario = "page:moving.html:gated~moving";
    Open(scenario, "to=home");
    WebKitWebView* view = View(window->host());
    const std::string elsewhere = testing_support::OtherServer().Base("page:support.html~elsewhere") +
                                  "/orrenby_feedback/index.php?to=home";
    Evaluate(view, "window.next = '" + elsewhere + "'; 1");
    LogCapture log;
    ASSERT_TRUE(RealClick(view, "image")); // the page moves on as the upload begins
    ASSERT_TRUE(WaitForPage(view, "elsewhere"));
    EXPECT_TRUE(window->uploading());
    PlainServer().Open(scenario);
    ASSERT_TRUE(SpinUntil([&] { return !window->uploading(); }));
    // Run after any call the window made, in the same page.
    EXPECT_EQ(Evaluate(view, "JSON.stringify(window.calls)"), "[]");
    EXPECT_EQ(log.Count("page call dropped"), 1);
}

// A frame's page is the frame's own: a frame on a question page, and its move to another
// one, are left as they are, without the identity, and the window stays on its page.
TEST_F(SupportWindowTest, AFramesQuestionPageStaysInTheFrame) {
    const std::string scenario = "page:question-frame.html~frame";
    Open(scenario, "to=home");
    WebKitWebView* view = View(window->host());
    ASSERT_TRUE(SpinUntil([&] {
        return Evaluate(view, "(function () { var d = document.getElementById('inner').contentDocument;"
                              " return d && d.readyState === 'complete' ? d.location.href : ''; })()")
                   .find("to=write-question") != std::string::npos;
    }));
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)),
              PlainServer().Base(scenario) + "/orrenby_feedback/index.php?to=home");
    std::vector<std::string> pages;
    for (const auto& entry : PlainServer().Log(scenario)) {
        const std::string to = entry["args"]["to"][0];
        if (to == "fetch-unread-message") continue;
        pages.push_back(
            to + (entry["args"].contains("id") ? "&id=" + entry["args"]["id"][0].get<std::string>() : ""));
        EXPECT_FALSE(entry["args"].contains("guid")) << entry.dump();
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"home", "question&id=9", "write-question"}));
}

// A form that posts to a question page is sent as it is, with what the user typed: loaded
// again with the identity it would be a GET without it.
TEST_F(SupportWindowTest, AFormPostToAQuestionPageKeepsItsBody) {
    const std::string scenario = "page:question-form.html:200~form";
    Open(scenario, "to=home");
    WebKitWebView* view = View(window->host());
    Evaluate(view, "document.getElementById('question').value = 'Why \\u00e9?';"
                   " document.getElementById('ask').click(); 1");
    ASSERT_TRUE(WaitForPage(view, "to=write-question"));
    std::vector<nlohmann::json> asked;
    for (const auto& entry : PlainServer().Log(scenario))
        if (entry["args"]["to"][0] == "write-question") asked.push_back(entry);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["method"], "POST");
    EXPECT_EQ(asked[0]["form"]["question"][0], "Why \xC3\xA9?");
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)),
              PlainServer().Base(scenario) + "/orrenby_feedback/index.php?to=write-question");
}

// A server that drops the identity in a redirect is asked once with it; then the page is
// shown as it came, where it was asked for ever before.
TEST_F(SupportWindowTest, AServerThatDropsTheIdentityIsAskedOnce) {
    const std::string scenario = "dropidentity:support.html~drop";
    Open(scenario, "to=home");
    WebKitWebView* view = View(window->host());
    ASSERT_TRUE(RealClick(view, "question"));
    const std::string question =
        PlainServer().Base(scenario) + "/orrenby_feedback/index.php?to=question&id=7";
    ASSERT_TRUE(SpinUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return !webkit_web_view_is_loading(view) && uri && uri == question &&
               Evaluate(view, "document.readyState") == "complete";
    }));
    int plain = 0, identified = 0;
    for (const auto& entry : PlainServer().Log(scenario)) {
        if (entry["args"]["to"][0] != "question") continue;
        ++(entry["args"].contains("guid") ? identified : plain);
    }
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(identified, 1);
}

// A server that sends each question page with the identity on to another question page
// without it is asked a few times; then the page is shown as it came, where the window
// reloaded for as long as it was open.
TEST_F(SupportWindowTest, AServerThatKeepsSendingTheIdentityOnIsAskedAFewTimes) {
    const std::string scenario = "nextquestion:support.html~onward";
    Open(scenario, "to=home");
    WebKitWebView* view = View(window->host());
    ASSERT_TRUE(RealClick(view, "question"));
    const size_t loads = obpublic::PageIdentity::kMaxIdentityLoads;
    const std::string shown = PlainServer().Base(scenario) +
                              "/orrenby_feedback/index.php?to=question&id=" + std::to_string(7 + loads);
    ASSERT_TRUE(SpinUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return !webkit_web_view_is_loading(view) && uri && uri == shown &&
               Evaluate(view, "document.readyState") == "complete";
    }));
    std::vector<std::string> asked;
    for (const auto& entry : PlainServer().Log(scenario)) {
        if (entry["args"]["to"][0] != "question") continue;
        asked.push_back(entry["args"]["id"][0].get<std::string>() +
                        (entry["args"].contains("guid") ? "+" : ""));
    }
    std::vector<std::string> expected;
    for (size_t i = 0; i < loads; ++i) {
        expected.push_back(std::to_string(7 + i));
        expected.push_back(std::to_string(7 + i) + "+");
    }
    expected.push_back(std::to_string(7 + loads));
    EXPECT_EQ(asked, expected);
}

// The identity never goes to another machine over plain http: such a site is not shown.
TEST_F(SupportWindowTest, RefusesAPlainHttpSiteElsewhere) {
    auto support = std::make_shared<ZuvoSupport>("http://feedback.example.invalid",
                                                 obpublic::SupportIdentity{}, nullptr);
    SupportWindow plain(support, GTK_WINDOW(owner), u"Feedback", hooks);
    EXPECT_FALSE(plain.Show());
    EXPECT_TRUE(plain.closed());
}

// The screenshot command hides the window while the screen is captured, shows it again and
// uploads the picture from memory; the page hears of the start and the end.
TEST_F(SupportWindowTest, ScreenshotCommand) {
    bool hiddenDuringCapture = false;
    hooks.captureScreen = [&]() -> std::optional<std::string> {
        hiddenDuringCapture = !gtk_widget_get_visible(GTK_WIDGET(window->window()));
        return std::string("\x89PNG\r\n\x1a\n-picture-", 17);
    };
    Open("page:support.html~shot", "to=home");
    ASSERT_TRUE(RealClick(View(window->host()), "shot"));
    ASSERT_TRUE(WaitForDone(1));
    EXPECT_TRUE(hiddenDuringCapture);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->window())));
    const nlohmann::json calls = PageCalls();
    ASSERT_EQ(calls.size(), 2u) << calls.dump();
    const std::string name = calls[0][1];
    EXPECT_EQ(name.rfind("screenshot-", 0), 0u) << name;
    EXPECT_EQ(calls[0][2], ".png");
    EXPECT_EQ(calls[1][1], name);
    EXPECT_EQ(calls[1][2], "%7B%22ok%22%3A%201%2C%20%22files%22%3A%20%5B%22" + name + "%22%5D%7D");
    for (const auto& entry : PlainServer().Log("page:support.html~shot")) {
        if (entry["method"] != "POST") continue;
        EXPECT_EQ(entry["args"]["to"][0], "upload-file");
        EXPECT_EQ(entry["parts"][0]["size"], 17);
    }
}

// A chosen file with a hostile name (a Linux name may hold quotes, backslashes, angle
// brackets and line breaks) reaches the page's functions exactly; files of the wrong
// kind are dropped without a word, files over the limit get the message.
TEST_F(SupportWindowTest, AttachmentCommands) {
    testing_support::TempDir dir("hopsupportfiles");
    const std::string hostile = dir.WriteFile("a\"b\\<\\script>\n');${x}.png", "image bytes");
    const std::string big = dir.WriteFile("big.zip", std::string(obpublic::kMaxAttachmentBytes + 1, 'z'));
    std::vector<std::optional<std::string>> choices = {hostile, hostile, big, std::nullopt};
    std::vector<AttachmentKind> asked;
    hooks.pickFile = [&](GtkWindow* parent, AttachmentKind kind) -> std::optional<std::string> {
        EXPECT_EQ(parent, window->window());
        asked.push_back(kind);
        std::optional<std::string> choice = choices.front();
        choices.erase(choices.begin());
        return choice;
    };
    std::vector<std::u16string> errors;
    hooks.showError = [&](GtkWindow*, const std::u16string& text) { errors.push_back(text); };
    Open("page:support.html~attach", "to=home");

    ASSERT_TRUE(RealClick(View(window->host()), "image"));
    ASSERT_TRUE(WaitForDone(1));
    const nlohmann::json calls = PageCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][1], "a\"b\\<\\script>\n');${x}.png");
    EXPECT_EQ(calls[0][2], ".png");
    EXPECT_EQ(calls[1][1], "a\"b\\<\\script>\n');${x}.png");
    EXPECT_EQ(Evaluate(View(window->host()), "window.ran"), "0");

    ASSERT_TRUE(RealClick(View(window->host()), "fileLabel")); // an image where an archive was asked for
    ASSERT_TRUE(RealClick(View(window->host()), "fileLabel")); // too large
    ASSERT_TRUE(RealClick(View(window->host()), "image"));     // cancelled
    ASSERT_TRUE(SpinUntil([&] { return asked.size() == 4; }));
    Spin(300);
    EXPECT_EQ(asked, (std::vector<AttachmentKind>{AttachmentKind::Image, AttachmentKind::Archive,
                                                  AttachmentKind::Archive, AttachmentKind::Image}));
    EXPECT_EQ(errors, std::vector<std::u16string>{u"The file can't be larger than 5M"});
    EXPECT_EQ(PageCalls().size(), 2u);
    size_t posts = 0;
    for (const auto& entry : PlainServer().Log("page:support.html~attach"))
        posts += entry["method"] == "POST";
    EXPECT_EQ(posts, 1u);
}

// An error reply reaches the page as the failure; closing the window while an upload hangs
// stops it at once.
TEST_F(SupportWindowTest, FailedAndAbandonedUploads) {
    testing_support::TempDir dir("hopsupportfail");
    const std::string file = dir.WriteFile("shot.png", "bytes");
    hooks.pickFile = [&](GtkWindow*, AttachmentKind) -> std::optional<std::string> { return file; };
    Open("page:support.html:413~fail", "to=home");
    ASSERT_TRUE(RealClick(View(window->host()), "image"));
    ASSERT_TRUE(WaitForDone(1));
    EXPECT_EQ(PageCalls()[1][2], "%7B%22err%22%3A%22upload%20failure%22%7D");
    window.reset();

    Open("page:support.html:stall~abandon", "to=home");
    ASSERT_TRUE(RealClick(View(window->host()), "image"));
    ASSERT_TRUE(SpinUntil(
        [&] {
            for (const auto& entry : PlainServer().Log("page:support.html:stall~abandon"))
                if (entry["method"] == "POST") return true;
            return false;
        },
        10000));
    EXPECT_TRUE(window->uploading());
    const gint64 start = g_get_monotonic_time();
    window->Close();
    EXPECT_LT(g_get_monotonic_time() - start, 500 * 1000);
    EXPECT_TRUE(window->closed());
    Spin(200);
}

} // namespace
