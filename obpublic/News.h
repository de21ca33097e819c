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

// The news notice: one fetch of the product's news list at start-up, filtered down to the
// items this user should see (not yet seen, not expired, in the user's language, of an
// allowed type). The window that shows an item lives in app/services/NewsWindow.h.
//
// Threads: the constructor starts the worker, which fetches once and then calls onReady on
// the worker thread. The application hands the fetcher to the UI thread from there (it
// sends WM_NEWS_READY to the main window and waits), where Parse runs. Parse may run at any
// time on any thread; before the reply it gives nothing. The destructor stops a request in
// progress and joins the worker, so it must not run inside onReady; onReady must return
// once the program's message loop has ended (a send to a window does). A fetch stopped by
// the destructor or the process-wide stop calls no onReady.
namespace obpublic {

// The main window's message for it (platform/MainWindowMessages.h).
using platform::WM_NEWS_READY;
// The number the news server knows the program by (not the update and support one).
inline constexpr int32_t kNewsProductId = 5;

struct NewsInfo {
    int32_t id = -1; // -1: no item
    int32_t type = 0;
    std::u16string title;
    std::u16string url;
    int32_t FormWidth = 0;  // client width in device pixels; 0: the default
    int32_t FormHeight = 0; // client height in device pixels; 0: the default
    int32_t expired = 0;    // yyyymmdd
    std::u16string lang;
    int32_t color = 0; // caption colour 0x00BBGGRR; 0: none
};

class GetNews {
public:
    using ReadyCallback = std::function<void(GetNews* news)>;

    // Starts the worker at once unless requestUrl is empty (the news service is off: no
    // thread, no request, no onReady). A thread that cannot be made throws std::system_error.
    GetNews(ReadyCallback onReady, std::u16string requestUrl, std::u16string skipIds, uint8_t typeFilter,
            int32_t lastSeenId);
    ~GetNews();
    GetNews(const GetNews&) = delete;
    GetNews& operator=(const GetNews&) = delete;

    // The news server's URL for a product; empty when the news service is off.
    static std::u16string MakeRequestUrl(const ServiceEndpoints& endpoints, int32_t productId);

    // The items to show, in reply order; empty before the reply, and for any reply that is
    // not usable.
    std::vector<NewsInfo> Parse() const;
    bool running() const { return m_running.load(); }

private:
    void ThreadProc();

    ReadyCallback m_onReady;
    std::u16string m_requestUrl;
    uint8_t m_typeFilter;
    std::u16string m_skipIds;
    int32_t m_lastSeenId;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_replyMutex;
    std::u16string m_reply;
    std::thread m_worker;
};

// The fetcher for the product with the news server of endpoints.
std::unique_ptr<GetNews> MakeGetNews(GetNews::ReadyCallback onReady, const ServiceEndpoints& endpoints,
                                     int32_t productId, std::u16string skipIds, uint8_t typeFilter,
                                     int32_t lastSeenId);

// The filter of Parse on a reply text. today (yyyymmdd) stands in for a server time that
// cannot be read.
std::vector<NewsInfo> ParseNewsReply(std::u16string_view reply, std::u16string_view skipIds,
                                     int32_t lastSeenId, uint8_t typeFilter, int32_t today);

// Whether the decimal id is one of the comma-separated pieces of skipIds (no trimming).
bool IsNewsIdListed(std::u16string_view skipIds, int32_t id);
// Whether an item's language is one of the '|'-separated pieces of the language hook's
// code, both lower-cased.
bool NewsLangMatches(std::u16string_view lang);

// Today's local date as yyyymmdd.
int32_t TodayLocalDate();

} // namespace obpublic
