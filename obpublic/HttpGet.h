#pragma once

#include <atomic>
#include <string>

// The blocking GETs of the common services: the reply body decoded from UTF-8 (invalid
// bytes become U+FFFD), or empty on any failure. An empty reply and a failed request look
// the same to callers. The status is not looked at: an error page comes back as text, and
// the JSON readers of the callers refuse it. cancel: the caller's own stop, beside the
// process-wide one (HttpClient.h).
namespace obpublic {

// The user agent the maker's servers know the support client and the install record by.
inline constexpr const char* kSupportUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Through the fetch hook when one is set (Hooks.h), else HttpGetWinInet.
std::u16string HttpGet(const std::u16string& url, const std::atomic<bool>* cancel = nullptr);
// Always over the network, with an empty user agent.
std::u16string HttpGetWinInet(const std::u16string& url, const std::atomic<bool>* cancel = nullptr);
// Always over the network, with kSupportUserAgent.
std::u16string SupportHttpGet(const std::u16string& url, const std::atomic<bool>* cancel = nullptr);

} // namespace obpublic
