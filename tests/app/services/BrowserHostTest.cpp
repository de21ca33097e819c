#include "app/services/BrowserHost.h"
#include "config/Language.h"
#include "obpublic/WebUrl.h"
#include "platform/Utf.h"
#include "tests/app/services/WebFixture.h"

#include "tests/support/EnvGuard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

using obpublic::BrowserHost;
using obpublic::PageCommand;
using testing_support::Evaluate;
using testing_support::OtherServer;
using testing_support::PlainServer;
using testing_support::RealClick;
using testing_support::ScriptClick;
using testing_support::Spin;
using testing_support::SpinUntil;
using testing_support::View;
using testing_support::WaitForPage;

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

// The user's clicks on the three command links arrive as commands, in any letter case and
// through an element inside the link. Clicks the page's own script makes give none, however
// it makes them: the command would grab the screen or open a chooser with no user asking.
// The links never run as script and nothing navigates; other script links still run.
TEST_F(BrowserHostTest, OnlyTheUsersClicksGiveCommands) {
    const std::string base = PlainServer().Base("page:support.html~commands");
    Open(base, HomePage(base));
    WebKitWebView* view = View(host.get());
    struct Case {
        const char* what;
        const char* script;
    };
    const Case scripted[] = {
        {"click()", "document.getElementById('shot').click()"},
        {"dispatchEvent",
         "document.getElementById('image').dispatchEvent(new MouseEvent('click', {bubbles: true, "
         "cancelable: true, view: window, detail: 1, clientX: 5, clientY: 5}))"},
        {"click() on an element inside the link", "document.getElementById('fileLabel').click()"},
        {"click() from a timer",
         "setTimeout(function () { document.getElementById('shot').click(); window.timerRan = 1; }, 0)"},
        {"click() from a promise",
         "Promise.resolve().then(function () { document.getElementById('image').click(); })"},
    };
    for (const Case& c : scripted) Evaluate(view, std::string(c.script) + "; 1");
    ASSERT_TRUE(SpinUntil([&] { return Evaluate(view, "window.timerRan") == "1"; }));

    // The user's clicks come after the page's through the same channel, so the first
    // command to arrive is the user's, and the user's last is the last of all.
    ASSERT_TRUE(RealClick(view, "fileLabel"));
    ASSERT_TRUE(SpinUntil([&] { return !commands.empty(); }));
    EXPECT_EQ(commands, std::vector<PageCommand>{PageCommand::AddFile}) << "a click by script gave a command";
    ASSERT_TRUE(RealClick(view, "image"));
    ASSERT_TRUE(RealClick(view, "shot"));
    ASSERT_TRUE(
        SpinUntil([&] { return commands.size() >= 3 && commands.back() == PageCommand::Screenshot; }));
    EXPECT_EQ(commands, (std::vector<PageCommand>{PageCommand::AddFile, PageCommand::AddImage,
                                                  PageCommand::Screenshot}));

    EXPECT_EQ(Evaluate(view, "window.ran"), "0");
    ScriptClick(view, "other");
    EXPECT_EQ(Evaluate(view, "window.ran"), "100");
    EXPECT_TRUE(navigations.empty());
    EXPECT_NE(std::string(webkit_web_view_get_uri(view)).find("to=home"), std::string::npos);
}

// Nor does a page give itself a command through the engine: a label's click() reaches a
// button inside a command link as a click the engine calls trusted, so a page grabbed the
// screen or opened the chooser with nothing touched, again and again on a timer. Tried from
// the page's own timer, before and after the user's clicks elsewhere in the page, from the
// handler of those clicks and at the user's keys; then the user's click on a command link
// gives its command, the first and only one.
TEST_F(BrowserHostTest, LabelClicksOfThePagesScriptGiveNoCommands) {
    const std::string base = PlainServer().Base("page:labels.html~labels");
    Open(base, base + "/labels");
    WebKitWebView* view = View(host.get());
    const auto clicksInTheText = [&] {
        for (int i = 0; i < 4; ++i)
            if (!RealClick(view, "text")) return false;
        return true;
    };
    struct Case {
        const char* what;
        const char* page;
        std::function<bool()> act;
        const char* done; // true once the page's own clicks are made
    };
    const Case cases[] = {
        {"a timer from the page's start", "/labels?timer", [] { return true; }, "window.attempts >= 5"},
        {"a timer, after the user's clicks in the text area", "/labels?timer", clicksInTheText,
         "window.textClicks === 4 && window.afterClicks >= 5"},
        {"the handler of the user's clicks in the text area, at once and later", "/labels?click",
         clicksInTheText, "window.late === 4"},
        {"the user's keys", "/labels?key",
         [&] { return RealClick(view, "text") && testing_support::XDo("type abcdefgh"); },
         "window.keys === 8"},
    };
    for (const Case& c : cases) {
        host->Navigate(base + c.page);
        ASSERT_TRUE(WaitForPage(view, c.page)) << c.what;
        commands.clear();
        ASSERT_TRUE(c.act()) << c.what;
        ASSERT_TRUE(SpinUntil([&] { return Evaluate(view, c.done) == "true"; })) << c.what;
        // Commands the page gave would arrive first: they come through the same channel.
        ASSERT_TRUE(RealClick(view, "file")) << c.what;
        ASSERT_TRUE(SpinUntil([&] { return !commands.empty(); })) << c.what;
        EXPECT_EQ(commands, std::vector<PageCommand>{PageCommand::AddFile}) << c.what;
        EXPECT_EQ(Evaluate(view, "window.attempts > 0"), "true") << c.what;
    }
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
    ASSERT_TRUE(testing_support::RealClickElement(
        View(host.get()), "document.getElementById('inner').contentDocument.getElementById('shot')"));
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

// Every download the engine starts in this process, and how many of them have ended.
// Counted from an emission hook, which runs before any handler of the signal, so a
// download the program's own handler ends at once is still seen.
class DownloadWatch {
public:
    DownloadWatch() {
        g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT));
        m_signal = g_signal_lookup("download-started", WEBKIT_TYPE_WEB_CONTEXT);
        m_hook = g_signal_add_emission_hook(
            m_signal, 0, &Started, new std::shared_ptr<Counts>(m_counts),
            +[](gpointer data) { delete static_cast<std::shared_ptr<Counts>*>(data); });
    }
    ~DownloadWatch() { g_signal_remove_emission_hook(m_signal, m_hook); }
    DownloadWatch(const DownloadWatch&) = delete;
    DownloadWatch& operator=(const DownloadWatch&) = delete;

    int started() const { return m_counts->started; }
    int ended() const { return m_counts->ended; }
    const std::vector<std::string>& destinations() const { return m_counts->destinations; }

private:
    struct Counts {
        int started = 0;
        int ended = 0;
        std::vector<std::string> destinations;
    };

    static gboolean Started(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        const std::shared_ptr<Counts>& counts = *static_cast<std::shared_ptr<Counts>*>(data);
        if (count < 2) return TRUE;
        ++counts->started;
        // "finished" follows "failed" too.
        g_signal_connect_data(
            g_value_get_object(&values[1]), "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer c) {
                auto& done = *static_cast<std::shared_ptr<Counts>*>(c);
                ++done->ended;
                const char* destination = webkit_download_get_destination(d);
                if (destination) done->destinations.push_back(destination);
            }),
            new std::shared_ptr<Counts>(counts),
            +[](gpointer c, GClosure*) { delete static_cast<std::shared_ptr<Counts>*>(c); },
            GConnectFlags(0));
        return TRUE;
    }

    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
    guint m_signal = 0;
    gulong m_hook = 0;
};

// The names in a folder that are not folders.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (!entry.is_directory()) names.insert(entry.path().filename().string());
    return names;
}

// A page cannot save a file, with a click or without one: the engine would put it into the
// download folder or the home folder unasked, and a file of that name already there was
// lost. No response is saved and every download ends before it begins; the user's files
// stay as they were and the page stays.
TEST_F(BrowserHostTest, PagesSaveNoFiles) {
    const std::string home = std::getenv("HOME");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    testing_support::TempDir downloads("hopdownloads");
    const std::string precious = "precious data\n";
    downloads.WriteFile("report.pdf", precious);
    struct Restore {
        std::string home, config;
        ~Restore() {
            std::filesystem::remove(home + "/report.pdf");
            std::filesystem::remove(config + "/user-dirs.dirs");
            g_reload_user_special_dirs_cache();
        }
    } restore{home, config};
    {
        std::filesystem::create_directories(config);
        std::ofstream(home + "/report.pdf") << precious;
        std::ofstream(config + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.path() << "\"\n";
    }
    testing_support::EnvGuard env{{"XDG_DOWNLOAD_DIR", downloads.path().c_str()}};
    g_reload_user_special_dirs_cache();
    ASSERT_EQ(std::string(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)), downloads.path());
    const std::set<std::string> homeFiles = FilesIn(home);
    const std::set<std::string> downloadFiles = FilesIn(downloads.path());

    const std::string base = PlainServer().Base("page:downloads.html~downloads");
    const std::string page = base + "/downloads";
    Open(base, page);
    WebKitWebView* view = View(host.get());
    int loadFailures = 0;
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer n) {
                         ++*static_cast<int*>(n);
                         return FALSE;
                     }),
                     &loadFailures);
    DownloadWatch watch;
    struct Case {
        const char* what;
        std::function<bool()> act;
        bool navigates; // else it asks for a download straight away
    };
    const Case cases[] = {
        {"a click on an attachment", [&] { return RealClick(view, "attach"); }, true},
        {"an attachment by script",
         [&] { return Evaluate(view, "location.href = '/s/attachment:report.pdf~script/report'; 1") == "1"; },
         true},
        {"a type no page shows, by a click", [&] { return RealClick(view, "octet"); }, true},
        {"a type no page shows, by script",
         [&] { return Evaluate(view, "location.assign('/s/octet~octet-script/report.pdf'); 1") == "1"; },
         true},
        {"<a download> by a click", [&] { return RealClick(view, "save"); }, false},
        {"<a download> by script",
         [&] { return Evaluate(view, "document.getElementById('save').click(); 1") == "1"; }, false},
        {"a file made in the page", [&] { return Evaluate(view, "saveBlob(); 1") == "1"; }, false},
    };
    for (const Case& c : cases) {
        host->Navigate(page);
        ASSERT_TRUE(WaitForPage(view, page.substr(page.find("/s/")))) << c.what;
        loadFailures = 0;
        const int before = watch.started();
        ASSERT_TRUE(c.act()) << c.what;
        // Settled: the navigation was turned down (it becomes no page either way), or the
        // download asked for started; and every download has ended.
        ASSERT_TRUE(SpinUntil([&] {
            return (c.navigates ? loadFailures > 0 : watch.started() > before) &&
                   watch.ended() == watch.started();
        })) << c.what;
        EXPECT_EQ(testing_support::ReadFile(downloads / "report.pdf"), precious) << c.what;
        EXPECT_EQ(testing_support::ReadFile(home + "/report.pdf"), precious) << c.what;
        EXPECT_EQ(FilesIn(downloads.path()), downloadFiles) << c.what;
        EXPECT_EQ(FilesIn(home), homeFiles) << c.what;
        EXPECT_TRUE(watch.destinations().empty()) << c.what;
        EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), page) << c.what;
    }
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

// Only a link the user clicks opens the browser, once: a page whose script clicks a hundred
// new-window links, from the handler of the user's click, at a key press or as it loads,
// opened the browser a hundred times. Nor do the user's earlier clicks elsewhere in the page
// count for a click the page makes: clicks in a text area were saved up and spent, one each,
// on the new-window form that the page submitted through its label's click() at each key
// the user then typed. Each case ends with the user's click on a link of its own, whose open
// comes after any the case itself made. Pages of the news window, which gives no commands,
// are held to the same.
TEST_F(BrowserHostTest, OnlyTheUsersClickOpensTheBrowserAndOnlyOnce) {
    const std::string base = PlainServer().Base("page:windows.html~popups");
    const std::string clicked = "https://example.invalid/clicked";
    const std::string form = "https://example.invalid/form?q=1";
    WebKitWebView* view = nullptr;
    const auto clicksInTheText = [&] {
        for (int i = 0; i < 4; ++i)
            if (!RealClick(view, "text")) return false;
        return true;
    };
    const auto opened = [&](size_t count) { return SpinUntil([&] { return external.size() >= count; }); };
    struct Case {
        const char* what;
        const char* page;
        std::function<bool()> act;
        const char* done; // true once the page's own clicks are made
        std::vector<std::string> opens;
    };
    const Case cases[] = {
        {"a click on a link whose script clicks a hundred more",
         "/page",
         [&] { return RealClick(view, "storm"); },
         "window.scripted === 100",
         {clicked}},
        {"a click on a link that only runs the script",
         "/page",
         [&] { return RealClick(view, "quiet"); },
         "window.scripted === 100",
         {}},
        {"a key pressed in the page",
         "/page",
         [&] { return RealClick(view, "many") && testing_support::XDo("key x"); },
         "window.keys === 1",
         {}},
        {"a page that clicks them as it loads",
         "/page?load",
         [] { return true; },
         "window.timerDone === 1",
         {}},
        {"four clicks in a text area, then eight keys whose handler clicks a new-window form's label",
         "/page?keyform",
         [&] { return clicksInTheText() && testing_support::XDo("type abcdefgh"); },
         "window.keys === 8",
         {}},
        {"clicks in a text area whose handler clicks a new-window form's label, at once and later",
         "/page?clickform",
         clicksInTheText,
         "window.late === 4",
         {}},
        {"the user's clicks on a new-window form's button and on its label",
         "/page",
         [&] { return RealClick(view, "submit") && opened(1) && RealClick(view, "formLabel") && opened(2); },
         "true",
         {form, form}},
        {"the user's clicks on a new-window link in a frame and with the middle button",
         "/page",
         [&] {
             return testing_support::RealClickElement(
                        view, "document.getElementById('inner').contentDocument.getElementById('framed')") &&
                    opened(1) &&
                    testing_support::RealClickElement(view, "document.getElementById('storm')", 2) &&
                    opened(2);
         },
         "true",
         {"https://example.invalid/framed", clicked}},
    };
    for (const char* commandBase : {"feedback", "news"}) {
        Open(commandBase == std::string("feedback") ? base : "", base + "/page");
        view = View(host.get());
        for (const Case& c : cases) {
            const std::string what = std::string(commandBase) + ": " + c.what;
            host->Navigate(base + c.page);
            ASSERT_TRUE(WaitForPage(view, c.page)) << what;
            external.clear();
            ASSERT_TRUE(c.act()) << what;
            ASSERT_TRUE(SpinUntil([&] { return Evaluate(view, c.done) == "true"; })) << what;
            ASSERT_TRUE(RealClick(view, "storm")) << what;
            const auto clicks = [&](const std::vector<std::string>& urls) {
                return size_t(std::count(urls.begin(), urls.end(), clicked));
            };
            ASSERT_TRUE(SpinUntil([&] { return clicks(external) > clicks(c.opens); })) << what;
            std::vector<std::string> expected = c.opens;
            expected.push_back(clicked);
            EXPECT_EQ(external, expected) << what;
            EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), base + c.page) << what;
        }
        gtk_widget_destroy(GTK_WIDGET(view)); // the window takes the next host's view
        host.reset();
    }
}

// A page's print() puts up no print dialog, which a page could otherwise do as soon as it
// is shown, with no click: these windows print nothing.
TEST_F(BrowserHostTest, PagesCannotPrint) {
    // A dialog that shows is noted and closed, so that print() returns.
    bool dialogShown = false;
    const guint poll = g_timeout_add(
        20,
        +[](gpointer shown) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* l = windows; l; l = l->next) {
                if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
                *static_cast<bool*>(shown) = true;
                gtk_widget_destroy(GTK_WIDGET(l->data));
            }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        &dialogShown);
    const std::string base = PlainServer().Base("page:print.html~print");
    Open(base, base + "/print");
    EXPECT_TRUE(SpinUntil([&] { return Evaluate(View(host.get()), "window.printed") == "1"; }));
    g_source_remove(poll);
    EXPECT_FALSE(dialogShown);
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

// A page whose process dies (a redirect to a local file kills it in this engine) is not
// left as a blank, dead view: the view says so, and the log too.
TEST_F(BrowserHostTest, APageWhoseProcessDiesSaysSo) {
    const std::string base = PlainServer().Base("page:support.html~dies");
    Open(base, HomePage(base));
    LogCapture log;
    host->Navigate(PlainServer().Base("redirect-file") + "/report");
    WebKitWebView* view = View(host.get());
    EXPECT_TRUE(SpinUntil(
        [&] { return Evaluate(view, "document.body.textContent") == WideToUtf8(Tr("web_page_ended")); }));
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), "about:blank");
    EXPECT_EQ(log.Count("the page's process ended (crashed)"), 1);
}

// A page's endless script ends with its view: the page's process is ended when the view
// goes, where it stayed busy for seconds after its window, or the program, had gone.
TEST_F(BrowserHostTest, AnEndlessScriptEndsWithTheView) {
    const std::string base = PlainServer().Base("page:endless.html~endless");
    Open(base, base + "/endless");
    const std::map<int, long long> before = testing_support::PageProcesses();
    EXPECT_EQ(Evaluate(View(host.get()), "spin(); 1"), "1");
    // The page's process: the one that spends its time now.
    const long long busyTicks = sysconf(_SC_CLK_TCK) / 2;
    int busy = 0;
    ASSERT_TRUE(SpinUntil([&] {
        for (const auto& [pid, ticks] : testing_support::PageProcesses()) {
            const auto was = before.find(pid);
            if (ticks - (was == before.end() ? 0 : was->second) >= busyTicks) busy = pid;
        }
        return busy != 0;
    }));
    gtk_widget_destroy(std::exchange(window, nullptr));
    // Ended at once; left alone the engine ends it after about 10 s.
    EXPECT_TRUE(SpinUntil([&] { return !testing_support::ProcessRunning(busy); }, 5000));
}

// The window may go first: the host lets go of the view and nothing reaches it afterwards.
TEST_F(BrowserHostTest, WindowDestroyedBeforeTheHost) {
    const std::string base = PlainServer().Base("page:support.html~destroy");
    Open(base, HomePage(base));
    // A command on its way, as the command script posts it: not waited for.
    webkit_web_view_evaluate_javascript(
        View(host.get()),
        "window.webkit.messageHandlers.hopvaneCommand.postMessage('javascript:screenshot;')", -1,
        "hopvane-commands", nullptr, nullptr, nullptr, nullptr);
    gtk_widget_destroy(std::exchange(window, nullptr));
    EXPECT_FALSE(host->ok());
    host->Navigate(HomePage(base));
    host->CallPageFunction("uploadBegain(name, ext)", {{"name", u"x"}, {"ext", u""}});
    Spin(300);
    EXPECT_TRUE(commands.empty());
}

} // namespace
