/*
 * Runs a single update check on a worker thread: a GET of the request URL, whose JSON reply fills
 * the result fields. These fields are written only by the worker and then passed to onResult.
 * m_running guards against a second start, and m_cancel lets the destructor cut the request.
 */
#include "obpublic/CheckUpdate.h"

#include "obpublic/HttpClient.h"
#include "obpublic/HttpGet.h"
#include "obpublic/JsonRead.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"

#include <system_error>
#include <utility>

namespace obpublic {

CheckUpdate::CheckUpdate(int32_t build, std::u16string requestUrl)
    : m_build(build), m_requestUrl(std::move(requestUrl)) {}

CheckUpdate::~CheckUpdate() {
    m_cancel.store(true);
    if (m_worker.joinable()) m_worker.join();
}

std::u16string CheckUpdate::MakeRequestUrl(const ServiceEndpoints& endpoints, int32_t productId) {
    const std::string url =
        ServiceUrl(endpoints.update, "/software_update/getinfo.php?p_id=" + platform::FormatInt(productId));
    return Utf8ToWide(url);
}

bool CheckUpdate::Start() {
    // A worker that ever ran stays joinable until destruction, so Start can succeed only once.
    if (m_worker.joinable()) return false;
    if (m_requestUrl.empty()) {
        platform::DebugLog("[QHV][Update] the update service is off (no address); nothing checked");
        return false;
    }
    // Set here, not by the worker, so that a check asked for in between is refused.
    m_running.store(true);
    try {
        m_worker = std::thread(&CheckUpdate::ThreadProc, this);
    } catch (const std::system_error&) {
        m_running.store(false);
        // The error is rethrown after m_running is reset, so running() does not stay true with no
        // thread.
        throw;
    }
    return true;
}

void CheckUpdate::ThreadProc() {
    if (onStarted) onStarted();
    Run();
    // onResult runs even when the reply is empty or unusable, with the program's own build and
    // empty strings.
    if (!m_stopped && onResult) onResult(m_replyFile, m_updateInfo, m_url, m_build, m_blogUrl, m_force);
    m_running.store(false);
}

void CheckUpdate::Run() {
    m_replyFile = HttpGet(m_requestUrl, &m_cancel);
    // The stop state is captured right after the GET, before any parsing.
    m_stopped = m_cancel.load() || ServicesStopping();
    if (m_replyFile.empty()) return;
    const nlohmann::json reply = ParseJson(WideToUtf8(m_replyFile));
    if (!reply.is_object()) return; // not JSON, or not an object
    const auto stopped = reply.find("stopped");
    if (stopped == reply.end() || stopped->is_null()) return;
    // The server's build replaces the program's only when "stopped" is 0. For example,
    // {"stopped":1,"build":5} keeps the program's build, yet the other fields are still read.
    if (JsonGetInt(reply, "stopped") == 0) m_build = JsonGetInt(reply, "build");
    m_force = JsonGetInt(reply, "forceupdate") == 1;
    m_blogUrl = JsonGetString(reply, "blog_url");
    m_url = JsonGetString(reply, "url");
    m_updateInfo = JsonGetString(reply, "update_info");
}

} // namespace obpublic
