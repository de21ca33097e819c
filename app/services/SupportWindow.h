#pragma once

#include "app/services/BrowserHost.h"
#include "obpublic/AttachmentUpload.h"
#include "obpublic/Support.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWindow GtkWindow;

// The support and feedback window: the feedback site in the embedded browser, opened on
// the page the unread replies call for. The question pages of the main frame get the
// machine's identity added (PageIdentity); the pages' three commands take a screenshot or
// let the user choose an image or an archive, which is uploaded while the page is told how
// it went.
//
// UI thread only. The window owns its upload; closing it stops the transfer and joins.
namespace obpublic {

// What the window does natively; each has the real thing as its default and tests replace
// them.
struct SupportWindowHooks {
    // The user's screen selection as PNG bytes (CaptureScreenRegion).
    std::function<std::optional<std::string>()> captureScreen;
    // The user's chosen file (PickAttachment).
    std::function<std::optional<std::string>(GtkWindow* parent, AttachmentKind kind)> pickFile;
    // An error message box over the window.
    std::function<void(GtkWindow* parent, const std::u16string& text)> showError;
    // Where the pages' new-window links go (OpenInBrowser).
    std::function<void(const std::string& url)> openExternal;
};

class SupportWindow {
public:
    SupportWindow(std::shared_ptr<ZuvoSupport> support, GtkWindow* owner, std::u16string title,
                  SupportWindowHooks hooks = {});
    // Destroys the window when it is still open.
    ~SupportWindow();
    SupportWindow(const SupportWindow&) = delete;
    SupportWindow& operator=(const SupportWindow&) = delete;

    // Makes the window, opens the start page (the unread ids are taken from the service)
    // and shows it. False, with nothing shown, when the feedback address breaks the
    // transport rules (HttpClient.h) or the browser could not be made.
    bool Show();
    void Close();
    bool closed() const { return m_window == nullptr; }
    bool uploading() const { return m_uploads && m_uploads->busy(); }

    GtkWindow* window() const { return m_window; }
    BrowserHost* host() const { return m_host.get(); }

private:
    bool BeforeNavigate(const std::string& url);
    bool BeforeShow(const std::string& url, const std::string& method);
    void RunCommand(PageCommand command);
    void TakeScreenshot();
    void AddAttachment(AttachmentKind kind);
    void Started(AttachmentUploads::Start start);
    void Destroyed();

    std::shared_ptr<ZuvoSupport> m_support;
    GtkWindow* m_owner;
    std::u16string m_title;
    SupportWindowHooks m_hooks;
    GtkWindow* m_window = nullptr; // null once destroyed
    std::unique_ptr<BrowserHost> m_host;
    std::unique_ptr<AttachmentUploads> m_uploads;
    std::optional<PageIdentity> m_identity;
    bool m_inCommand = false;
    Liveness m_alive = MakeLiveness();
};

// Shows the feedback window modally over owner and returns when it is closed (or its owner
// destroyed). captionColor is not used: the window manager draws the caption.
void ShowSupportDialog(std::shared_ptr<ZuvoSupport> support, GtkWindow* owner, const std::u16string& title,
                       int32_t captionColor);

} // namespace obpublic
