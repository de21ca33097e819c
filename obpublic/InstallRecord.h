#pragma once

#include "obpublic/Endpoints.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// The install record: at start-up, on the first run and whenever the program's version
// changed, the version, a product number, the machine identifier and a first-run flag go
// to the install-record server as one form POST. The reply is read (up to 8 KiB) and
// dropped; nothing is retried.
//
// Threads: the record is posted from a thread owned by the InstallRecord object, never a
// detached one, so the program cannot end while it is inside the transfer. Its owner keeps
// it until shutdown and, after the process-wide stop (HttpClient.h), destroys it, which
// joins the thread at once.
namespace obpublic {

struct InstallRecordJob {
    std::u16string productNumber; // decimal
    std::u16string version;
    std::u16string guid;
    bool first = false;
};

class InstallRecord {
public:
    InstallRecord(std::string url, InstallRecordJob job);
    // Stops a transfer in progress and joins.
    ~InstallRecord();
    InstallRecord(const InstallRecord&) = delete;
    InstallRecord& operator=(const InstallRecord&) = delete;

    // Waits until the record was sent or failed.
    void Join();

private:
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

// Starts the record's thread and returns at once. Nothing (no thread, no request, a log
// line) when the install-record service is off or no thread can be made.
std::unique_ptr<InstallRecord> StartInstallRecord(const ServiceEndpoints& endpoints, int32_t productNumber,
                                                  const std::u16string& version, const std::u16string& guid,
                                                  bool first);

// "version=V&pid=P&guid=G&first=1|0", each value percent-encoded.
std::string InstallRecordBody(const InstallRecordJob& job);

// The thread's work, run on the caller's thread: true when the server answered.
bool PostInstallRecord(const std::string& url, const InstallRecordJob& job,
                       const std::atomic<bool>* cancel = nullptr);

} // namespace obpublic
