#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

// The web engine under the browser host. WebKit costs the program about half a second and
// 35 MB when it is loaded at start, for windows most runs never open, so it lives in a
// module of its own beside the program (libHopvaneWeb.so), loaded on the first use. The
// module knows nothing of the program: it shows pages and reports what they do; every
// decision stays with BrowserHost.
namespace obpublic {

struct WebViewSetup {
    // Injected at document start into every frame, in the script world bridgeWorld, where
    // messages to bridgeChannel arrive at message. Empty script: none.
    std::string bridgeScript;
    std::string bridgeWorld;
    std::string bridgeChannel;
    double zoom = 1.0;
    // Every navigation of every frame, from inside the engine's signal; true cancels it.
    std::function<bool(const std::string& url)> beforeNavigate;
    // The main frame's page has answered and would be shown (a frame's page never comes
    // here): its address and the method it was asked for with, from inside the engine's
    // signal; true turns it down and the view keeps what it showed.
    std::function<bool(const std::string& url, const std::string& method)> beforeShow;
    // The page's process ended unasked (it crashed or ran out of memory): the view shows
    // nothing until it loads again. From inside the engine's signal.
    std::function<void(const std::string& reason)> processEnded;
    // A page asked for a new window; none is made. clicked: it came from a click of the
    // mouse on the page (a link the user clicked), not from the page's script.
    std::function<void(const std::string& url, bool clicked)> newWindow;
    // Text a page's bridge script posted.
    std::function<void(const std::string& text)> message;
    // The main frame starts to load a page, or shows a new one. From inside the engine's
    // signal.
    std::function<void()> newPage;
};

class WebView {
public:
    virtual ~WebView() = default;
    // The view filling its window; null once the window destroyed it.
    virtual GtkWidget* widget() const = 0;
    virtual void Navigate(const std::string& url) = 0;
    // The address of the page shown now; empty when none.
    virtual std::string uri() const = 0;
    // Shows a document of the program's own in place of the page, at about:blank.
    virtual void ShowHtml(const std::string& html) = 0;
    // Runs body in the page's own world with each (name, UTF-8 value) bound as a string.
    virtual void CallFunction(const char* body,
                              const std::vector<std::pair<std::string, std::string>>& args) = 0;
};

// The module's one export: a view filling window, or null.
using CreateWebViewFunction = WebView* (*)(GtkWindow* window, const WebViewSetup* setup);
inline constexpr const char* kCreateWebViewSymbol = "HopvaneCreateWebView";

// Loads the module beside the program once and makes a view in window; null when the
// module or its engine is missing (logged).
std::unique_ptr<WebView> CreateWebView(GtkWindow* window, const WebViewSetup& setup);

} // namespace obpublic
