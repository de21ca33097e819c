#include "app/services/SupportWindow.h"

#include "app/services/AttachmentPicker.h"
#include "app/services/ScreenCapture.h"
#include "app/services/ServiceWindow.h"
#include "duic/platform/gtk/GtkDesktopShell.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "obpublic/DialogSize.h"
#include "obpublic/HttpClient.h"
#include "obpublic/WebUrl.h"
#include "platform/Log.h"
#include "platform/Utf.h"

#include <gtk/gtk.h>

#include <ctime>
#include <utility>

namespace obpublic {
namespace {

// The window is hidden before the screen is captured: the window manager and the programs
// below need this long to take it off the screen and paint what it covered (a compositor
// may fade it out).
constexpr unsigned kHiddenSettleMs = 200;

void ShowErrorBox(GtkWindow* parent, const std::u16string& text) {
    // The shell's box: it goes with its parent, once.
    duic::GtkDesktopShell(parent).ShowError(text, u"");
}

} // namespace

SupportWindow::SupportWindow(std::shared_ptr<ZuvoSupport> support, GtkWindow* owner, std::u16string title,
                             SupportWindowHooks hooks)
    : m_support(std::move(support)), m_owner(owner), m_title(std::move(title)), m_hooks(std::move(hooks)) {
    if (!m_hooks.captureScreen) m_hooks.captureScreen = [] { return CaptureScreenRegion(); };
    if (!m_hooks.pickFile) m_hooks.pickFile = &PickAttachment;
    if (!m_hooks.showError) m_hooks.showError = &ShowErrorBox;
    if (!m_hooks.openExternal) m_hooks.openExternal = &OpenInBrowser;
}

SupportWindow::~SupportWindow() {
    *m_alive = false;
    Close();
}

bool SupportWindow::Show() {
    if (m_window) return true;
    if (!m_support) return false;
    const std::string& base = m_support->feedbackBase();
    // The pages get the machine's identity: never over plain http to another machine.
    if (!IsAllowedUrl(StartPageUrl(base, {}))) {
        platform::DebugLog(
            "[QHV][Support] not shown: the feedback address is neither https nor this machine");
        return false;
    }
    const double scale = duic::GetProcessScale();
    m_window = MakeServiceWindow(m_owner, m_title, SupportDialogSize(scale, WorkAreaFor(m_owner)), true);
    g_signal_connect_swapped(m_window, "destroy", G_CALLBACK(+[](SupportWindow* self) { self->Destroyed(); }),
                             this);
    m_host = std::make_unique<BrowserHost>(m_window, BrowserHost::Options{UrlOrigin(base), scale});
    if (!m_host->ok()) {
        Close();
        return false;
    }
    m_host->openExternal = m_hooks.openExternal;
    m_host->onBeforeNavigate = [this](const std::string& url) { return BeforeNavigate(url); };
    m_host->onBeforeShow = [this](const std::string& url, const std::string& method) {
        return BeforeShow(url, method);
    };
    m_host->onCommand = [this](PageCommand command) { RunCommand(command); };

    AttachmentUploads::PageCalls page;
    page.begin = [this](const std::u16string& name, const std::u16string& extension) {
        // "uploadBegain" is the pages' own spelling.
        if (m_host) m_host->CallPageFunction("uploadBegain(name, ext)", {{"name", name}, {"ext", extension}});
    };
    page.done = [this](const std::u16string& name, const std::u16string& encodedReply) {
        if (m_host)
            m_host->CallPageFunction("uploadCallback(name, reply)",
                                     {{"name", name}, {"reply", encodedReply}});
    };
    m_uploads = std::make_unique<AttachmentUploads>(
        SupportPageUrl(base, "upload-file"),
        [](std::function<void()> fn) { InvokeOnUiThread(std::move(fn)); }, std::move(page));

    m_identity.emplace(base, m_support->identity());
    m_host->Navigate(m_identity->Start(StartPageUrl(base, m_support->TakeUnreadIds())));
    gtk_window_present(m_window);
    return true;
}

void SupportWindow::Close() {
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window)); // Destroyed lets go of the rest
}

void SupportWindow::Destroyed() {
    m_window = nullptr;
    m_uploads.reset(); // stops a transfer in progress and joins
    m_host.reset();
}

bool SupportWindow::BeforeNavigate(const std::string& url) {
    // Commands come only through the links the host catches, where the page's origin is
    // checked; a navigation never runs one. The identity waits for the page's answer, where
    // the window's page is told from a frame's.
    return DecideNavigation(m_support->feedbackBase(), m_support->identity(), url).kind ==
           NavigationDecision::Kind::Command;
}

bool SupportWindow::BeforeShow(const std::string& url, const std::string& method) {
    std::string next = m_identity ? m_identity->Answered(url, method) : std::string();
    if (next.empty()) return false;
    // Loaded from the loop, not from inside the load being turned down.
    InvokeOnUiThread([this, alive = m_alive, next = std::move(next)] {
        if (*alive && m_host) m_host->Navigate(next);
    });
    return true;
}

void SupportWindow::RunCommand(PageCommand command) {
    // One command at a time: a chooser or the capture runs a loop of its own meanwhile.
    if (m_inCommand || closed()) return;
    m_inCommand = true;
    switch (command) {
    case PageCommand::Screenshot:
        TakeScreenshot();
        break;
    case PageCommand::AddImage:
        AddAttachment(AttachmentKind::Image);
        break;
    case PageCommand::AddFile:
        AddAttachment(AttachmentKind::Archive);
        break;
    case PageCommand::None:
        break;
    }
    m_inCommand = false;
}

void SupportWindow::TakeScreenshot() {
    gtk_widget_hide(GTK_WIDGET(m_window));
    RunLoopFor(kHiddenSettleMs);
    if (closed()) return; // closed with its owner meanwhile: nothing to capture for
    std::optional<std::string> png = m_hooks.captureScreen();
    if (closed()) return; // closed with its owner meanwhile
    gtk_widget_show(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
    if (png) Started(m_uploads->StartUpload(ScreenshotFileName(std::time(nullptr)), std::move(*png)));
}

void SupportWindow::AddAttachment(AttachmentKind kind) {
    const std::optional<std::string> path = m_hooks.pickFile(m_window, kind);
    if (closed() || !path) return;
    Started(m_uploads->StartAttachmentUpload(*path, kind));
}

void SupportWindow::Started(AttachmentUploads::Start start) {
    // A busy or refused choice is dropped without a word, as the pages expect.
    if (start == AttachmentUploads::Start::TooLarge && !closed())
        m_hooks.showError(m_window, kAttachmentTooLargeText);
}

void ShowSupportDialog(std::shared_ptr<ZuvoSupport> support, GtkWindow* owner, const std::u16string& title,
                       int32_t /*captionColor*/) {
    SupportWindow window(std::move(support), owner, title);
    if (!window.Show()) return;
    RunUntilDestroyed(window.window());
}

} // namespace obpublic
