#pragma once

#include "obpublic/Endpoints.h"
#include "platform/MainWindowMessages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The program's link to the maker's feedback service: the count of feedback replies the
// user has not read yet, and the rules of the feedback window (start page, the identity
// added to the question pages, the page commands). The window itself lives in
// app/services/SupportWindow.h; attachments in AttachmentUpload.h.
//
// Threads: the unread fetch runs once on a thread owned by the service and calls onUnread
// with the number of unread ids on that thread (the application posts WM_UNREAD_COUNT to
// the main window from there). The id list is guarded by a mutex: the UI thread takes it
// when the feedback window opens. The destructor stops a fetch in progress and joins, so it
// must not run inside onUnread; a fetch stopped that way, or by the process-wide stop,
// calls no onUnread.
namespace obpublic {

// The main window's message for it (platform/MainWindowMessages.h).
using platform::WM_UNREAD_COUNT;
// The number the feedback server knows the program by.
inline constexpr int32_t kSupportProductId = 13;

// What every question page is told about this machine.
struct SupportIdentity {
    std::u16string guid;
    int32_t productId = kSupportProductId;
    std::u16string version;
    std::u16string systemInfo;
    int32_t vip = 0;
};

// The three commands the feedback pages give through links.
enum class PageCommand { None, Screenshot, AddImage, AddFile };

// The link texts of the commands, in the order Screenshot, AddImage, AddFile.
inline constexpr const char* kPageCommandUrls[] = {"javascript:screenshot;", "javascript:add-image;",
                                                   "javascript:add-file;"};

// The command a whole URL names, ignoring letter case; None for anything else.
PageCommand ParsePageCommand(std::string_view url);

// A feedback page: base + "/orrenby_feedback/index.php?to=" + page; empty when base is
// empty (the feedback service is off).
std::string SupportPageUrl(std::string_view feedbackBase, std::string_view page);

// "&guid=..&product_id=..&version=..&system_info=..&vip=0|1", every value percent-encoded
// as UTF-8, of any length.
std::string IdentityQuery(const SupportIdentity& identity);

// The page the feedback window opens on: "home" without unread replies, the one reply's
// "question" page with "&id=", or "my-feedback" for several.
std::string StartPageUrl(std::string_view feedbackBase, const std::vector<int32_t>& unreadIds);

// What the feedback window does with a navigation of its page (start page included).
struct NavigationDecision {
    enum class Kind { Proceed, Renavigate, Command };
    Kind kind = Kind::Proceed;
    std::string url;                         // Renavigate: where to instead
    PageCommand command = PageCommand::None; // Command
};

// A question page (write-question or question by prefix, my-feedback exactly, ignoring
// case) without "guid" anywhere in the URL before its fragment is cancelled and loaded
// again with the identity query inserted before the fragment; a command URL is cancelled
// and run; anything else proceeds.
NavigationDecision DecideNavigation(std::string_view feedbackBase, const SupportIdentity& identity,
                                    std::string_view url);

// The identity rule of one feedback window, for the pages of its main frame only: the
// engine tells a frame's page from the window's only once the page has answered, so the
// rule is applied then, and a frame's page is left as it is.
//
// A page that DecideNavigation sends again with the identity is loaded again, but not when
// it was asked for with a body (any method but GET: a form's POST), which a new load would
// drop, not when that address was loaded again already since the last page shown, and not
// after kMaxIdentityLoads such loads since then: a server that drops the identity in a
// redirect, or sends each page that has it on to another question page, is not asked for
// ever, and what is remembered stays that small.
class PageIdentity {
public:
    PageIdentity(std::string feedbackBase, SupportIdentity identity);

    // The program's own first load of url: the address to load, with the identity when
    // its page gets one.
    std::string Start(std::string_view url);
    // The main frame's page at url, asked for with method, has answered: the address to
    // load instead, or empty to show it as it is.
    std::string Answered(std::string_view url, std::string_view method);

    // Loads with the identity in a row, no page shown between them, before the next page
    // is shown as it came.
    static constexpr size_t kMaxIdentityLoads = 3;

private:
    std::string Renavigate(std::string_view url);

    std::string m_feedbackBase;
    SupportIdentity m_identity;
    // The addresses loaded again since the last page shown.
    std::vector<std::string> m_renavigated;
};

// The ids of a reply: an array of objects whose "id" is an integer (truncated to 32 bits)
// or decimal text; other elements, float ids and text that is not a number are skipped.
// Anything but an array gives nothing.
std::vector<int32_t> ParseUnreadIds(std::u16string_view reply);

// The text after the last '/' (the whole path when there is none).
std::u16string GetFileNamePart(std::u16string_view path);
// The name part's text from its last '.' on, dot included; empty without a dot.
std::u16string GetFileExtension(std::u16string_view path);
// Letters, digits and "-._~" stay; every other byte becomes %XX (upper-case hex).
std::string UrlEncode(std::string_view utf8);

class ZuvoSupport {
public:
    using UnreadCallback = std::function<void(int32_t count)>;

    // The service with its identity (the system text is read here), its unread fetch
    // started. Null when the feedback service is off: no thread, no request.
    static std::shared_ptr<ZuvoSupport> Create(const ServiceEndpoints& endpoints, UnreadCallback onUnread,
                                               std::u16string guid, int32_t productId, std::u16string version,
                                               int32_t vip);

    // Starts nothing; Create is the way in.
    ZuvoSupport(std::string feedbackBase, SupportIdentity identity, UnreadCallback onUnread);
    ~ZuvoSupport();
    ZuvoSupport(const ZuvoSupport&) = delete;
    ZuvoSupport& operator=(const ZuvoSupport&) = delete;

    // Joins a previous fetch, then fetches the unread ids on a new thread. A thread that
    // cannot be made throws std::system_error.
    void StartUnreadFetch();
    bool running() const { return m_running.load(); }

    std::vector<int32_t> UnreadIds() const;
    // The ids, leaving the list empty (the feedback window shows them now).
    std::vector<int32_t> TakeUnreadIds();

    const SupportIdentity& identity() const { return m_identity; }
    const std::string& feedbackBase() const { return m_feedbackBase; }

private:
    void FetchUnread(const std::u16string& url);

    std::string m_feedbackBase;
    SupportIdentity m_identity;
    UnreadCallback m_onUnread;
    mutable std::mutex m_idsMutex;
    std::vector<int32_t> m_unreadIds;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
};

} // namespace obpublic
