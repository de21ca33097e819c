/*
 * Tests attachment checks, reading and uploads against a local fake server whose answer is chosen
 * by the scenario name in the URL. Extension and file checks are called directly. Uploads run on a
 * worker whose posted calls UiQueue replays on the test's thread, while PageLog records what
 * reaches the page's begin and done calls. After each upload the server's log for the scenario is
 * read back to check the method, the headers and the multipart part, with the part's hash computed
 * by an outside tool. Busy refusal, stopping on destruction and failure replies are checked
 * through the same queue and log.
 */
#include "obpublic/AttachmentUpload.h"
#include "platform/Utf.h"
#include "tests/obpublic/FakeServer.h"
#include "tests/obpublic/ServiceScopes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using obpublic::AttachmentCheck;
using obpublic::AttachmentKind;
using obpublic::AttachmentUploads;
using testing_support::PlainServer;
using testing_support::PollUntil;
using testing_support::Stopwatch;
using testing_support::TempDir;

// SHA-256 of the bytes, as the server logs it; through sha256sum so that the test does not
// trust code of its own. The file's name must be plain (sha256sum escapes others).
std::string Sha256(const std::string& plainPath) {
    // Runs sha256sum with piped output and reads its one line; the first 64 characters are the hex
    // digest, and the result is empty when no line arrives in time.
    testing_support::ChildProcess sum("/usr/bin/sha256sum", {plainPath}, {},
                                      testing_support::ChildProcess::Io::Pipes);
    const std::optional<std::string> line = sum.ReadLine(testing_support::kStateWait);
    return line ? line->substr(0, 64) : std::string();
}

// The cases expect case-insensitive matching on the final extension of the last path component
// only, so ".png" as a whole name, a folder named ".png" and ".tar.gz" are refused.
TEST(Attachment, ExtensionsOfEachKind) {
    struct Case {
        AttachmentKind kind;
        const char16_t* name;
        bool allowed;
    };
    const Case cases[] = {
        {AttachmentKind::Image, u"/a/b.png", true},      {AttachmentKind::Image, u"/a/b.JPEG", true},
        {AttachmentKind::Image, u"b.Gif", true},         {AttachmentKind::Image, u"/a/b.zip", false},
        {AttachmentKind::Image, u"/a/.png", false},      {AttachmentKind::Image, u"/a.png/b", false},
        {AttachmentKind::Archive, u"/a/b.7z", true},     {AttachmentKind::Archive, u"/a/b.RAR", true},
        {AttachmentKind::Archive, u"/a/b.png", false},   {AttachmentKind::Archive, u"/a/b.tar.gz", false},
        {AttachmentKind::Screenshot, u"shot.png", true}, {AttachmentKind::Screenshot, u"shot.jpg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(obpublic::ExtensionAllowed(c.kind, c.name), c.allowed)
            << WideToUtf8(c.name) << " kind " << int(c.kind);
}

// The file is opened once, without blocking, and judged on that descriptor.
TEST(Attachment, OpenChecksTheChosenFile) {
    TempDir dir("hopattach");
    // Exactly kMaxAttachmentBytes is accepted and one byte more is refused, which fixes the limit
    // as inclusive.
    const std::string atLimit = dir.WriteFile("limit.png", std::string(obpublic::kMaxAttachmentBytes, 'x'));
    const std::string over = dir.WriteFile("over.png", std::string(obpublic::kMaxAttachmentBytes + 1, 'x'));
    const std::string empty = dir.WriteFile("empty.zip", "");
    const std::string wrong = dir.WriteFile("notes.txt", "x");
    // A FIFO with an image name: an open that blocks would wait for a writer, which the 100 ms
    // bound per case below catches.
    const std::string fifo = dir / "pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir / "zero.png";
    // A symlink to a character device, which must be refused as not regular even though its name
    // fits.
    ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
    const std::string folder = dir.MakeDir("folder.png");

    struct Case {
        std::string path;
        AttachmentKind kind;
        AttachmentCheck check;
    };
    // The at-limit file appears twice so that only the kind changes the verdict, from Ok to
    // WrongType.
    const Case cases[] = {
        {atLimit, AttachmentKind::Image, AttachmentCheck::Ok},
        {over, AttachmentKind::Image, AttachmentCheck::TooLarge},
        {empty, AttachmentKind::Archive, AttachmentCheck::Ok},
        {wrong, AttachmentKind::Image, AttachmentCheck::WrongType},
        {atLimit, AttachmentKind::Archive, AttachmentCheck::WrongType},
        {fifo, AttachmentKind::Image, AttachmentCheck::NotRegularFile},
        {device, AttachmentKind::Image, AttachmentCheck::NotRegularFile},
        {folder, AttachmentKind::Image, AttachmentCheck::NotRegularFile},
        {dir / "missing.png", AttachmentKind::Image, AttachmentCheck::Unreadable},
    };
    for (const Case& c : cases) {
        Stopwatch clock;
        const obpublic::OpenedAttachment opened = obpublic::OpenAttachment(c.path, c.kind);
        // Each case must finish within 100 ms, which fails if opening the FIFO blocks.
        EXPECT_LT(clock.ms(), 100) << c.path;
        EXPECT_EQ(opened.check, c.check) << c.path;
        // A descriptor is kept only for an accepted file.
        EXPECT_EQ(opened.fd.valid(), c.check == AttachmentCheck::Ok) << c.path;
    }
    obpublic::OpenedAttachment opened = obpublic::OpenAttachment(atLimit, AttachmentKind::Image);
    ASSERT_TRUE(opened.fd);
    EXPECT_EQ(opened.size, obpublic::kMaxAttachmentBytes);
    std::string bytes;
    // Reading with the limit equal to the size succeeds and yields every byte.
    EXPECT_TRUE(obpublic::ReadAttachment(opened.fd.get(), obpublic::kMaxAttachmentBytes, bytes));
    EXPECT_EQ(bytes.size(), size_t(obpublic::kMaxAttachmentBytes));
    // A file that grew past the limit after the check is not read whole.
    opened = obpublic::OpenAttachment(atLimit, AttachmentKind::Image);
    // The growth is played by lowering the limit one byte below the size on a fresh descriptor,
    // and the read must report failure.
    EXPECT_FALSE(obpublic::ReadAttachment(opened.fd.get(), obpublic::kMaxAttachmentBytes - 1, bytes));
}

// Runs what the upload thread posts on the test's thread, as the UI loop would.
class UiQueue {
public:
    // The returned function only queues; nothing runs until RunUntil drains the queue on the
    // caller's thread.
    AttachmentUploads::Post Post() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(fn));
        };
    }
    // Runs queued calls until done() or the time is up.
    template <typename Fn> bool RunUntil(Fn done, std::chrono::milliseconds timeout) {
        // Each poll drains the whole queue and then tests done, so calls posted during draining
        // run in the same round.
        return PollUntil(
            [&] {
                for (;;) {
                    std::function<void()> fn;
                    {
                        std::lock_guard lock(m_mutex);
                        if (m_queue.empty()) break;
                        // The call is moved out and run after the lock is released, so a queued
                        // call can post again without deadlocking.
                        fn = std::move(m_queue.front());
                        m_queue.pop_front();
                    }
                    fn();
                }
                return done();
            },
            timeout);
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

// Records the page's begin calls as (name, extension) and its done calls as (name, reply), in
// arrival order.
struct PageLog {
    std::vector<std::pair<std::u16string, std::u16string>> begins, dones;
    AttachmentUploads::PageCalls Calls() {
        return {
            [this](const std::u16string& name, const std::u16string& ext) { begins.emplace_back(name, ext); },
            [this](const std::u16string& name, const std::u16string& reply) {
                dones.emplace_back(name, reply);
            }};
    }
};

// The scenario in the base URL picks how the fake server answers; the path and query name the
// upload endpoint.
std::string UploadUrl(const std::string& scenario) {
    return PlainServer().Base(scenario) + "/orrenby_feedback/index.php?to=upload-file";
}

TEST(Attachment, UploadsTheFileAsOneIntactPart) {
    ASSERT_TRUE(PlainServer().ok());
    TempDir dir("hopupload");
    std::string content;
    // 300000 varied bytes followed by a line that looks like a multipart boundary, so corruption
    // or a confused boundary would change the size or hash checked at the end.
    for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 + i / 256);
    content += "\r\n--boundary-like\r\n";
    // A name with a quote and a newline tests escaping in the page calls and in the part's
    // filename.
    const std::string path = dir.WriteFile("a\"b\nc.zip", content);
    UiQueue ui;
    PageLog page;
    AttachmentUploads uploads(UploadUrl("upload-ok~file"), ui.Post(), page.Calls());
    ASSERT_EQ(uploads.StartAttachmentUpload(path, AttachmentKind::Archive),
              AttachmentUploads::Start::Started);
    // busy() is true right after the start returns, before any queued call has run.
    EXPECT_TRUE(uploads.busy());
    ASSERT_TRUE(ui.RunUntil([&] { return !page.dones.empty(); }, testing_support::kStateWait));
    EXPECT_FALSE(uploads.busy());
    ASSERT_EQ(page.begins.size(), 1u);
    EXPECT_EQ(page.begins[0].first, u"a\"b\nc.zip");
    EXPECT_EQ(page.begins[0].second, u".zip");
    EXPECT_EQ(page.dones[0].first, u"a\"b\nc.zip");
    // {"ok": 1, "files": ["a%22b%0Ac.zip"]}, percent-encoded for the page.
    EXPECT_EQ(page.dones[0].second,
              u"%7B%22ok%22%3A%201%2C%20%22files%22%3A%20%5B%22a%2522b%250Ac.zip%22%5D%7D");

    // The server keeps one log entry per request for this scenario, so exactly one request was
    // sent.
    const nlohmann::json log = PlainServer().Log("upload-ok~file");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["query"], "to=upload-file");
    EXPECT_EQ(log[0]["headers"]["User-Agent"], "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    const nlohmann::json& parts = log[0]["parts"];
    ASSERT_EQ(parts.size(), 1u) << log[0].dump();
    EXPECT_EQ(parts[0]["name"], "file");
    // The filename is sent percent-encoded, %22 for the quote and %0A for the newline.
    EXPECT_EQ(parts[0]["filename"], "a%22b%0Ac.zip");
    EXPECT_EQ(parts[0]["type"], "application/octet-stream");
    EXPECT_EQ(parts[0]["size"], content.size());
    // The hash is taken from a copy under a plain name, because sha256sum escapes the quote and
    // newline of the original.
    EXPECT_EQ(parts[0]["sha256"], Sha256(dir.WriteFile("plain", content)));
}

// Every failure reaches the page as the failure reply: an error status, an empty file (not
// sent at all), a server that is not there.
TEST(Attachment, FailuresGiveTheFailureReply) {
    ASSERT_TRUE(PlainServer().ok());
    TempDir dir("hopuploadfail");
    const std::string file = dir.WriteFile("shot.png", "png bytes");
    const std::string empty = dir.WriteFile("empty.png", "");
    // A port with nothing listening, for the case of an absent server.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    struct Case {
        std::string url, path, scenario;
        size_t requests;
    };
    // requests is how many requests the server must have logged: one for each error status, none
    // for the empty file, which is never sent.
    const Case cases[] = {
        {UploadUrl("status:413"), file, "status:413", 1},
        {UploadUrl("status:500~up"), file, "status:500~up", 1},
        {UploadUrl("upload-ok~empty"), empty, "upload-ok~empty", 0},
        {closed + "/x", file, "", 0},
    };
    for (const Case& c : cases) {
        UiQueue ui;
        PageLog page;
        AttachmentUploads uploads(c.url, ui.Post(), page.Calls());
        ASSERT_EQ(uploads.StartAttachmentUpload(c.path, AttachmentKind::Image),
                  AttachmentUploads::Start::Started);
        ASSERT_TRUE(ui.RunUntil([&] { return !page.dones.empty(); }, testing_support::kStateWait)) << c.url;
        // Every case gives the same percent-encoded error reply.
        EXPECT_EQ(page.dones[0].second, u"%7B%22err%22%3A%22upload%20failure%22%7D") << c.url;
        // The unreachable case has no scenario log to check.
        if (!c.scenario.empty()) {
            EXPECT_EQ(PlainServer().Log(c.scenario).size(), c.requests) << c.url;
        }
    }
}

// One upload at a time: a second one while the first hangs is refused without a word; the
// window closing stops the hanging one at once and nothing reaches the page after.
TEST(Attachment, OneAtATimeAndStoppedWhenTheWindowCloses) {
    ASSERT_TRUE(PlainServer().ok());
    TempDir dir("hopuploadstall");
    const std::string file = dir.WriteFile("one.png", "first");
    const std::string other = dir.WriteFile("two.png", "second");
    UiQueue ui;
    PageLog page;
    auto uploads = std::make_unique<AttachmentUploads>(UploadUrl("stall~upload"), ui.Post(), page.Calls());
    ASSERT_EQ(uploads->StartAttachmentUpload(file, AttachmentKind::Image), AttachmentUploads::Start::Started);
    // Waits until the server has logged the stalled request, so the upload is in flight before the
    // second start.
    ASSERT_TRUE(ui.RunUntil([&] { return PlainServer().Log("stall~upload").size() == 1; },
                            testing_support::kStateWait));
    // Both start forms refuse with Busy and call no begin on the page.
    EXPECT_EQ(uploads->StartAttachmentUpload(other, AttachmentKind::Image), AttachmentUploads::Start::Busy);
    EXPECT_EQ(uploads->StartUpload(u"s.png", "x"), AttachmentUploads::Start::Busy);
    EXPECT_EQ(page.begins.size(), 1u);
    Stopwatch clock;
    // Destroying the uploads object must end the stalled request within 500 ms.
    uploads.reset();
    EXPECT_LT(clock.ms(), 500);
    // Keeps draining for 100 ms afterwards to show that the stopped worker posted no done call.
    ui.RunUntil([] { return false; }, 100ms);
    EXPECT_TRUE(page.dones.empty());
    EXPECT_EQ(PlainServer().Log("stall~upload").size(), 1u);
}

TEST(Attachment, ScreenshotBytesFromMemory) {
    ASSERT_TRUE(PlainServer().ok());
    // UTC makes ScreenshotFileName independent of the machine's zone; tzset applies the changed
    // TZ.
    testing_support::EnvGuard zone{{"TZ", "UTC"}};
    tzset();
    // 3723 seconds is 1 h 2 min 3 s past the base time, which shows in the time part of the
    // expected name.
    EXPECT_EQ(obpublic::ScreenshotFileName(1714996800 + 3723), u"screenshot-20240506-130203.png");
    UiQueue ui;
    PageLog page;
    AttachmentUploads uploads(UploadUrl("upload-ok~shot"), ui.Post(), page.Calls());
    // Bytes from memory one over the limit are refused at start and leave the object idle.
    EXPECT_EQ(uploads.StartUpload(u"big.png", std::string(obpublic::kMaxAttachmentBytes + 1, 'x')),
              AttachmentUploads::Start::TooLarge);
    EXPECT_FALSE(uploads.busy());
    // Four bytes are sent, which the server's log must show as the part's size below.
    ASSERT_EQ(uploads.StartUpload(u"screenshot-20240506-120000.png", "\x89PNG"),
              AttachmentUploads::Start::Started);
    ASSERT_TRUE(ui.RunUntil([&] { return !page.dones.empty(); }, testing_support::kStateWait));
    // The extension handed to the page comes from the given name.
    EXPECT_EQ(page.begins.at(0).second, u".png");
    const nlohmann::json log = PlainServer().Log("upload-ok~shot");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["parts"][0]["filename"], "screenshot-20240506-120000.png");
    EXPECT_EQ(log[0]["parts"][0]["size"], 4);
}

} // namespace
