/*
 * Holds the rules of the feedback window and the background fetch of unread reply ids.
 * SupportPageUrl builds page addresses; DecideNavigation sorts a navigation into a reload with
 * IdentityQuery added, a page command, or nothing; PageIdentity wraps it with a memory of the
 * addresses reloaded since the last shown page. ZuvoSupport::Create builds the identity and starts
 * FetchUnread on a worker, which stores the parsed ids under m_idsMutex and then reports their
 * count; the UI reads them through UnreadIds or TakeUnreadIds.
 */
#include "obpublic/Support.h"

#include "obpublic/FormBody.h"
#include "obpublic/HttpClient.h"
#include "obpublic/HttpGet.h"
#include "obpublic/JsonRead.h"
#include "obpublic/SystemInfo.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"

#include <limits>
#include <utility>

namespace obpublic {
namespace {

// ASCII-only folding: bytes of UTF-8 sequences pass unchanged, so the comparison is exact outside
// A-Z.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // An empty prefix never matches, which stops an empty SupportPageUrl (service off) from
    // matching every URL.
    return !prefix.empty() && text.size() >= prefix.size() &&
           EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Support] " + line);
}

} // namespace

PageCommand ParsePageCommand(std::string_view url) {
    // The whole URL must equal a command link; any extra text gives None.
    if (EqualsNoCase(url, kPageCommandUrls[0])) return PageCommand::Screenshot;
    if (EqualsNoCase(url, kPageCommandUrls[1])) return PageCommand::AddImage;
    if (EqualsNoCase(url, kPageCommandUrls[2])) return PageCommand::AddFile;
    return PageCommand::None;
}

std::string SupportPageUrl(std::string_view feedbackBase, std::string_view page) {
    return ServiceUrl(feedbackBase, "/orrenby_feedback/index.php?to=" + std::string(page));
}

std::string IdentityQuery(const SupportIdentity& identity) {
    return "&guid=" + UrlEncode(WideToUtf8(identity.guid)) +
           "&product_id=" + platform::FormatInt(identity.productId) +
           "&version=" + UrlEncode(WideToUtf8(identity.version)) +
           "&system_info=" + UrlEncode(WideToUtf8(identity.systemInfo)) +
           "&vip=" + (identity.vip != 0 ? "1" : "0");
}

std::string StartPageUrl(std::string_view feedbackBase, const std::vector<int32_t>& unreadIds) {
    if (unreadIds.empty()) return SupportPageUrl(feedbackBase, "home");
    // With ids [7] this gives the question page plus "&id=7"; with [7,9] it gives my-feedback.
    if (unreadIds.size() == 1) {
        const std::string page = SupportPageUrl(feedbackBase, "question");
        // An empty page means the service is off, so no id is appended.
        return page.empty() ? page : page + "&id=" + platform::FormatInt(unreadIds.front());
    }
    return SupportPageUrl(feedbackBase, "my-feedback");
}

NavigationDecision DecideNavigation(std::string_view feedbackBase, const SupportIdentity& identity,
                                    std::string_view url) {
    NavigationDecision decision;
    if (url.empty()) return decision;
    // The fragment never reaches the server: the page is told by what comes before it, and
    // the identity goes in front of it.
    const std::string_view sent = url.substr(0, url.find('#'));
    // Keeps the '#': for a question address ending "#top", the result is that address, then the
    // identity query, then "#top".
    const std::string_view fragment = url.substr(sent.size());
    // "guid" anywhere means the identity is already there (a path such as "/guide" counts too).
    if (sent.find("guid") == std::string_view::npos) {
        const bool questionPage = StartsWithNoCase(sent, SupportPageUrl(feedbackBase, "write-question")) ||
                                  StartsWithNoCase(sent, SupportPageUrl(feedbackBase, "question"));
        const std::string myFeedback = SupportPageUrl(feedbackBase, "my-feedback");
        // my-feedback must match whole, unlike the question pages, which match by prefix; the
        // emptiness check keeps an empty base from matching an empty part before '#'.
        if (questionPage || (!myFeedback.empty() && EqualsNoCase(sent, myFeedback))) {
            decision.kind = NavigationDecision::Kind::Renavigate;
            decision.url = std::string(sent) + IdentityQuery(identity) + std::string(fragment);
            return decision;
        }
    }
    // Command parsing uses the full url, fragment included, and is reached only when no reload was
    // chosen.
    decision.command = ParsePageCommand(url);
    if (decision.command != PageCommand::None) decision.kind = NavigationDecision::Kind::Command;
    return decision;
}

PageIdentity::PageIdentity(std::string feedbackBase, SupportIdentity identity)
    : m_feedbackBase(std::move(feedbackBase)), m_identity(std::move(identity)) {}

std::string PageIdentity::Renavigate(std::string_view url) {
    const NavigationDecision decision = DecideNavigation(m_feedbackBase, m_identity, url);
    if (decision.kind != NavigationDecision::Kind::Renavigate) return {};
    // The same address coming back means the identity was dropped again; it is shown as it is
    // rather than reloaded in a loop.
    for (const std::string& done : m_renavigated)
        if (done == url) {
            Log("a question page came back without the identity again: shown as it is");
            return {};
        }
    // At most kMaxIdentityLoads (3) different addresses are reloaded in a row; the fourth is shown
    // as it came.
    if (m_renavigated.size() >= kMaxIdentityLoads) {
        Log("question pages keep coming back without the identity: shown as it is");
        return {};
    }
    m_renavigated.emplace_back(url);
    return decision.url;
}

std::string PageIdentity::Start(std::string_view url) {
    const std::string next = Renavigate(url);
    // Unlike Answered, Start never returns empty: without a reload the program loads url itself.
    return next.empty() ? std::string(url) : next;
}

std::string PageIdentity::Answered(std::string_view url, std::string_view method) {
    std::string next;
    // Only a GET is reloaded; for any other method next stays empty, so the page is shown and the
    // memory is cleared.
    if (EqualsNoCase(method, "GET")) next = Renavigate(url);
    // Clearing here is what limits the count to loads with no page shown between them.
    if (next.empty()) m_renavigated.clear(); // this page is shown
    return next;
}

std::vector<int32_t> ParseUnreadIds(std::u16string_view reply) {
    std::vector<int32_t> ids;
    if (reply.empty()) return ids;
    const nlohmann::json root = ParseJson(WideToUtf8(reply));
    if (!root.is_array()) return ids;
    for (const nlohmann::json& element : root) {
        if (!element.is_object()) continue;
        const auto id = element.find("id");
        if (id == element.end()) continue;
        if (id->is_number_unsigned()) {
            // Large unsigned ids wrap: 4294967295 becomes -1.
            ids.push_back(static_cast<int32_t>(static_cast<uint32_t>(id->get<uint64_t>())));
        } else if (id->is_number_integer()) {
            ids.push_back(static_cast<int32_t>(static_cast<uint32_t>(id->get<int64_t>())));
        } else if (id->is_string()) {
            int64_t value = 0;
            // Text ids outside the int32 range are dropped rather than wrapped, unlike numeric
            // ones.
            if (platform::ParseLeadingInt64(id->get_ref<const std::string&>(), value) &&
                value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
                ids.push_back(static_cast<int32_t>(value));
        }
    }
    return ids;
}

std::u16string GetFileNamePart(std::u16string_view path) {
    // Only '/' separates; a backslash stays part of the name.
    const size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string GetFileExtension(std::u16string_view path) {
    const std::u16string name = GetFileNamePart(path);
    // Searched in the name only, so a dot in a directory, as in "a.b/c", gives no extension.
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::string UrlEncode(std::string_view utf8) {
    return FormEncode(utf8);
}

std::shared_ptr<ZuvoSupport> ZuvoSupport::Create(const ServiceEndpoints& endpoints, UnreadCallback onUnread,
                                                 std::u16string guid, int32_t productId,
                                                 std::u16string version, int32_t vip) {
    // The home address serves as the test of whether a feedback base is set.
    if (SupportPageUrl(endpoints.feedback, "home").empty()) {
        Log("the feedback service is off (no address); no support object");
        return nullptr;
    }
    // The system text is read once here and kept in the identity.
    SupportIdentity identity{std::move(guid), productId, std::move(version), GetSystemInfoText(), vip};
    auto support =
        std::make_shared<ZuvoSupport>(endpoints.feedback, std::move(identity), std::move(onUnread));
    support->StartUnreadFetch();
    return support;
}

ZuvoSupport::ZuvoSupport(std::string feedbackBase, SupportIdentity identity, UnreadCallback onUnread)
    : m_feedbackBase(std::move(feedbackBase)), m_identity(std::move(identity)),
      m_onUnread(std::move(onUnread)) {}

ZuvoSupport::~ZuvoSupport() {
    // Setting m_cancel stops a request in progress and makes FetchUnread skip onUnread if it has
    // not checked yet; the join then waits for the thread.
    m_cancel.store(true);
    if (m_worker.joinable()) m_worker.join();
}

void ZuvoSupport::StartUnreadFetch() {
    // An earlier fetch is joined before m_worker is assigned, since assigning to a joinable
    // std::thread calls std::terminate.
    if (m_worker.joinable()) m_worker.join();
    const std::string url = SupportPageUrl(m_feedbackBase, "fetch-unread-message");
    if (url.empty()) return;
    m_running.store(true);
    try {
        m_worker = std::thread(&ZuvoSupport::FetchUnread, this,
                               Utf8ToWide(url + "&guid=" + UrlEncode(WideToUtf8(m_identity.guid))));
    } catch (...) {
        m_running.store(false);
        throw;
    }
}

void ZuvoSupport::FetchUnread(const std::u16string& url) {
    std::vector<int32_t> ids = ParseUnreadIds(SupportHttpGet(url, &m_cancel));
    // The count is taken before the ids are moved into the shared list, so onUnread reports this
    // fetch even if TakeUnreadIds empties the list first.
    const auto count = static_cast<int32_t>(ids.size());
    {
        std::lock_guard lock(m_idsMutex);
        m_unreadIds = std::move(ids);
    }
    // Cleared before onUnread, so the callback already sees running() as false.
    m_running.store(false);
    if (m_cancel.load() || ServicesStopping()) return;
    if (m_onUnread) m_onUnread(count);
}

std::vector<int32_t> ZuvoSupport::UnreadIds() const {
    std::lock_guard lock(m_idsMutex);
    return m_unreadIds;
}

std::vector<int32_t> ZuvoSupport::TakeUnreadIds() {
    std::lock_guard lock(m_idsMutex);
    // Swaps in an empty list under the lock, so a second call gets nothing until another fetch
    // stores ids.
    return std::exchange(m_unreadIds, {});
}

} // namespace obpublic
