/*
 * Fetches the product's news list once on a worker thread and filters it into the items to show.
 * The constructor starts ThreadProc, which stores the raw reply under m_replyMutex, clears
 * m_running and then calls onReady unless cancelled or the services are stopping. Parse copies the
 * reply under the same mutex and hands it to ParseNewsReply with the skip list, last seen id, type
 * filter and today's date. ParseNewsReply depends only on its arguments and the language hook, and
 * uses IsNewsIdListed, NewsLangMatches and the date values as its tests.
 */
#include "obpublic/News.h"

#include "obpublic/Helpers.h"
#include "obpublic/Hooks.h"
#include "obpublic/HttpClient.h"
#include "obpublic/HttpGet.h"
#include "obpublic/JsonRead.h"
#include "platform/CaseFold.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"

#include <ctime>
#include <utility>

namespace obpublic {
namespace {

// Folds each UTF-16 code unit on its own, so both sides of the language comparison get the same
// per-unit folding.
std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = platform::FoldLower(c);
    return out;
}

} // namespace

GetNews::GetNews(ReadyCallback onReady, std::u16string requestUrl, std::u16string skipIds, uint8_t typeFilter,
                 int32_t lastSeenId)
    : m_onReady(std::move(onReady)), m_requestUrl(std::move(requestUrl)), m_typeFilter(typeFilter),
      m_skipIds(std::move(skipIds)), m_lastSeenId(lastSeenId) {
    // With no address no thread is started, so m_worker stays unjoinable and the destructor has
    // nothing to join.
    if (m_requestUrl.empty()) {
        platform::DebugLog("[QHV][News] the news service is off (no address); nothing fetched");
        return;
    }
    // Set before the thread exists so running() is already true when the constructor returns;
    // reset if std::thread throws, before the exception leaves the constructor.
    m_running.store(true);
    try {
        m_worker = std::thread(&GetNews::ThreadProc, this);
    } catch (...) {
        m_running.store(false);
        throw;
    }
}

GetNews::~GetNews() {
    // Raising m_cancel first lets HttpGet give up a request in progress, and makes ThreadProc skip
    // onReady if it has not reached that check yet.
    m_cancel.store(true);
    if (m_worker.joinable()) m_worker.join();
}

std::u16string GetNews::MakeRequestUrl(const ServiceEndpoints& endpoints, int32_t productId) {
    return Utf8ToWide(
        ServiceUrl(endpoints.news, "/messages/index.php?to=checknews&pid=" + platform::FormatInt(productId)));
}

void GetNews::ThreadProc() {
    // The reply is stored even when cancelled; the mutex is needed because Parse may read it from
    // another thread at the same time.
    std::u16string reply = HttpGet(m_requestUrl, &m_cancel);
    {
        std::lock_guard lock(m_replyMutex);
        m_reply = std::move(reply);
    }
    // Cleared before onReady, so the callback and anything it hands the fetcher to already see
    // running() as false.
    m_running.store(false);
    if (m_cancel.load() || ServicesStopping()) return;
    if (m_onReady) m_onReady(this);
}

std::vector<NewsInfo> GetNews::Parse() const {
    std::u16string reply;
    {
        std::lock_guard lock(m_replyMutex);
        reply = m_reply;
    }
    // Works on a copy, so the lock is not held while the JSON is parsed; an empty reply gives no
    // items.
    return ParseNewsReply(reply, m_skipIds, m_lastSeenId, m_typeFilter, TodayLocalDate());
}

std::unique_ptr<GetNews> MakeGetNews(GetNews::ReadyCallback onReady, const ServiceEndpoints& endpoints,
                                     int32_t productId, std::u16string skipIds, uint8_t typeFilter,
                                     int32_t lastSeenId) {
    return std::make_unique<GetNews>(std::move(onReady), GetNews::MakeRequestUrl(endpoints, productId),
                                     std::move(skipIds), typeFilter, lastSeenId);
}

std::vector<NewsInfo> ParseNewsReply(std::u16string_view reply, std::u16string_view skipIds,
                                     int32_t lastSeenId, uint8_t typeFilter, int32_t today) {
    std::vector<NewsInfo> items;
    if (reply.empty()) return items;
    const nlohmann::json root = ParseJson(WideToUtf8(reply));
    if (root.is_discarded()) return items;
    // No news at all without a server time; one that cannot be read is today.
    const std::u16string serverTime = JsonGetString(root, "servertime");
    if (serverTime.empty()) return items;
    int32_t serverDate = ParseDate(serverTime);
    if (serverDate == 0) serverDate = today;

    const auto news = root.find("news");
    if (news == root.end() || !news->is_array()) return items;
    for (const nlohmann::json& element : *news) {
        const int32_t id = JsonGetInt(element, "id");
        if (IsNewsIdListed(skipIds, id)) continue;
        // A lastSeenId of 0 or below turns this test off; with lastSeenId 42, items 1 to 42 are
        // dropped and 43 is kept.
        if (lastSeenId >= 1 && lastSeenId >= id) continue;
        const int32_t expired = ParseDate(JsonGetString(element, "expired"));
        // An item without a readable expiry is dropped; one whose expiry equals serverDate is
        // still shown, since only a smaller value is skipped.
        if (expired == 0 || expired < serverDate) continue;
        const std::u16string lang = JsonGetString(element, "lang");
        // An item without a language goes to every user.
        if (!lang.empty() && !NewsLangMatches(lang)) continue;
        const int32_t type = JsonGetInt(element, "type");
        // Type 0 items pass only when typeFilter is 0; every other type passes whatever the
        // filter.
        if (type == 0 && typeFilter != 0) continue;
        NewsInfo item;
        item.id = id;
        item.type = type;
        item.title = JsonGetString(element, "title");
        item.url = JsonGetString(element, "url");
        item.FormWidth = JsonGetInt(element, "FormWidth");
        item.FormHeight = JsonGetInt(element, "FormHeight");
        item.expired = expired;
        item.lang = lang;
        item.color = JsonGetInt(element, "color");
        items.push_back(std::move(item));
    }
    return items;
}

bool IsNewsIdListed(std::u16string_view skipIds, int32_t id) {
    if (skipIds.empty()) return false;
    const std::u16string text = platform::FormatIntW(id);
    // Splits on commas without trimming: for skipIds "3, 7" and id 7 the piece is " 7", which does
    // not match, while "3,7" does.
    for (size_t start = 0;;) {
        const size_t comma = skipIds.find(u',', start);
        const std::u16string_view piece = skipIds.substr(start, comma - start);
        // Empty pieces from doubled or trailing commas never match.
        if (!piece.empty() && piece == text) return true;
        if (comma == std::u16string_view::npos) return false;
        start = comma + 1;
    }
}

bool NewsLangMatches(std::u16string_view lang) {
    const std::u16string code = Lower(GetLanguageCodeFromHook());
    const std::u16string wanted = Lower(lang);
    // For code "en|EN-us" folded to "en|en-us", lang "EN-US" matches the second piece; the last
    // piece after the final bar is compared in the npos branch.
    for (size_t start = 0; start < code.size();) {
        const size_t bar = code.find(u'|', start);
        if (bar == std::u16string::npos) return std::u16string_view(code).substr(start) == wanted;
        if (std::u16string_view(code).substr(start, bar - start) == wanted) return true;
        start = bar + 1;
    }
    // Reached only for an empty code or one ending in '|'.
    return false;
}

int32_t TodayLocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; packing as yyyymmdd makes
    // later days compare greater.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

} // namespace obpublic
