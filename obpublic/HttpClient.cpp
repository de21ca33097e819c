#include "obpublic/HttpClient.h"

#include "platform/CurlLibrary.h"
#include "platform/Log.h"
#include "platform/WebUrl.h"

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <mutex>
#include <netinet/in.h>

namespace obpublic {
namespace {

// Redirects are followed here, not by libcurl, so that every hop passes the transport
// rules; five hops is what libcurl would allow with the same setting.
constexpr int kMaxRedirects = 5;

std::atomic<bool> g_stopping{false};

// libcurl's global state is made by the first request rather than at start, as libcurl
// itself is loaded (platform/CurlLibrary.h): it starts the TLS library, whose pages (about
// 2 MB resident, mostly libcrypto) a program with no service on would otherwise hold all
// day. libcurl is private to this file (loaded with RTLD_LOCAL, nothing else calls it) and
// every start and end of its global state runs under this lock, so the first request may
// make it from any thread.
std::mutex g_globalMutex;
bool g_globalMade = false;

bool MakeGlobalState(const platform::CurlApi& curl) {
    std::lock_guard lock(g_globalMutex);
    if (!g_globalMade) g_globalMade = curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return g_globalMade;
}

#ifdef HOPVANE_TEST_HOOKS
std::mutex g_caMutex;
std::string g_caFile;
#endif

// CURL and CURLM are both void here, so each handle kind has a deleter of its own. Handles
// exist only once libcurl is loaded.
struct EasyFree {
    void operator()(CURL* easy) const { platform::Curl()->easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { platform::Curl()->multi_cleanup(multi); }
};
struct CurlFree {
    void operator()(curl_mime* mime) const { platform::Curl()->mime_free(mime); }
    void operator()(CURLU* url) const { platform::Curl()->url_cleanup(url); }
    void operator()(curl_slist* list) const { platform::Curl()->slist_free_all(list); }
    void operator()(char* text) const { platform::Curl()->free(text); }
};
template <typename T> using CurlPtr = std::unique_ptr<T, CurlFree>;

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Http] " + line);
}

// Logged without the query, which may carry the machine identifier.
std::string ForLog(std::string_view url) {
    return std::string(url.substr(0, url.find('?')));
}

bool Stopped(const std::atomic<bool>* cancel) {
    return g_stopping.load() || (cancel && cancel->load());
}

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // IPv6 literals in brackets
};

bool SplitUrl(std::string_view url, UrlParts& out) {
    // libcurl takes a C string: after a NUL it would check only the text before it.
    if (platform::HasControlCharacter(url)) return false;
    const platform::CurlApi* loaded = platform::Curl();
    if (!loaded) return false;
    const platform::CurlApi& curl = *loaded;
    CurlPtr<CURLU> handle(curl.url());
    if (!handle || curl.url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl.url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    CurlPtr<char> schemeOwner(scheme);
    if (curl.url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    CurlPtr<char> hostOwner(host);
    out.scheme = scheme;
    out.host = host;
    return true;
}

bool IsLoopbackHost(std::string host) {
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        const std::string inner = host.substr(1, host.size() - 2);
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

bool IsHttps(std::string_view url) {
    UrlParts parts;
    return SplitUrl(url, parts) && parts.scheme == "https";
}

struct Sink {
    std::string body;
    size_t cap = 0;
};

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (bytes > sink->cap - sink->body.size()) return 0; // over the cap: the transfer fails
    sink->body.append(data, bytes);
    return bytes;
}

// Runs one transfer, looking at the stop flags between waits of at most kStopPollMs; a
// plain curl_easy_perform would only notice them about once a second while a host is
// silent.
CURLcode Perform(const platform::CurlApi& curl, CURLM* multi, CURL* easy, const std::atomic<bool>* cancel) {
    if (curl.multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    while (!Stopped(cancel)) {
        int running = 0;
        if (curl.multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            result = CURLE_RECV_ERROR;
            int left = 0;
            while (CURLMsg* message = curl.multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        if (curl.multi_poll(multi, nullptr, 0, kStopPollMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl.multi_remove_handle(multi, easy);
    return result;
}

// Options that hold for every hop of one request.
void SetTransferOptions(const platform::CurlApi& curl, CURL* e, const HttpRequest& request,
                        curl_slist* headers, Sink& sink, char* error) {
    curl.easy_setopt(e, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    if (request.lowSpeedSeconds > 0) {
        curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytes);
        curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
    }
#ifdef HOPVANE_TEST_HOOKS
    std::string caFile;
    {
        std::lock_guard lock(g_caMutex);
        caFile = g_caFile;
    }
    if (!caFile.empty()) {
        curl.easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        curl.easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
#endif
}

// The request's body: file parts as a multipart form (kept in `mime`, which must outlive the
// transfer), else the POST body. False when a part cannot be made.
bool SetBody(const platform::CurlApi& curl, CURL* e, const HttpRequest& request, CurlPtr<curl_mime>& mime) {
    if (!request.fileParts.empty()) {
        mime.reset(curl.mime_init(e));
        if (!mime) return false;
        for (const HttpFilePart& file : request.fileParts) {
            curl_mimepart* part = curl.mime_addpart(mime.get());
            if (!part || curl.mime_name(part, file.name.c_str()) != CURLE_OK ||
                curl.mime_filename(part, file.fileName.c_str()) != CURLE_OK ||
                curl.mime_type(part, file.contentType.c_str()) != CURLE_OK ||
                curl.mime_data(part, file.data.data(), file.data.size()) != CURLE_OK)
                return false;
        }
        curl.easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
    } else if (request.post) {
        curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl.easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }
    return true;
}

// Runs the transfer hop by hop, each redirect checked against the transport rules, all
// within the request's time-out.
HttpResult FollowHops(const platform::CurlApi& curl, CURLM* multi, CURL* e, const HttpRequest& request,
                      Sink& sink, char* error) {
    HttpResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0) {
            Log("timed out: " + ForLog(request.url));
            return result;
        }
        const bool secure = IsHttps(url);
        curl.easy_setopt(e, CURLOPT_URL, url.c_str());
        curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
        // Plain http goes to this machine only, never through a proxy.
        curl.easy_setopt(e, CURLOPT_PROXY, secure ? nullptr : "");
        curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, left);
        sink.body.clear();
        error[0] = '\0';
        const CURLcode code = Perform(curl, multi, e, request.cancel);
        long status = 0;
        curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        result.status = status;
        if (code != CURLE_OK) {
            if (code == CURLE_ABORTED_BY_CALLBACK)
                Log(ForLog(url) + " stopped");
            else
                Log(ForLog(url) + " failed: " + (error[0] ? error : curl.easy_strerror(code)));
            return result;
        }
        char* location = nullptr;
        curl.easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location) {
            const std::string next = location;
            if (hop == kMaxRedirects || !IsAllowedUrl(next) || (secure && !IsHttps(next))) {
                Log("redirect refused: " + ForLog(url) + " to " + ForLog(next));
                return result;
            }
            // As browsers do: these turn a POST into a GET; 307 and 308 repeat it.
            if (status == 301 || status == 302 || status == 303) curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
            url = next;
            continue;
        }
        result.ok = true;
        result.body = std::move(sink.body);
        return result;
    }
}

} // namespace

bool IsAllowedUrl(std::string_view url) {
    UrlParts parts;
    if (!SplitUrl(url, parts)) return false;
    if (parts.scheme == "https") return true;
    return parts.scheme == "http" && IsLoopbackHost(parts.host);
}

HttpResult Request(const HttpRequest& request) {
    if (Stopped(request.cancel)) return {};
    std::string whyNot;
    const platform::CurlApi* loaded = platform::Curl(&whyNot);
    if (!loaded) {
        Log(ForLog(request.url) + " failed: libcurl not available (" + whyNot + ")");
        return {};
    }
    const platform::CurlApi& curl = *loaded;
    if (!IsAllowedUrl(request.url)) {
        Log("refused (https only, http only to this machine): " + ForLog(request.url));
        return {};
    }
    // What the handle points at is made first, so that it outlives the handle.
    curl_slist* headerList = curl.slist_append(nullptr, "Accept-Charset: utf-8");
    for (const std::string& line : request.headers) headerList = curl.slist_append(headerList, line.c_str());
    CurlPtr<curl_slist> headers(headerList);
    Sink sink;
    sink.cap = request.maxBytes;
    char error[CURL_ERROR_SIZE] = {};

    if (!MakeGlobalState(curl)) return {};
    std::unique_ptr<CURL, EasyFree> easy(curl.easy_init());
    std::unique_ptr<CURLM, MultiFree> multi(curl.multi_init());
    if (!easy || !multi || !headers) return {};
    SetTransferOptions(curl, easy.get(), request, headers.get(), sink, error);
    // Freed before the handle that points at it, once the transfer is over.
    CurlPtr<curl_mime> mime;
    if (!SetBody(curl, easy.get(), request, mime)) return {};
    return FollowHops(curl, multi.get(), easy.get(), request, sink, error);
}

void SetServicesStopping(bool stopping) {
    g_stopping.store(stopping);
}

bool ServicesStopping() {
    return g_stopping.load();
}

NetworkScope::NetworkScope() = default;

NetworkScope::~NetworkScope() {
    std::lock_guard lock(g_globalMutex);
    if (g_globalMade) platform::Curl()->global_cleanup();
    g_globalMade = false;
}

#ifdef HOPVANE_TEST_HOOKS
void SetTestCaFile(std::string path) {
    std::lock_guard lock(g_caMutex);
    g_caFile = std::move(path);
}
#endif

} // namespace obpublic
