#include "app/services/BrowserHost.h"

#include "obpublic/WebUrl.h"
#include "platform/Log.h"
#include "platform/Utf.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace obpublic {
namespace {

// The isolated script world of the command script and its message channel; page scripts
// live in the default world and cannot see either.
constexpr const char* kBridgeWorld = "hopvane-commands";
constexpr const char* kCommandChannel = "hopvaneCommand";

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Browser] " + line);
}

// Catches clicks on command links in the top frame of the command origin: the link does
// not run, its text goes to the program.
std::string BridgeScript(const std::string& origin) {
    nlohmann::json commands = nlohmann::json::array();
    for (const char* url : kPageCommandUrls) commands.push_back(url);
    return "(function () {\n"
           "  var origin = " +
           nlohmann::json(origin).dump() + ", commands = " + commands.dump() +
           ";\n"
           "  if (window.top !== window || location.origin !== origin) return;\n"
           "  document.addEventListener('click', function (event) {\n"
           "    var node = event.target;\n"
           "    while (node && !(node.nodeType === 1 && node.localName === 'a' && "
           "node.hasAttribute('href')))\n"
           "      node = node.parentNode;\n"
           "    if (!node) return;\n"
           "    var href = String(node.getAttribute('href')).trim();\n"
           "    if (commands.indexOf(href.toLowerCase()) < 0) return;\n"
           "    event.preventDefault();\n"
           "    window.webkit.messageHandlers." +
           std::string(kCommandChannel) +
           ".postMessage(href);\n"
           "  }, true);\n"
           "})();\n";
}

// One process-wide context that keeps nothing on disk: the feedback site knows the user by
// the identifier in its URLs, and no cookie or cache of these pages outlives the program.
WebKitWebContext* SharedContext() {
    static WebKitWebContext* context = [] {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return context;
}

} // namespace

struct BrowserHost::Signals {
    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<BrowserHost*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string url = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            self->NewWindow(url);
            return TRUE;
        }
        if (!self->BeforeNavigate(url)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
        return TRUE; // pages get no context menu
    }

    static void ScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!value || !jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        static_cast<BrowserHost*>(data)->CommandMessage(text ? text : "");
        g_free(text);
    }

    static void Destroyed(GtkWidget*, gpointer data) { static_cast<BrowserHost*>(data)->Release(); }
};

BrowserHost::BrowserHost(GtkWindow* window, Options options) : m_options(std::move(options)) {
    if (!window) return;
    m_content = webkit_user_content_manager_new();
    if (!m_options.commandOrigin.empty()) {
        if (webkit_user_content_manager_register_script_message_handler_in_world(m_content, kCommandChannel,
                                                                                 kBridgeWorld)) {
            g_signal_connect(m_content, (std::string("script-message-received::") + kCommandChannel).c_str(),
                             G_CALLBACK(&Signals::ScriptMessage), this);
            const std::string source = BridgeScript(m_options.commandOrigin);
            WebKitUserScript* script = webkit_user_script_new_for_world(
                source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
            webkit_user_content_manager_add_script(m_content, script);
            webkit_user_script_unref(script);
        } else {
            Log("no command channel; page commands are off");
        }
    }
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                                "user-content-manager", m_content, nullptr));
    m_view = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Simple pages: no GL driver in the page's process for them.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (m_options.zoom > 0) webkit_web_view_set_zoom_level(m_view, m_options.zoom);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&Signals::DecidePolicy), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(&Signals::ContextMenu), this);
    g_signal_connect(m_view, "destroy", G_CALLBACK(&Signals::Destroyed), this);
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show(widget);
}

BrowserHost::~BrowserHost() {
    *m_alive = false;
    Release();
    if (m_content) {
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_object_unref(m_content);
    }
}

void BrowserHost::Release() {
    if (!m_view) return;
    WebKitWebView* view = std::exchange(m_view, nullptr);
    webkit_web_view_stop_loading(view);
    g_signal_handlers_disconnect_by_data(view, this);
    if (m_content && !m_options.commandOrigin.empty())
        webkit_user_content_manager_unregister_script_message_handler_in_world(m_content, kCommandChannel,
                                                                               kBridgeWorld);
    g_object_unref(view);
}

void BrowserHost::Navigate(const std::string& url) {
    if (m_view) webkit_web_view_load_uri(m_view, url.c_str());
}

void BrowserHost::CallPageFunction(const char* body,
                                   const std::vector<std::pair<std::string, std::u16string>>& args) {
    if (!m_view) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : args)
        g_variant_builder_add(&builder, "{sv}", name.c_str(),
                              g_variant_new_string(WideToUtf8(value).c_str()));
    // The page's own functions live in the default world. A page without the function
    // answers with an error, which nobody needs.
    webkit_web_view_call_async_javascript_function(m_view, body, -1, g_variant_builder_end(&builder), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

bool BrowserHost::BeforeNavigate(const std::string& url) {
    return onBeforeNavigate && onBeforeNavigate(url);
}

void BrowserHost::NewWindow(const std::string& url) {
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

void BrowserHost::CommandMessage(const std::string& text) {
    const PageCommand command = ParsePageCommand(text);
    const char* current = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    if (command == PageCommand::None || m_options.commandOrigin.empty() || !current ||
        UrlOrigin(current) != m_options.commandOrigin) {
        Log("page command refused: not from the feedback pages");
        return;
    }
    InvokeOnUiThread([this, alive = m_alive, command] {
        if (!*alive || !m_view || !onCommand) return;
        // A copy: the command may close the window, and this host with it.
        const auto run = onCommand;
        run(command);
    });
}

void OpenInBrowser(const std::string& url) {
    if (!IsWebUrl(url)) {
        Log("not opened: not http(s)");
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    GAppLaunchContext* context =
        display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error)) {
        Log(std::string("no browser opened: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
    }
    if (context) g_object_unref(context);
}

} // namespace obpublic
