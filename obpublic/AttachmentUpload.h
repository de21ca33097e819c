#pragma once

#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

// Attachments of the feedback pages: a screenshot, an image or an archive, checked and
// uploaded in the background as one multipart POST to the feedback server, whose reply goes
// back to the page.
//
// Threads: AttachmentUploads lives on the UI thread. Each upload runs on a thread it owns;
// the thread hands "begin" and "done" to the UI thread through the post function, and the
// page calls run there. The destructor (the window closed) stops the transfer and joins, and
// what was posted before is dropped when it arrives.
namespace obpublic {

// Larger files are refused with kAttachmentTooLargeText.
inline constexpr int64_t kMaxAttachmentBytes = 5 * 1024 * 1024;
inline constexpr const char16_t* kAttachmentTooLargeText = u"The file can't be larger than 5M";
// What the page is told when the upload failed in any way.
inline constexpr const char16_t* kUploadFailureReply = u"{\"err\":\"upload failure\"}";

enum class AttachmentKind { Image, Archive, Screenshot };

// Whether the file name ends in one of the kind's extensions (any letter case): .png .jpg
// .jpeg .gif for images, .zip .rar .7z for archives, .png for screenshots. The file dialog's
// filter is only a hint, so the choice is checked again.
bool ExtensionAllowed(AttachmentKind kind, std::u16string_view fileName);

// The name a screenshot is uploaded under: "screenshot-YYYYmmdd-HHMMSS.png", local time.
std::u16string ScreenshotFileName(std::time_t when);

enum class AttachmentCheck { Ok, Unreadable, NotRegularFile, WrongType, TooLarge };

struct OpenedAttachment {
    AttachmentCheck check = AttachmentCheck::Unreadable;
    platform::UniqueFd fd; // open when Ok
    int64_t size = 0;
};

// Opens the chosen file once, without blocking (a FIFO or a device never stalls the
// caller), and checks it on that descriptor: a regular file, of the kind, no larger than
// kMaxAttachmentBytes.
OpenedAttachment OpenAttachment(const std::string& path, AttachmentKind kind);

// Reads from the descriptor to its end; false on a read error or beyond maxBytes (the file
// grew since it was checked).
bool ReadAttachment(int fd, int64_t maxBytes, std::string& bytes);

// POSTs the bytes as the field's one file part (application/octet-stream) and returns the
// reply of a 2xx answer; empty for an empty file (nothing is sent), any transfer error or
// any other status.
std::u16string UploadFileMultipart(const std::string& url, const std::u16string& fieldName,
                                   const std::u16string& fileName, const std::string& bytes,
                                   const std::atomic<bool>* cancel = nullptr);

class AttachmentUploads {
public:
    // Runs fn on the UI thread later; called from the upload thread.
    using Post = std::function<void(std::function<void()> fn)>;
    struct PageCalls {
        // The page's uploadBegain: the file's name and extension.
        std::function<void(const std::u16string& name, const std::u16string& extension)> begin;
        // The page's uploadCallback: the name and the reply, percent-encoded.
        std::function<void(const std::u16string& name, const std::u16string& encodedReply)> done;
    };

    AttachmentUploads(std::string uploadUrl, Post post, PageCalls page);
    ~AttachmentUploads();
    AttachmentUploads(const AttachmentUploads&) = delete;
    AttachmentUploads& operator=(const AttachmentUploads&) = delete;

    enum class Start { Started, Busy, Refused, TooLarge };

    // A chosen file (file-name bytes). Busy while another upload runs; Refused for a file
    // that cannot be opened, is not a regular file or not of the kind; TooLarge is for the
    // caller to say.
    Start StartAttachmentUpload(const std::string& path, AttachmentKind kind);
    // Bytes from memory (a screenshot), under the given name.
    Start StartUpload(std::u16string name, std::string bytes);

    // An upload runs: from the start until the page was told it finished.
    bool busy() const { return !m_uploadPath.empty(); }

private:
    Start Launch(std::u16string path, platform::UniqueFd fd, std::string bytes);
    void RunUpload(platform::UniqueFd fd, std::string bytes, std::u16string fileName);
    void PostToUi(std::function<void()> fn);
    void OnBegin();
    void OnDone(std::u16string reply);

    std::string m_uploadUrl;
    Post m_post;
    PageCalls m_page;
    std::u16string m_uploadPath; // UI thread; empty: none runs
    std::atomic<bool> m_cancel{false};
    // Cleared by the destructor, on the UI thread, where posted calls read it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::thread m_worker;
};

} // namespace obpublic
