/*
 * Shows one news item's page in the embedded browser, in a service window sized from the item's
 * width and height and the process scale. Show makes the window, hooks its destroy signal to clear
 * the window pointer and drop the BrowserHost, then navigates. Close and the destructor go through
 * that same handler.
 */
#include "app/services/NewsWindow.h"

#include "app/services/ServiceWindow.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "obpublic/DialogSize.h"
#include "obpublic/WebUrl.h"
#include "platform/Log.h"
#include "platform/Utf.h"

#include <gtk/gtk.h>

namespace obpublic {

NewsWindow::NewsWindow(GtkWindow* owner, std::u16string title, std::u16string url, int32_t width,
                       int32_t height)
    : m_owner(owner), m_title(std::move(title)), m_url(std::move(url)), m_width(width), m_height(height) {}

NewsWindow::~NewsWindow() {
    Close();
}

bool NewsWindow::Show() {
    // Showing again while open does nothing and reports success.
    if (m_window) return true;
    const std::string url = WideToUtf8(m_url);
    // A URL from the server: a file: or custom-scheme one never reaches a handler.
    if (!IsWebUrl(url)) {
        platform::DebugLog("[QHV][News] not shown: the item's address is not http(s)");
        return false;
    }
    const double scale = duic::GetProcessScale();
    m_window = MakeServiceWindow(m_owner, m_title,
                                 NewsDialogSize(m_width, m_height, scale, WorkAreaFor(m_owner)), false);
    // The only place the window and host are released, whether the user, the owner's destruction
    // or Close destroyed the window.
    g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* news = static_cast<NewsWindow*>(self);
                         news->m_window = nullptr;
                         news->m_host.reset();
                     }),
                     this);
    // The page gets no commands: no origin is a command origin.
    m_host = std::make_unique<BrowserHost>(m_window, BrowserHost::Options{"", scale});
    // Close runs the destroy handler, which clears m_window and m_host, so closed() is then true.
    if (!m_host->ok()) {
        Close();
        return false;
    }
    // Assigned as a copy: setting openExternal after Show does not reach the host.
    m_host->openExternal = openExternal;
    m_host->Navigate(url);
    gtk_window_present(m_window);
    return true;
}

void NewsWindow::Close() {
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window)); // the destroy handler lets go of it
}

void ShowNewsDialog(GtkWindow* owner, const std::u16string& title, const std::u16string& url, int32_t width,
                    int32_t height, int32_t /*captionColor*/) {
    // The destructor, run after the loop returns, finds the window already gone.
    NewsWindow news(owner, title, url, width, height);
    if (!news.Show()) return;
    RunUntilDestroyed(news.window());
}

} // namespace obpublic
