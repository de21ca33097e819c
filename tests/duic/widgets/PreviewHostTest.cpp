/*
 * Tests the preview host widget in two layers. With the hooks replaced by a recorder, it checks
 * which hook calls SetFile, SetVisible, SetAttribute, Layout, Clear and destruction make. With the
 * native hooks installed on a Cairo render device, it checks the per-host state that
 * FindPreviewState returns as text heads, thumbnailer output and cached thumbnails load into it. A
 * shell-script thumbnailer registered for text/plain under the GLib user data folder picks
 * success, failure, a hang or a forked child from the file's first word. Thumbnail jobs finish
 * asynchronously, so tests spin the default main context until the pending flag drops, and
 * TearDown restores the default time-out.
 */
#include "duic/core/Hooks.h"
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxPreviewHost.h"
#include "duic/widgets/PreviewNative.h"
#include "duic/widgets/Thumbnailer.h"
#include "platform/PathCodec.h"
#include "platform/UserDirs.h"
#include "tests/duic/widgets/PngFixture.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace duic {
namespace {

// Turns a native path string into the u16string form that SetFile and ShowPreviewFile take.
std::u16string W(const std::string& s) {
    return platform::PathToWide(s);
}

// Records the hook calls of the widget.
class PreviewHookLog : public ::testing::Test {
protected:
    // Each hook appends a label to calls. The show hook returns showResult, so a test can make a
    // show fail and watch what the widget does next.
    void SetUp() override {
        PreviewCreateHook = [this](FxPreviewHost*) { calls.push_back("create"); };
        PreviewUpdateBoundsHook = [this](FxPreviewHost*) { calls.push_back("bounds"); };
        PreviewShowFileHook = [this](FxPreviewHost*, std::u16string_view p) {
            calls.push_back("show " + std::string(p.begin(), p.end()));
            return showResult;
        };
        PreviewClearHook = [this](FxPreviewHost*) { calls.push_back("clear"); };
        PreviewDestroyHook = [this](FxPreviewHost*) { calls.push_back("destroy"); };
    }
    // The hooks capture this and outlive the fixture. Resetting them keeps later tests from
    // calling into a destroyed fixture.
    void TearDown() override {
        PreviewCreateHook = nullptr;
        PreviewUpdateBoundsHook = nullptr;
        PreviewShowFileHook = nullptr;
        PreviewClearHook = nullptr;
        PreviewDestroyHook = nullptr;
    }
    std::vector<std::string> calls;
    bool showResult = true;
};

TEST_F(PreviewHookLog, StateRulesOfTheWidget) {
    auto host = std::make_unique<FxPreviewHost>();
    EXPECT_FALSE(host->focusable);
    host->SetFile(u"/a.bin");
    // Setting the same path a second time makes no further hook call: the log holds one create and
    // one show.
    host->SetFile(u"/a.bin");
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "show /a.bin"}));
    EXPECT_TRUE(host->shown);

    calls.clear();
    host->SetVisible(false); // hiding clears
    EXPECT_EQ(calls, (std::vector<std::string>{"clear"}));
    // Hiding also forgets the path, so showing again has nothing to load.
    EXPECT_TRUE(host->path.empty());
    EXPECT_FALSE(host->shown);
    calls.clear();
    host->SetVisible(true); // showing loads nothing
    EXPECT_TRUE(calls.empty());

    // With the show hook failing, shown stays false. The following Layout calls create again and
    // then bounds, but it does not show again.
    showResult = false;
    EXPECT_TRUE(host->SetAttribute("file", "/b.bin"));
    EXPECT_FALSE(host->shown);
    host->Layout();
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "show /b.bin", "create", "bounds"}));

    calls.clear();
    host->Clear();
    host->Layout(); // without a path no create
    host.reset();
    // Clear logs clear, Layout without a path only updates bounds, and destroying the host logs
    // destroy.
    EXPECT_EQ(calls, (std::vector<std::string>{"clear", "bounds", "destroy"}));
}

// Runs the default main context until the condition holds or five seconds have passed.
using testing_support::SpinUntil;

// The native side with a fixture thumbnailer for Rust sources (text/rust derives from
// text/plain, which the entry names): the script's behaviour is the file's first word.
class PreviewNativeTest : public ::testing::Test {
protected:
    // Runs once for the suite. The TempDir is static so that the script and the picture outlive
    // every test. The entry's Exec passes the input path, the output path and the size to the
    // script as %i, %o and %s.
    static void SetUpTestSuite() {
        static testing_support::TempDir scripts("thumbscripts");
        picture = scripts.WriteFile("pic.png", testing_support::SolidPng(30, 10, 255, 0, 0, 255));
        // "tree" names its output beside the input, then waits on a child of its own.
        const std::string script =
            scripts.WriteFile("thumb.sh", "#!/bin/sh\n"
                                          "read word < \"$1\"\n"
                                          "case \"$word\" in\n"
                                          "ok) cp '" +
                                              picture +
                                              "' \"$2\" ;;\n"
                                              "sleep) exec sleep 30 ;;\n"
                                              "tree) echo \"$2\" > \"$1.out\"; sleep 30 & "
                                              "echo $! > \"$1.pid\"; wait ;;\n"
                                              "*) exit 1 ;;\n"
                                              "esac\n");
        // The Exec line names the script directly, so it needs the execute bit.
        chmod(script.c_str(), 0755);
        const std::string data = g_get_user_data_dir();
        g_mkdir_with_parents((data + "/thumbnailers").c_str(), 0700);
        std::ofstream(data + "/thumbnailers/fixture.thumbnailer")
            << "[Thumbnailer Entry]\nTryExec=/bin/sh\nExec=" << script << " %i %o %s\nMimeType=text/plain;\n";
    }
    // Each test gets a fresh Cairo device and installs the native preview hooks on it.
    void SetUp() override {
        device = CreateCairoRenderDevice();
        InstallPreviewHooks(*device);
    }
    void TearDown() override { SetThumbnailTimeout(ThumbnailJob::kTimeoutMs); }

    static inline std::string picture;
    std::unique_ptr<IRenderDevice> device;
    testing_support::TempDir dir;
};

TEST_F(PreviewNativeTest, TextHeadStateLoadsOnceClearsAndIsDestroyed) {
    // Comparing PreviewStateCount before and after shows that the host's state entry is removed
    // when the host is destroyed.
    const size_t before = PreviewStateCount();
    auto host = std::make_unique<FxPreviewHost>();
    const std::string file = dir.WriteFile("notes.txt", "first");
    host->SetFile(W(file));
    EXPECT_TRUE(host->shown);
    const PreviewHostState* st = FindPreviewState(host.get());
    ASSERT_TRUE(st);
    EXPECT_EQ(st->text, u"first");
    // The same path is not read again.
    dir.WriteFile("notes.txt", "second");
    // ShowPreviewFile still succeeds, but the state keeps the old text and does not pick up the
    // new content.
    EXPECT_TRUE(ShowPreviewFile(host.get(), W(file)));
    EXPECT_EQ(st->text, u"first");
    // Clear hides the state and drops its text, yet st stays usable until the host is destroyed.
    host->Clear();
    EXPECT_FALSE(st->visible);
    EXPECT_TRUE(st->text.empty());
    host.reset();
    EXPECT_EQ(PreviewStateCount(), before);
}

TEST_F(PreviewNativeTest, UndecodablePngFallsThroughToItsThumbnailer) {
    auto host = std::make_unique<FxPreviewHost>();
    const std::string png = dir.WriteFile("broken.png", "\x89PNG\r\n\x1a\n garbage");
    // image/png has the desktop's own pixbuf thumbnailer when it is installed; either way
    // the broken picture is not shown by the picture branch.
    host->SetFile(W(png));
    const PreviewHostState* st = FindPreviewState(host.get());
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->image.pixels.empty());
    // shown equals thumbnailPending: the host is shown only when a thumbnailer job for the broken
    // file has started, so the check holds whether or not such a thumbnailer is installed.
    EXPECT_EQ(host->shown, st->thumbnailPending);
}

TEST_F(PreviewNativeTest, ThumbnailerSuccessFailureAndTimeout) {
    auto host = std::make_unique<FxPreviewHost>();
    const PreviewHostState* st = nullptr;

    // The word ok makes the script copy the 30x10 red picture to the output path, so the job ends
    // with a picture 30 wide.
    host->SetFile(W(dir.WriteFile("ok.rs", "ok\n")));
    st = FindPreviewState(host.get());
    ASSERT_TRUE(host->shown);
    ASSERT_TRUE(st->thumbnailPending);
    ASSERT_TRUE(SpinUntil([&] { return !st->thumbnailPending; }));
    EXPECT_TRUE(st->visible);
    EXPECT_EQ(st->image.width, 30);
    // Painted inside the host: the picture centred on white.
    host->bounds = {0, 0, 100, 50};
    Ref<ICanvas> canvas = device->CreateCanvas(100, 50);
    host->Paint(*canvas);
    PixelAccess px;
    ASSERT_TRUE(canvas->GetPixels(&px));
    // Reads bytes 2, 1 and 0 of a pixel as red, green and blue and packs them as 0xRRGGBB.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = px.pixels + y * px.rowBytes + x * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // The 30x10 picture is centred in the 100x50 bounds: the middle pixel is red and a corner
    // pixel is white.
    EXPECT_EQ(pixel(50, 25), 0xFF0000u);
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFu);

    // The word fail makes the script exit with 1, so the state ends hidden and without pixels. The
    // test reuses st across files.
    host->SetFile(W(dir.WriteFile("bad.rs", "fail\n")));
    ASSERT_TRUE(SpinUntil([&] { return !st->thumbnailPending; }));
    EXPECT_FALSE(st->visible);
    EXPECT_TRUE(st->image.pixels.empty());

    // The word sleep makes the script run for 30 s. The 200 ms time-out must end the job well
    // inside the 4 s bound.
    SetThumbnailTimeout(200);
    host->SetFile(W(dir.WriteFile("slow.rs", "sleep\n")));
    const gint64 start = g_get_monotonic_time();
    ASSERT_TRUE(SpinUntil([&] { return !st->thumbnailPending; }));
    EXPECT_LT(g_get_monotonic_time() - start, 4 * G_USEC_PER_SEC);
    EXPECT_FALSE(st->visible);
}

// Whether a process has ended (a zombie nobody reaps counts as ended).
bool ProcessEnded(int pid) {
    // The state letter follows the last ')' because the command name in parentheses may itself
    // contain ')'. An empty read means the process no longer exists.
    const std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0);
}

// A thumbnailer works in a folder of its own below the user's runtime folder. Dropping its
// job (another file, quitting) or its time-out ends the thumbnailer with every process it
// started, and the folder goes: at once when the job is dropped.
TEST_F(PreviewNativeTest, AThumbnailerEndsWithItsChildrenAndLeavesNoFolder) {
    // Both ways of ending a job run the tree script. The dropped case destroys the host while the
    // default time-out is set; the timed-out case sets 300 ms and waits for pending to clear.
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "dropped" : "timed out");
        SetThumbnailTimeout(dropped ? ThumbnailJob::kTimeoutMs : 300);
        const std::string file = dir.WriteFile(dropped ? "dropped.rs" : "slow.rs", "tree\n");
        auto host = std::make_unique<FxPreviewHost>();
        host->SetFile(W(file));
        const PreviewHostState* st = FindPreviewState(host.get());
        ASSERT_TRUE(st && st->thumbnailPending);
        std::string pid;
        // The script writes the pid file with a trailing newline after starting its background
        // sleep. Waiting for the newline avoids reading a partly written pid.
        ASSERT_TRUE(
            SpinUntil([&] { return (pid = testing_support::ReadFile(file + ".pid")).ends_with('\n'); }));
        const std::string output = testing_support::ReadFile(file + ".out");
        // The .out file holds the output path that was passed to the script, so its parent is the
        // job's own folder. That folder must lie under the runtime folder and be private, with
        // mode 0700.
        const std::string folder = output.substr(0, output.rfind('/'));
        EXPECT_EQ(folder.rfind(platform::UserRuntimeDir() + "/", 0), 0u) << folder;
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        if (dropped)
            host.reset();
        else
            ASSERT_TRUE(SpinUntil([&] { return !st->thumbnailPending; }));
        // No spin here: the folder must already be gone once the host is reset or pending has
        // cleared.
        EXPECT_NE(access(folder.c_str(), F_OK), 0) << folder;
        // The background sleep started by the script must end as well, not only the script itself.
        EXPECT_TRUE(SpinUntil([&] { return ProcessEnded(std::stoi(pid)); })) << pid;
    }
}

// first.rs starts a job that would succeed. Switching to second.txt before it finishes must leave
// the text shown. The 300 ms sleep and the 50 non-blocking iterations give the old job time to
// complete and deliver its result.
TEST_F(PreviewNativeTest, AStaleResultIsDroppedAfterAnotherFile) {
    auto host = std::make_unique<FxPreviewHost>();
    host->SetFile(W(dir.WriteFile("first.rs", "ok\n")));
    host->SetFile(W(dir.WriteFile("second.txt", "plain")));
    const PreviewHostState* st = FindPreviewState(host.get());
    g_usleep(300000);
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(st->text, u"plain");
    EXPECT_TRUE(st->image.pixels.empty());
    EXPECT_TRUE(st->visible);
}

// Writes a thumbnail into the normal cache folder, named by the MD5 of the file's URI and carrying
// Thumb::URI and Thumb::MTime text entries. When the stored mtime matches the file's, SetFile
// shows the thumbnail at once without a job.
TEST_F(PreviewNativeTest, FreshCacheEntryIsUsedAndAStaleOneIsNot) {
    const std::string file = dir.WriteFile("cached.rs", "fail\n"); // the thumbnailer would fail
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    char* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
    const std::string folder = std::string(g_get_user_cache_dir()) + "/thumbnails/normal";
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string cachePng = folder + "/" + md5 + ".png";
    auto writeCache = [&](int64_t mtime) {
        std::ofstream(cachePng, std::ios::binary)
            << testing_support::WithPngText(testing_support::SolidPng(12, 12, 0, 255, 0, 255),
                                            {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(mtime)}});
    };

    writeCache(int64_t(info.st_mtime));
    auto host = std::make_unique<FxPreviewHost>();
    host->SetFile(W(file));
    const PreviewHostState* st = FindPreviewState(host.get());
    EXPECT_TRUE(host->shown);
    EXPECT_FALSE(st->thumbnailPending);
    EXPECT_EQ(st->image.width, 12);

    // An mtime 10 s older than the file's marks the cached entry stale.
    writeCache(int64_t(info.st_mtime) - 10);
    // Clear comes first because setting the same path again would not reload it.
    host->Clear();
    host->SetFile(W(file));
    EXPECT_TRUE(st->thumbnailPending); // stale: the thumbnailer runs (and fails)
    ASSERT_TRUE(SpinUntil([&] { return !st->thumbnailPending; }));
    EXPECT_FALSE(st->visible);
    g_free(md5);
    g_free(uri);
}

TEST(ThumbnailerTest, EntryLookupAndExecExpansion) {
    std::vector<ThumbnailerEntry> entries(2);
    entries[0].mimeTypes = {"image/png", "text/plain"};
    entries[1].mimeTypes = {"text/x-csrc"};
    EXPECT_EQ(FindThumbnailer(entries, "text/x-csrc"), &entries[1]); // exact beats parent
    // There is no exact entry for text/x-python, so lookup falls back to entries[0] through its
    // text/plain parent.
    EXPECT_EQ(FindThumbnailer(entries, "text/x-python"), &entries[0]);
    EXPECT_EQ(FindThumbnailer(entries, "application/pdf"), nullptr);
    EXPECT_EQ(FindThumbnailer(entries, ""), nullptr);

    // %s expands to the size, %i to the path, %u to the URI, %o to the output and %% to a literal
    // percent. The unknown %x becomes an empty argument. The quoted path stays one argument
    // despite its space and semicolon.
    const auto argv = ExpandThumbnailerExec("thumb -s %s '%i' %u %o 100%% %x", "/a b/c;d",
                                            "file:///a%20b/c;d", "/tmp/o.png", 256);
    ASSERT_TRUE(argv);
    EXPECT_EQ(*argv, (std::vector<std::string>{"thumb", "-s", "256", "/a b/c;d", "file:///a%20b/c;d",
                                               "/tmp/o.png", "100%", ""}));
    // An unclosed quote or an empty Exec line yields no argv.
    EXPECT_FALSE(ExpandThumbnailerExec("'unclosed", "", "", "", 1));
    EXPECT_FALSE(ExpandThumbnailerExec("", "", "", "", 1));
}

} // namespace
} // namespace duic
