// The web view of the service windows on WebKitGTK: the module's one export.
#include "app/services/WebView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace {

using obpublic::WebViewSetup;

// These windows show pages and never save anything. Left to itself the engine saves a
// response it cannot show, or one marked as an attachment, unasked into the user's download
// folder (or home folder), and a file of that name already there was lost.
bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
        return false;
    const bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

const char* ReasonText(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        break;
    }
    return "ended";
}

// Every download a page starts any other way (<a download>, a file made in the page) ends
// before it begins.
void RefuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Claimed without a destination, so the engine never picks one itself.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    webkit_download_cancel(download);
}

// One context for the process that keeps nothing on disk: the feedback site knows the
// user by the identifier in its addresses, and no cookie or cache of these pages outlives
// the program.
WebKitWebContext* SharedContext() {
    static WebKitWebContext* context = [] {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        g_signal_connect(made, "download-started", G_CALLBACK(&RefuseDownload), nullptr);
        return made;
    }();
    return context;
}

class WebKitView final : public obpublic::WebView {
public:
    WebKitView(GtkWindow* window, WebViewSetup setup) : m_setup(std::move(setup)) {
        m_content = webkit_user_content_manager_new();
        if (!m_setup.bridgeScript.empty() &&
            webkit_user_content_manager_register_script_message_handler_in_world(
                m_content, m_setup.bridgeChannel.c_str(), m_setup.bridgeWorld.c_str())) {
            g_signal_connect(m_content, ("script-message-received::" + m_setup.bridgeChannel).c_str(),
                             G_CALLBACK(&WebKitView::OnMessage), this);
            WebKitUserScript* script = webkit_user_script_new_for_world(
                m_setup.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, m_setup.bridgeWorld.c_str(), nullptr, nullptr);
            webkit_user_content_manager_add_script(m_content, script);
            webkit_user_script_unref(script);
            m_bridge = true;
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
        if (m_setup.zoom > 0) webkit_web_view_set_zoom_level(m_view, m_setup.zoom);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(&WebKitView::OnDecidePolicy), this);
        g_signal_connect(m_view, "context-menu", G_CALLBACK(&WebKitView::OnContextMenu), this);
        g_signal_connect(m_view, "print", G_CALLBACK(&WebKitView::OnPrint), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(&WebKitView::OnProcessEnded), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(&WebKitView::OnLoadChanged), this);
        g_signal_connect(m_view, "destroy", G_CALLBACK(&WebKitView::OnDestroy), this);
        gtk_container_add(GTK_CONTAINER(window), widget);
        gtk_widget_show(widget);
    }

    ~WebKitView() override {
        Release();
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_object_unref(m_content);
    }

    GtkWidget* widget() const override { return m_view ? GTK_WIDGET(m_view) : nullptr; }

    void Navigate(const std::string& url) override {
        if (m_view) webkit_web_view_load_uri(m_view, url.c_str());
    }

    void ShowHtml(const std::string& html) override {
        if (m_view) webkit_web_view_load_html(m_view, html.c_str(), nullptr);
    }

    std::string uri() const override {
        const char* current = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
        return current ? current : "";
    }

    void CallFunction(const char* body,
                      const std::vector<std::pair<std::string, std::string>>& args) override {
        if (!m_view) return;
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [name, value] : args)
            g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
        // A page without the function answers with an error, which nobody needs.
        webkit_web_view_call_async_javascript_function(m_view, body, -1, g_variant_builder_end(&builder),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    }

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response) ||
                IsAttachment(webkit_response_policy_decision_get_response(response))) {
                webkit_policy_decision_ignore(decision); // it would be saved
                return TRUE;
            }
            // Only here does the engine tell the window's page from a frame's.
            if (!self->m_setup.beforeShow ||
                !webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = webkit_uri_request_get_uri(request);
            const char* method = webkit_uri_request_get_http_method(request);
            if (!self->m_setup.beforeShow(uri ? uri : "", method ? method : "GET")) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string url = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            // The engine names a mouse button only for a real click, never for a click the
            // page's script makes, even from inside the handler of a real one.
            const bool clicked = webkit_navigation_action_get_mouse_button(action) != 0;
            if (self->m_setup.newWindow) self->m_setup.newWindow(url, clicked);
            return TRUE;
        }
        if (!self->m_setup.beforeNavigate || !self->m_setup.beforeNavigate(url)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
        return TRUE; // pages get no context menu
    }

    static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
        return TRUE; // nor a print dialog, which a page can ask for at load
    }

    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!self->m_view || !value || !jsc_value_is_string(value) || !self->m_setup.message) return;
        char* text = jsc_value_to_string(value);
        self->m_setup.message(text ? text : "");
        g_free(text);
    }

    static void OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        if (!self->m_setup.processEnded) return;
        self->m_setup.processEnded(ReasonText(reason));
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) && self->m_setup.newPage)
            self->m_setup.newPage();
    }

    static void OnDestroy(GtkWidget*, gpointer data) { static_cast<WebKitView*>(data)->Release(); }

    // Lets go of the view: when its window destroys it, or when this goes first.
    void Release() {
        if (!m_view) return;
        WebKitWebView* view = std::exchange(m_view, nullptr);
        g_signal_handlers_disconnect_by_data(view, this);
        webkit_web_view_stop_loading(view);
        // Ended now: a page's endless script would otherwise keep its process busy for
        // seconds after the window, or the program, has gone.
        webkit_web_view_terminate_web_process(view);
        if (m_bridge)
            webkit_user_content_manager_unregister_script_message_handler_in_world(
                m_content, m_setup.bridgeChannel.c_str(), m_setup.bridgeWorld.c_str());
        g_object_unref(view);
    }

    WebViewSetup m_setup;
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    bool m_bridge = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) obpublic::WebView*
HopvaneCreateWebView(GtkWindow* window, const WebViewSetup* setup) {
    if (!window || !setup) return nullptr;
    return new WebKitView(window, *setup);
}
