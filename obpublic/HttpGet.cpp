/*
 * Blocking GETs that return the reply as UTF-16 text: HttpGet prefers the fetch hook, and both
 * network variants build a default HttpRequest that differs only in its user agent.
 */
#include "obpublic/HttpGet.h"

#include "obpublic/Hooks.h"
#include "obpublic/HttpClient.h"
#include "platform/Utf.h"

namespace obpublic {
namespace {

std::u16string Get(const std::u16string& url, const char* userAgent, const std::atomic<bool>* cancel) {
    HttpRequest request;
    request.url = WideToUtf8(url);
    request.userAgent = userAgent;
    request.cancel = cancel;
    const HttpResult result = Request(request);
    return result.ok ? Utf8ToWide(result.body) : std::u16string();
}

} // namespace

std::u16string HttpGet(const std::u16string& url, const std::atomic<bool>* cancel) {
    // The hook gets only the URL, not cancel, and its text is returned unchanged.
    if (const FetchFunction hook = CopyFetchHook()) return hook(url);
    return HttpGetWinInet(url, cancel);
}

std::u16string HttpGetWinInet(const std::u16string& url, const std::atomic<bool>* cancel) {
    return Get(url, "", cancel);
}

std::u16string SupportHttpGet(const std::u16string& url, const std::atomic<bool>* cancel) {
    return Get(url, kSupportUserAgent, cancel);
}

} // namespace obpublic
