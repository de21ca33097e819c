#pragma once

#include "app/services/UiThread.h"
#include "app/services/WebView.h"
#include "obpublic/Support.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

// The embedded browser of the news and support windows: a web view filling a window of the
// caller's. Pages get no context menu or print dialog and cannot open windows of their
// own: a new-window link the user clicks goes to the user's browser when it is http or
// https, at most one for each click (below); every other new-window request (the page's
// script, its clicks on links, anything not http(s)) is dropped.
// Nothing a page offers is saved. Every navigation of a frame can be vetted before it
// starts, and the main frame's page again once it has answered, where the engine first
// tells it from a frame's. When the page's process ends unasked the view says so in the
// user's language ("web_page_ended"); when the view goes, its process is ended with it.
//
// The user's clicks: a script of ours, in a world of its own that page scripts cannot reach,
// in every frame, reports each click the engine dispatches as the user's and each it makes
// for the page's script (the engine passes a label's click() on to its control as a click
// it trusts). A reported click of the user's counts only against a press and release of the
// primary or middle button on the view that this host saw and no report has taken yet; it
// may then give its command (below) and, when it was on a link or a form's submit button (or
// a label of one), open one new window, until the next click, a click the page makes, a key
// press or a new page. A key press or a new page also drops the
// presses no report has taken.
//
// Page commands: a page signals the program by a link to one of kPageCommandUrls. WebKit
// runs a "javascript:" link before any navigation policy, so our script catches clicks on
// such links in the top frame only, stops the link and sends its text with the report of the
// user's click on it (never with a click the page's script makes, nor one the engine passes
// on for it). A command is accepted only for a click of the user's that this host saw, and
// while the view shows a page of the command origin. Not covered: a page that runs a
// command URL from script (location = "javascript:..."), which never reaches the program.
//
// Program-to-page calls pass their arguments as data, never as script text, and reach only a
// page of the command origin (the page checks its own origin too, in case it moved on
// meanwhile); for any other page they are dropped.
//
// UI thread only. Commands and new windows are handed to the callables from the loop,
// never from inside the engine's signals. The window owns the view; the host lets go of it
// when the window is destroyed or the host goes, whichever comes first. The engine is
// loaded on the first host (WebView.h).
namespace obpublic {

class BrowserHost {
public:
    struct Options {
        // "scheme://host[:port]" (UrlOrigin) of the pages whose command links count; empty:
        // no commands at all.
        std::string commandOrigin;
        // The page's zoom: the toolkit's scale, so pages grow with it as the program does.
        double zoom = 1.0;
    };

    BrowserHost(GtkWindow* window, Options options);
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // The view exists and its window was not destroyed.
    bool ok() const { return m_view && m_view->widget(); }

    void Navigate(const std::string& url);
    // Calls body (constant script text) with each argument bound to its name, as data, in
    // a page of the command origin; dropped (logged) for any other page.
    void CallPageFunction(const char* body, const std::vector<std::pair<std::string, std::u16string>>& args);

    // Asked for every navigation of every frame; true cancels it.
    std::function<bool(const std::string& url)> onBeforeNavigate;
    // Asked when the main frame's page has answered, before it is shown, with the method it
    // was asked for with (a frame's page is never asked about); true turns it down and the
    // view keeps what it showed.
    std::function<bool(const std::string& url, const std::string& method)> onBeforeShow;
    std::function<void(PageCommand command)> onCommand;
    // Where http(s) new-window requests go; the desktop's default browser unless replaced.
    std::function<void(const std::string& url)> openExternal;

    // The engine's view widget (a WebKitWebView); null once the window is gone.
    GtkWidget* widget() const { return m_view ? m_view->widget() : nullptr; }

private:
    void NewWindow(const std::string& url, bool clicked);
    void ClickMessage(const std::string& text);
    void ForgetClicks();
    void ProcessEnded(const std::string& reason);
    bool ShowsCommandOrigin() const;

    Options m_options;
    std::unique_ptr<WebView> m_view;
    // The click buttons pressed on the view, a bit each, and the clicks (press and release)
    // seen that the page has not reported yet: the engine may report two quick clicks only
    // after both.
    unsigned m_buttonsDown = 0;
    unsigned m_clicksSeen = 0;
    // The user's last reported click may still open its new window.
    bool m_clickMayOpen = false;
    Liveness m_alive = MakeLiveness();
};

// Opens an http(s) URL in the user's default browser; anything else is refused (logged).
void OpenInBrowser(const std::string& url);

} // namespace obpublic
