/*
 * Sends the install record as one URL-encoded form POST. StartInstallRecord builds the address and
 * the job, then an InstallRecord runs PostInstallRecord on its own thread, with its m_cancel flag
 * as the request's cancel. Destroying the object sets that flag and joins.
 */
#include "obpublic/InstallRecord.h"

#include "obpublic/FormBody.h"
#include "obpublic/HttpClient.h"
#include "obpublic/HttpGet.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"

#include <system_error>
#include <utility>

namespace obpublic {
namespace {

constexpr const char* kInstallRecordPath = "/index.php?r=install-record/add-record";
// The reply says nothing the program uses; a few KiB show in the log that it arrived.
constexpr size_t kReplyCap = 8 * 1024;
// A server that stops sending for this long is given up (1 byte/s as the floor).
constexpr long kLowSpeedSeconds = 10;

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Install] " + line);
}

} // namespace

std::string InstallRecordBody(const InstallRecordJob& job) {
    return FormBody()
        .Add("version", WideToUtf8(job.version))
        .Add("pid", WideToUtf8(job.productNumber))
        .Add("guid", WideToUtf8(job.guid))
        .Add("first", job.first ? "1" : "0")
        .text();
}

bool PostInstallRecord(const std::string& url, const InstallRecordJob& job, const std::atomic<bool>* cancel) {
    HttpRequest request;
    request.url = url;
    request.userAgent = kSupportUserAgent;
    request.post = true;
    request.body = InstallRecordBody(job);
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.maxBytes = kReplyCap;
    request.lowSpeedSeconds = kLowSpeedSeconds;
    request.cancel = cancel;
    // Status stays 0 when no reply arrived, as for a refused URL, a failed connection or a stop
    // first. Any status, 500 included, counts as delivered below.
    const HttpResult result = Request(request);
    // A status means the server took the record, even when its reply was then cut.
    if (result.status == 0) {
        Log("not delivered");
        return false;
    }
    Log("posted, status " + platform::FormatInt(result.status) + ", " +
        platform::FormatInt(result.body.size()) + " reply bytes");
    return true;
}

InstallRecord::InstallRecord(std::string url, InstallRecordJob job) {
    // m_cancel is declared before m_thread, so it exists before the thread that reads it starts.
    // The lambda owns the moved url and job.
    m_thread = std::thread(
        [this, url = std::move(url), job = std::move(job)] { PostInstallRecord(url, job, &m_cancel); });
}

InstallRecord::~InstallRecord() {
    // Set first, so a transfer in progress ends within a stop poll and the join does not wait out
    // the request's time-out.
    m_cancel.store(true);
    Join();
}

void InstallRecord::Join() {
    // The joinable check lets Join run before the destructor, whose own call then does nothing.
    if (m_thread.joinable()) m_thread.join();
}

std::unique_ptr<InstallRecord> StartInstallRecord(const ServiceEndpoints& endpoints, int32_t productNumber,
                                                  const std::u16string& version, const std::u16string& guid,
                                                  bool first) {
    const std::string url = ServiceUrl(endpoints.install, kInstallRecordPath);
    if (url.empty()) {
        Log("the install-record service is off (no address); nothing sent");
        return nullptr;
    }
    InstallRecordJob job{platform::FormatIntW(productNumber), version, guid, first};
    // std::thread reports a thread that cannot start by throwing std::system_error, which the
    // constructor passes on.
    try {
        return std::make_unique<InstallRecord>(url, std::move(job));
    } catch (const std::system_error&) {
        Log("no thread; nothing sent");
        return nullptr;
    }
}

} // namespace obpublic
