/*
 * Checks feedback-page attachments (screenshots, images, archives) and uploads them one at a time
 * as a multipart POST on a worker thread. A chosen file is opened and checked on the UI thread,
 * and only its descriptor is handed to the worker, which reads it and sends it. The worker reports
 * begin and done to the UI thread through the post function. m_uploadPath, set by Launch and
 * cleared by OnDone, is the single busy flag, and m_alive makes calls posted before destruction do
 * nothing when they arrive.
 */
#include "obpublic/AttachmentUpload.h"

#include "obpublic/HttpClient.h"
#include "obpublic/HttpGet.h"
#include "obpublic/Support.h"
#include "platform/CaseFold.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/PathCodec.h"
#include "platform/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace obpublic {
namespace {

// A stalled upload is given up when less than 1 KiB/s moves for 30 s; a slow link still
// gets a 5 MiB file through within the whole request's 10 minutes (about 9 KiB/s).
constexpr long kUploadLowSpeedBytes = 1024;
constexpr long kUploadLowSpeedSeconds = 30;
constexpr long kUploadTimeoutMs = 10 * 60 * 1000;

void Log(const std::string& line) {
    platform::DebugLog("[QHV][Upload] " + line);
}

// Compares the suffix one UTF-16 unit at a time after folding each to lower case, so ".PNG"
// matches ".png".
bool EndsWithNoCase(std::u16string_view name, std::u16string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::u16string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (platform::FoldLower(tail[i]) != platform::FoldLower(suffix[i])) return false;
    return true;
}

} // namespace

bool ExtensionAllowed(AttachmentKind kind, std::u16string_view fileName) {
    static constexpr std::u16string_view kImages[] = {u".png", u".jpg", u".jpeg", u".gif"};
    static constexpr std::u16string_view kArchives[] = {u".zip", u".rar", u".7z"};
    static constexpr std::u16string_view kScreenshots[] = {u".png"};
    // Screenshot is the fallback; the two ifs below replace it for the other kinds.
    std::span<const std::u16string_view> allowed = kScreenshots;
    if (kind == AttachmentKind::Image) allowed = kImages;
    if (kind == AttachmentKind::Archive) allowed = kArchives;
    const std::u16string name = GetFileNamePart(fileName);
    // The name must be longer than the extension, so "a.PNG" passes for a screenshot (5 > 4, then
    // a case-folded match) but a bare ".png" is refused.
    for (const std::u16string_view extension : allowed)
        if (name.size() > extension.size() && EndsWithNoCase(name, extension)) return true;
    return false;
}

std::u16string ScreenshotFileName(std::time_t when) {
    std::tm local{};
    char text[64] = "screenshot.png";
    // If localtime_r fails, the fixed "screenshot.png" is kept; the formatted name is 30
    // characters, well within the 64-byte buffer.
    if (localtime_r(&when, &local)) std::strftime(text, sizeof(text), "screenshot-%Y%m%d-%H%M%S.png", &local);
    return Utf8ToWide(text);
}

OpenedAttachment OpenAttachment(const std::string& path, AttachmentKind kind) {
    OpenedAttachment opened;
    if (!ExtensionAllowed(kind, platform::PathToWide(path))) {
        opened.check = AttachmentCheck::WrongType;
        return opened;
    }
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // A failed open or fstat leaves check at its default, Unreadable.
    if (!fd) return opened;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return opened;
    if (!S_ISREG(st.st_mode)) {
        opened.check = AttachmentCheck::NotRegularFile;
        return opened;
    }
    // The size is recorded before the limit check, so a TooLarge result still carries it.
    opened.size = st.st_size;
    if (st.st_size > kMaxAttachmentBytes) {
        opened.check = AttachmentCheck::TooLarge;
        return opened;
    }
    opened.check = AttachmentCheck::Ok;
    opened.fd = std::move(fd);
    return opened;
}

// Reads until end of file into a 64 KiB stack buffer. An interrupted read is retried, and any
// other read error fails. With maxBytes at 5 MiB, a file of exactly 5 MiB passes, but one more
// byte fails before it is appended.
bool ReadAttachment(int fd, int64_t maxBytes, std::string& bytes) {
    bytes.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (static_cast<int64_t>(bytes.size()) + n > maxBytes) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

std::u16string UploadFileMultipart(const std::string& url, const std::u16string& fieldName,
                                   const std::u16string& fileName, const std::string& bytes,
                                   const std::atomic<bool>* cancel) {
    if (bytes.empty()) return {}; // an empty file is never sent
    HttpRequest request;
    request.url = url;
    request.userAgent = kSupportUserAgent;
    request.fileParts.push_back(
        {WideToUtf8(fieldName), WideToUtf8(fileName), "application/octet-stream", bytes});
    // Without this libcurl waits up to a second for a "100 Continue" before a large body.
    request.headers = {"Expect:"};
    request.timeoutMs = kUploadTimeoutMs;
    request.lowSpeedSeconds = kUploadLowSpeedSeconds;
    request.lowSpeedBytes = kUploadLowSpeedBytes;
    request.cancel = cancel;
    const HttpResult result = Request(request);
    // Only a transfer that completed with a 2xx status counts; anything else yields an empty
    // reply, which the caller turns into the failure reply.
    if (!result.ok || result.status < 200 || result.status > 299) {
        Log("failed, status " + platform::FormatInt(result.status));
        return {};
    }
    return Utf8ToWide(result.body);
}

AttachmentUploads::AttachmentUploads(std::string uploadUrl, Post post, PageCalls page)
    : m_uploadUrl(std::move(uploadUrl)), m_post(std::move(post)), m_page(std::move(page)) {}

// m_alive is cleared first so calls already posted skip their work. Cancel then cuts the transfer
// in progress so the join does not wait for it to finish.
AttachmentUploads::~AttachmentUploads() {
    *m_alive = false;
    m_cancel.store(true);
    if (m_worker.joinable()) m_worker.join();
}

AttachmentUploads::Start AttachmentUploads::StartAttachmentUpload(const std::string& path,
                                                                  AttachmentKind kind) {
    if (busy()) return Start::Busy;
    OpenedAttachment opened = OpenAttachment(path, kind);
    switch (opened.check) {
    case AttachmentCheck::Ok:
        return Launch(platform::PathToWide(path), std::move(opened.fd), {});
    case AttachmentCheck::TooLarge:
        return Start::TooLarge;
    case AttachmentCheck::WrongType:
        Log("refused: not of the kind the page asked for");
        return Start::Refused;
    case AttachmentCheck::NotRegularFile:
        Log("refused: not a regular file");
        return Start::Refused;
    // Unreadable falls through to the shared log line below.
    case AttachmentCheck::Unreadable:
        break;
    }
    Log("refused: cannot be opened");
    return Start::Refused;
}

AttachmentUploads::Start AttachmentUploads::StartUpload(std::u16string name, std::string bytes) {
    if (busy()) return Start::Busy;
    if (static_cast<int64_t>(bytes.size()) > kMaxAttachmentBytes) return Start::TooLarge;
    return Launch(std::move(name), platform::UniqueFd(), std::move(bytes));
}

AttachmentUploads::Start AttachmentUploads::Launch(std::u16string path, platform::UniqueFd fd,
                                                   std::string bytes) {
    // The previous upload's thread has posted its last word; it ends at once.
    if (m_worker.joinable()) m_worker.join();
    // The file name is taken before path is moved into m_uploadPath. Setting m_uploadPath makes
    // busy() true before the thread exists.
    std::u16string fileName = GetFileNamePart(path);
    m_uploadPath = std::move(path);
    try {
        m_worker = std::thread(&AttachmentUploads::RunUpload, this, std::move(fd), std::move(bytes),
                               std::move(fileName));
    } catch (const std::system_error&) {
        // Clearing it undoes the busy state, so another upload can be started.
        m_uploadPath.clear();
        Log("no thread; nothing sent");
        return Start::Refused;
    }
    return Start::Started;
}

void AttachmentUploads::RunUpload(platform::UniqueFd fd, std::string bytes, std::u16string fileName) {
    // Begin is posted before the read, so the page learns of the upload even if reading then
    // fails. Reading happens here, not on the UI thread, so a large file does not stall it.
    PostToUi([this] { OnBegin(); });
    if (fd && !ReadAttachment(fd.get(), kMaxAttachmentBytes, bytes)) {
        Log("the file could not be read, or grew past the limit");
        // Emptied bytes make UploadFileMultipart send nothing and return empty, so the page gets
        // kUploadFailureReply.
        bytes.clear();
    }
    std::u16string reply = UploadFileMultipart(m_uploadUrl, u"file", fileName, bytes, &m_cancel);
    // Set only by the destructor; no done call is posted for a cancelled upload.
    if (m_cancel.load()) return;
    if (reply.empty()) reply = kUploadFailureReply;
    PostToUi([this, reply = std::move(reply)]() mutable { OnDone(std::move(reply)); });
}

void AttachmentUploads::PostToUi(std::function<void()> fn) {
    if (!m_post) return;
    // alive is a copy of the shared_ptr, so the flag outlives this object and can still be checked
    // when the call runs.
    m_post([alive = m_alive, fn = std::move(fn)] {
        if (*alive) fn();
    });
}

void AttachmentUploads::OnBegin() {
    if (m_uploadPath.empty() || !m_page.begin) return;
    m_page.begin(GetFileNamePart(m_uploadPath), GetFileExtension(m_uploadPath));
}

void AttachmentUploads::OnDone(std::u16string reply) {
    // Clearing m_uploadPath ends busy(). The join is quick, because the worker returns right after
    // posting this call.
    if (m_uploadPath.empty() || reply.empty()) return;
    const std::u16string name = GetFileNamePart(m_uploadPath);
    m_uploadPath.clear(); // the next upload may start
    if (m_worker.joinable()) m_worker.join();
    // The reply is converted to UTF-8, percent-encoded, and then widened again for the page.
    if (m_page.done) m_page.done(name, Utf8ToWide(UrlEncode(WideToUtf8(reply))));
}

} // namespace obpublic
