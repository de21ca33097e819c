#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The one HTTP transfer of the common services, on libcurl (loaded by the first request; a
// request fails when it cannot be loaded).
//
// Transport rules, for every request: https with the system's certificate store and
// verification always on; plain http only to loopback hosts (127.0.0.0/8, ::1, localhost),
// where tests run their server. Redirects are followed by the same rule, and never from
// https down to http. Every reply has a size cap and every request time-outs; a transfer
// that fails in any way, a cut one included, gives no body at all.
//
// Threads: Request blocks its calling thread (a service worker, never the UI thread). It
// ends within kStopPollMs of ServicesStopping() or its own cancel flag turning true, so
// that every service thread can be joined at once at shutdown.
namespace obpublic {

// Replies of the services are small JSON documents or pages; 1 MiB is far beyond any of
// them and still harmless in memory.
inline constexpr size_t kJsonReplyCap = 1024 * 1024;
// A host that accepts the connection but sends nothing is dropped after these.
inline constexpr long kConnectTimeoutMs = 10000;
inline constexpr long kRequestTimeoutMs = 30000;
// How often a transfer in progress looks at the stop flags.
inline constexpr long kStopPollMs = 25;

// One file of a multipart/form-data POST. libcurl escapes '"', CR and LF in the name and
// the file name (as %22, %0D, %0A), so a file name cannot break its header or add parts,
// and picks a random boundary, which no file's bytes can be made to contain on purpose.
struct HttpFilePart {
    std::string name;        // the form field
    std::string fileName;    // UTF-8
    std::string contentType; // such as "application/octet-stream"
    std::string data;
};

struct HttpRequest {
    std::string url; // UTF-8
    std::string userAgent;
    bool post = false;
    std::string body; // sent when post
    // When not empty: a multipart/form-data POST of these parts (post and body unused).
    std::vector<HttpFilePart> fileParts;
    std::vector<std::string> headers; // "Name: value" lines beyond Accept-Charset
    size_t maxBytes = kJsonReplyCap;  // a longer reply fails
    long connectTimeoutMs = kConnectTimeoutMs;
    long timeoutMs = kRequestTimeoutMs;
    // Fails when fewer than lowSpeedBytes per second move over lowSpeedSeconds; 0: off.
    long lowSpeedSeconds = 0;
    long lowSpeedBytes = 1;
    const std::atomic<bool>* cancel = nullptr; // the owner's own stop
};

struct HttpResult {
    bool ok = false;  // the whole reply arrived
    long status = 0;  // the last HTTP status that came, also when the body then failed; else 0
    std::string body; // empty unless ok
};

HttpResult Request(const HttpRequest& request);

// Whether the transport rules above allow a request to this URL.
bool IsAllowedUrl(std::string_view url);

// The process-wide stop flag: set once at shutdown, before the service threads are joined.
// Transfers in progress end, and new ones fail at once.
void SetServicesStopping(bool stopping);
bool ServicesStopping();

// libcurl's global state for the life of the program: made by the first request, which
// also loads libcurl, and released after the last service thread was joined (main holds
// one; it loads nothing itself).
class NetworkScope {
public:
    NetworkScope();
    ~NetworkScope();
    NetworkScope(const NetworkScope&) = delete;
    NetworkScope& operator=(const NetworkScope&) = delete;
};

#ifdef HOPVANE_TEST_HOOKS
// Test builds only: trust the certificates of this file in place of the system's store.
void SetTestCaFile(std::string path);
#endif

} // namespace obpublic
