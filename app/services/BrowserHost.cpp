#include "app/services/BrowserHost.h"

#include "config/Language.h"
#include "duic/platform/gtk/GtkDesktopShell.h"
#include "obpublic/WebUrl.h"
#include "platform/Log.h"
#include "platform/Utf.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <string_view>

namespace obpublic {
namespace {

// The script world of the command script and its message channel; page scripts live in
// the default world and can see neither.
constexpr const char* kBridgeWorld = "hopvane-commands";
constexpr const char* kCommandChannel = "hopvaneCommand";
// The name the page calls get the command origin under, beside their own arguments.
constexpr const char* kCallOriginArgument = "hopvaneCallOrigin";

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Browser] " + line);
}

// The texts the bridge script posts: a click of the user's on a link or a form's submit
// button (or a label of one), followed by the text of the command link it was on (empty for
// any other); a click of the user's on anything else; and a click the engine made for the
// page's script.
constexpr std::string_view kUserClick = "user ";
constexpr std::string_view kUserClickElsewhere = "elsewhere";
constexpr std::string_view kPageClick = "page";

// In every frame, reports each click the engine calls trusted: the user's own (they have a
// click count), told apart by whether they were on something that opens a page, and those
// the engine makes for the page's script (a label's click() passed on to its control has
// none). A click that the user's click on a label passes on to the label's control carries
// that click's time, goes to that control, and is neither. In the top frame of the command
// origin it also catches clicks on command links: the link does not run, and its text goes
// with the report of the user's click on it, never with any other. The report is the
// program's proof of nothing by itself: BrowserHost holds it against the presses it saw.
std::string BridgeScript(const std::string& origin) {
    nlohmann::json commands = nlohmann::json::array();
    for (const char* url : kPageCommandUrls) commands.push_back(url);
    return "(function () {\n"
           "  var origin = " +
           nlohmann::json(origin).dump() + ", commands = " + commands.dump() +
           ";\n"
           "  var channel = window.webkit.messageHandlers." +
           std::string(kCommandChannel) +
           ";\n"
           "  var commandFrame = origin !== '' && window.top === window && location.origin === origin;\n"
           "  var userClickTime = -1, passedOnTo = null;\n"
           "  function isSubmit(node) {\n"
           "    return !!node && !!node.form && (node.localName === 'button' ? node.type === 'submit' :\n"
           "      node.localName === 'input' && (node.type === 'submit' || node.type === 'image'));\n"
           "  }\n"
           "  function onClick(event) {\n"
           "    var command = '';\n"
           "    if (commandFrame && event.type === 'click') {\n"
           "      var node = event.target;\n"
           "      while (node && !(node.nodeType === 1 && node.localName === 'a' && "
           "node.hasAttribute('href')))\n"
           "        node = node.parentNode;\n"
           "      var href = node ? String(node.getAttribute('href')).trim() : '';\n"
           "      if (node && commands.indexOf(href.toLowerCase()) >= 0) {\n"
           "        event.preventDefault();\n"
           "        command = href;\n"
           "      }\n"
           "    }\n"
           "    if (!event.isTrusted) return;\n"
           "    if (event.detail > 0) {\n"
           "      userClickTime = event.timeStamp;\n"
           "      passedOnTo = null;\n"
           "      var opens = false, path = event.composedPath();\n"
           "      for (var i = 0; i < path.length; i++) {\n"
           "        var at = path[i];\n"
           "        if (at.nodeType !== 1) continue;\n"
           "        var link = (at.localName === 'a' || at.localName === 'area') && "
           "at.hasAttribute('href');\n"
           "        if (link || isSubmit(at)) opens = true;\n"
           "        if (at.localName === 'label' && at.control) {\n"
           "          passedOnTo = at.control;\n"
           "          if (isSubmit(at.control)) opens = true;\n"
           "        }\n"
           "      }\n"
           "      channel.postMessage(opens || command ? " +
           nlohmann::json(std::string(kUserClick)).dump() +
           " + command : " + nlohmann::json(std::string(kUserClickElsewhere)).dump() +
           ");\n"
           "    } else if (event.timeStamp !== userClickTime || event.target !== passedOnTo) {\n"
           "      channel.postMessage(" +
           nlohmann::json(std::string(kPageClick)).dump() +
           ");\n"
           "    }\n"
           "  }\n"
           "  window.addEventListener('click', onClick, true);\n"
           "  window.addEventListener('auxclick', onClick, true);\n"
           "})();\n";
}

// The buttons whose clicks open links: the primary and the middle one.
unsigned ClickButtonBit(const GdkEventButton* event) {
    return event->button == 1 || event->button == 2 ? 1u << event->button : 0;
}

} // namespace

BrowserHost::BrowserHost(GtkWindow* window, Options options) : m_options(std::move(options)) {
    if (!window) return;
    WebViewSetup setup;
    setup.bridgeScript = BridgeScript(m_options.commandOrigin);
    setup.bridgeWorld = kBridgeWorld;
    setup.bridgeChannel = kCommandChannel;
    setup.message = [this](const std::string& text) { ClickMessage(text); };
    setup.newPage = [this] { ForgetClicks(); };
    setup.zoom = m_options.zoom;
    setup.beforeNavigate = [this](const std::string& url) {
        return onBeforeNavigate && onBeforeNavigate(url);
    };
    setup.beforeShow = [this](const std::string& url, const std::string& method) {
        return onBeforeShow && onBeforeShow(url, method);
    };
    setup.processEnded = [this](const std::string& reason) { ProcessEnded(reason); };
    setup.newWindow = [this](const std::string& url, bool clicked) { NewWindow(url, clicked); };
    m_view = CreateWebView(window, setup);
    // Seen here before the engine passes them on to the page.
    if (GtkWidget* view = widget()) {
        g_signal_connect_swapped(view, "button-press-event",
                                 G_CALLBACK(+[](BrowserHost* self, GdkEventButton* event) {
                                     if (event->type == GDK_BUTTON_PRESS)
                                         self->m_buttonsDown |= ClickButtonBit(event);
                                     return FALSE;
                                 }),
                                 this);
        g_signal_connect_swapped(view, "button-release-event",
                                 G_CALLBACK(+[](BrowserHost* self, GdkEventButton* event) {
                                     const unsigned bit = ClickButtonBit(event);
                                     if (self->m_buttonsDown & bit) {
                                         self->m_buttonsDown &= ~bit;
                                         ++self->m_clicksSeen;
                                     }
                                     return FALSE;
                                 }),
                                 this);
        // A page's key handler may click for itself; the user's clicks before the key
        // opened what they opened.
        g_signal_connect_swapped(view, "key-press-event", G_CALLBACK(+[](BrowserHost* self, GdkEvent*) {
                                     self->m_clicksSeen = 0;
                                     self->m_clickMayOpen = false;
                                     return FALSE;
                                 }),
                                 this);
    }
}

BrowserHost::~BrowserHost() {
    *m_alive = false;
    if (GtkWidget* view = widget()) g_signal_handlers_disconnect_by_data(view, this);
}

void BrowserHost::Navigate(const std::string& url) {
    if (ok()) m_view->Navigate(url);
}

bool BrowserHost::ShowsCommandOrigin() const {
    return ok() && !m_options.commandOrigin.empty() && UrlOrigin(m_view->uri()) == m_options.commandOrigin;
}

void BrowserHost::CallPageFunction(const char* body,
                                   const std::vector<std::pair<std::string, std::u16string>>& args) {
    if (!ok()) return;
    // The arguments are the user's file names and the feedback server's replies.
    if (!ShowsCommandOrigin()) {
        Log("page call dropped: the page is not of the feedback pages");
        return;
    }
    std::vector<std::pair<std::string, std::string>> utf8{{kCallOriginArgument, m_options.commandOrigin}};
    for (const auto& [name, value] : args) utf8.emplace_back(name, WideToUtf8(value));
    // The view's address changes only once a new page is there, so a page that is moving on
    // now could already be of another origin when the call arrives: the page checks too
    // (location cannot be redefined by page script).
    m_view->CallFunction(
        ("if (location.origin !== " + std::string(kCallOriginArgument) + ") return;\n" + body).c_str(), utf8);
}

void BrowserHost::NewWindow(const std::string& url, bool clicked) {
    // Only for the user's own click, once: a page's script that clicks new-window links, or
    // submits a new-window form through its label, would otherwise open the browser as often
    // as it likes, spending the user's earlier clicks that opened nothing.
    if (!clicked || !m_clickMayOpen) {
        Log("new window refused: not a link the user clicked");
        return;
    }
    m_clickMayOpen = false;
    if (!IsWebUrl(url)) {
        Log("new window refused: not http(s)");
        return;
    }
    InvokeOnUiThread([this, alive = m_alive, url] {
        if (!*alive) return;
        // A copy: the handler may close the window, and this host with it.
        const auto open = openExternal ? openExternal : &OpenInBrowser;
        open(url);
    });
}

void BrowserHost::ClickMessage(const std::string& text) {
    if (text == kPageClick) {
        m_clickMayOpen = false; // what the page clicks now is not the user's
        return;
    }
    if (text == kUserClickElsewhere) {
        // A click on what opens no page opens none: not even one that the page's script makes
        // meanwhile, which the engine may report before the page's own report of its click.
        if (m_clicksSeen > 0) --m_clicksSeen;
        m_clickMayOpen = false;
        return;
    }
    if (text.rfind(kUserClick, 0) != 0) return;
    // The page's word alone proves nothing: the click is the user's only when this host saw
    // the press and release that made it.
    const bool seen = m_clicksSeen > 0;
    if (seen) --m_clicksSeen;
    m_clickMayOpen = seen;
    const std::string link = text.substr(kUserClick.size());
    if (link.empty()) return;
    const PageCommand command = ParsePageCommand(link);
    if (!seen || command == PageCommand::None || !ShowsCommandOrigin()) {
        Log("page command refused: not the user's click on a feedback page");
        return;
    }
    InvokeOnUiThread([this, alive = m_alive, command] {
        if (!*alive || !ok() || !onCommand) return;
        // A copy: the command may close the window, and this host with it.
        const auto run = onCommand;
        run(command);
    });
}

void BrowserHost::ForgetClicks() {
    m_buttonsDown = 0;
    m_clicksSeen = 0;
    m_clickMayOpen = false;
}

void BrowserHost::ProcessEnded(const std::string& reason) {
    Log("the page's process ended (" + reason + ")");
    // Loaded from the loop, not from inside the engine's signal; a new process shows it.
    InvokeOnUiThread([this, alive = m_alive] {
        if (!*alive || !ok()) return;
        gchar* text = g_markup_escape_text(WideToUtf8(Tr("web_page_ended")).c_str(), -1);
        m_view->ShowHtml(std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>") +
                         text + "</p></body></html>");
        g_free(text);
    });
}

void OpenInBrowser(const std::string& url) {
    if (!IsWebUrl(url)) {
        Log("not opened: not http(s)");
        return;
    }
    std::string error;
    if (!duic::GtkDesktopShell().OpenUri(url, duic::UriPolicy::WebPages, error))
        Log("no browser opened: " + (error.empty() ? std::string("unknown") : error));
}

} // namespace obpublic
