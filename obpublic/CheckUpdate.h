#pragma once

#include "obpublic/Endpoints.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// Asks the update server whether a newer build of the program exists, on a worker thread
// of its own, and hands the answer to onResult on that thread.
//
// Threads: Start runs the worker once. running() may be read from any thread; it turns
// true in Start, before the worker exists, so a second check is refused at once, and false
// after onResult returned. onStarted and onResult run on the worker and must not touch the
// toolkit: the owner posts what it needs to the UI thread. The destructor stops a request
// in progress and joins the worker; it must not run on the worker itself (from inside
// onResult). A check stopped that way, or by the process-wide stop at shutdown, calls no
// onResult.
namespace obpublic {

class CheckUpdate {
public:
    // replyFile holds the raw reply text (nothing is written to disk); build is the
    // server's build when the reply allows it, else the program's own.
    using ResultCallback = std::function<void(const std::u16string& replyFile,
                                              const std::u16string& update_info, const std::u16string& url,
                                              int32_t build, const std::u16string& blog_url, bool force)>;

    // build: the program's own build number. requestUrl: empty when the service is off.
    CheckUpdate(int32_t build, std::u16string requestUrl);
    ~CheckUpdate();
    CheckUpdate(const CheckUpdate&) = delete;
    CheckUpdate& operator=(const CheckUpdate&) = delete;

    // The update server's URL for a product, empty when the update service is off.
    static std::u16string MakeRequestUrl(const ServiceEndpoints& endpoints, int32_t productId);

    std::function<void()> onStarted; // optional
    ResultCallback onResult;         // set before Start

    // Starts the worker; later calls do nothing. False when nothing was started: a second
    // call, or an empty request URL (the service is off; a log line says so). A thread
    // that cannot be created throws std::system_error.
    bool Start();
    bool running() const { return m_running.load(); }

private:
    void ThreadProc();
    void Run();

    int32_t m_build;
    std::atomic<bool> m_running{false};
    bool m_force = false;
    std::u16string m_requestUrl;
    std::u16string m_url;
    std::u16string m_blogUrl;
    std::u16string m_replyFile;
    std::u16string m_updateInfo;
    std::atomic<bool> m_cancel{false};
    bool m_stopped = false; // the request was cut by a stop; worker only
    std::thread m_worker;
};

} // namespace obpublic
