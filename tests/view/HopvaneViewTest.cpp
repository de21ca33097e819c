/*
 * Tests for the main view, run over a fake search engine. Make builds every view with a one-thread
 * model, a 1 ms merge window and 1200 x 770 bounds. The background worker loads and filters rows,
 * so each test polls it with WaitUntil. It then reads the model's visible rows under the row
 * mutex, or paints into a recording canvas and looks for whole drawn strings. The checks cover the
 * saved drive, a missing or closed engine, teardown mid-load, repaint merging, the painted row
 * cells, typed input, the title buttons and the preview after file changes.
 */
#include "view/HopvaneView.h"
#include "config/Language.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxEdit.h"
#include "platform/Utf.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"
#include "tests/view/English.h"
#include "tests/view/model/FakeEngine.h"
#include "view/TextFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

using testing_support::WaitUntil;

// The worker thread rewrites the visible list, so its size is read only while holding the model's
// row mutex.
size_t VisibleCount(const HopvaneView& view) {
    std::lock_guard lock(view.model().rowMutex());
    return view.model().visible().size();
}

// Loaded: the requested drive (or all of them) is in and the worker is idle.
bool Loaded(const HopvaneView& view) {
    // With all drives selected (-1) this waits for the model's current volume to report -1 as
    // well, and then for the worker to go idle.
    return view.model().currentVolume() == view.selectedDrive() && !view.model().busy();
}

// Matches a whole drawn string only; a substring of a longer text does not count.
bool Contains(const std::vector<std::u16string>& texts, std::u16string_view wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

class HopvaneViewTest : public ::testing::Test {
protected:
    void SetUp() override { UseEnglish(); }

    // An empty savedDrive is the "no saved drive" case, which falls back to all drives. Bounds are
    // set after construction, so tests that need geometry call Layout or ComputeLayout themselves.
    std::unique_ptr<HopvaneView> Make(std::shared_ptr<QhvEngine> engine, std::u16string savedDrive = {}) {
        ResultModel::Options options;
        options.threads = 1;
        options.mergeWindow = 1ms;
        auto view = std::make_unique<HopvaneView>(device.get(), MakeFont(device.get(), 0, false),
                                                  std::move(engine), savedDrive, options);
        view->bounds = {0, 0, 1200, 770};
        return view;
    }

    // Two volumes with one file each.
    static std::shared_ptr<FakeEngine> TwoVolumes() {
        // records[k] holds the files of volume k, so "/" gets the file under /home and "/data"
        // gets the file under /data.
        auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/data"});
        engine->records[0] = {Record(u"/home/u/root-file.txt", 11, false, 10, 0, 0)};
        engine->records[1] = {Record(u"/data/data-file.txt", 21, false, 20, 0, 1)};
        return engine;
    }

    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
};

TEST_F(HopvaneViewTest, SavedDriveNamesAVolumeOrFallsBackToAllDrives) {
    struct Case {
        std::u16string saved;
        int drive;
        size_t rows;
        std::u16string root;
    };
    // "/data/", "//data\r\n" and "/data" all resolve to volume 1. "/Data" differs only in case and
    // still fails to match, so it falls back like an unknown path: drive -1, an empty root and the
    // files of both volumes, 2 rows.
    const Case cases[] = {
        {u"/data", 1, 1, u"/data"}, {u"/data/", 1, 1, u"/data"}, {u"//data\r\n", 1, 1, u"/data"},
        {u"/", 0, 1, u"/"},         {u"/Data", -1, 2, u""},      {u"/media/gone", -1, 2, u""},
        {u"", -1, 2, u""},
    };
    for (const Case& c : cases) {
        auto engine = TwoVolumes();
        auto view = Make(engine, c.saved);
        EXPECT_EQ(view->selectedDrive(), c.drive) << WideToUtf8(c.saved);
        EXPECT_EQ(view->SelectedDriveRoot(), c.root);
        EXPECT_EQ(view->drives().size(), 2u);
        // ASSERT rather than EXPECT, so the row count is never read from a half-finished load.
        ASSERT_TRUE(WaitUntil([&] { return Loaded(*view); })) << WideToUtf8(c.saved);
        EXPECT_EQ(VisibleCount(*view), c.rows) << WideToUtf8(c.saved);
    }
}

TEST_F(HopvaneViewTest, WithoutTheLibraryTheListIsEmptyAndTheStatusSaysSo) {
    auto closed = TwoVolumes();
    closed->open = false;
    // A closed engine and a null engine must behave alike: no drives, drive -1 despite the saved
    // "/data", and zero rows once idle.
    for (std::shared_ptr<QhvEngine> engine :
         {std::shared_ptr<QhvEngine>(closed), std::shared_ptr<QhvEngine>()}) {
        auto view = Make(engine, u"/data");
        EXPECT_TRUE(view->drives().empty());
        EXPECT_EQ(view->selectedDrive(), -1);
        ASSERT_TRUE(WaitUntil([&] { return Loaded(*view); }));
        EXPECT_EQ(VisibleCount(*view), 0u);

        testing_support::RecordingCanvas canvas;
        // Paint only draws; the status texts and the empty-state title checked below are the
        // strings it issued to the canvas.
        view->Paint(canvas);
        EXPECT_TRUE(Contains(canvas.texts, Tr("engine_unavailable")));
        EXPECT_TRUE(Contains(canvas.texts, u"0 " + Tr("results_suffix")));
        EXPECT_TRUE(Contains(canvas.texts, Tr("empty_noquery_title")));
    }
}

TEST_F(HopvaneViewTest, DestructionDuringALoadReturnsPromptlyAndLetsNoChangeThrough) {
    auto engine = TwoVolumes();
    engine->records[0].push_back(Record(u"/home/u/second.txt", 12));
    // The engine blocks partway through the two-record load, so the view is destroyed while the
    // load is still running.
    engine->HoldAfter(1);
    auto view = Make(engine);
    ASSERT_TRUE(engine->WaitHeld());
    EXPECT_TRUE(engine->HasCallback());

    const auto start = std::chrono::steady_clock::now();
    view.reset();
    // Teardown must not wait for the held load to finish. It has to unhook the engine callback and
    // ask the engine to stop at least once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(engine->HasCallback());
    EXPECT_GE(engine->stopRequests.load(), 1);
    // A library thread reporting now finds nobody listening.
    engine->Emit(Change(2, u"/home/u/late.txt", 99));
}

TEST_F(HopvaneViewTest, WorkerRepaintsAreMergedAndNoneIsLostBeforeThePosterIsSet) {
    auto engine = TwoVolumes();
    auto view = Make(engine);
    ASSERT_TRUE(WaitUntil([&] { return Loaded(*view); }));

    std::atomic<int> posts{0};
    // Installing the poster posts at once, because the finished load had requested a repaint while
    // no poster existed.
    view->SetRepaintPoster([&] { ++posts; });
    EXPECT_EQ(posts.load(), 1); // the load asked before there was a poster

    view->SetQueryText(u"data");
    ASSERT_TRUE(WaitUntil([&] { return VisibleCount(*view) == 1; }));
    // A repaint is already pending, so the refilter does not post again. Only after
    // OnWorkerRepaint acknowledges it does the next change post, which raises the count to 2.
    EXPECT_EQ(posts.load(), 1); // still pending: not posted again

    view->OnWorkerRepaint();
    view->SetQueryText(u"root");
    EXPECT_TRUE(WaitUntil([&] { return posts.load() == 2; }));
}

TEST_F(HopvaneViewTest, PaintsEachRowWithNameFolderSizeDateAndType) {
    auto engine = TwoVolumes();
    // 1536 bytes is shown as "1.5 KB" (1536 / 1024). The extension of "report.TXT" is shown
    // lowercased as ".txt", and the folder row shows "docs" with the folder type text.
    engine->records[1] = {Record(u"/data/docs/report.TXT", 21, false, 1536, 133'000'000'000'000'000ull, 1),
                          Record(u"/data/docs", 22, true, 0, 0, 1)};
    auto view = Make(engine, u"/data");
    ASSERT_TRUE(WaitUntil([&] { return Loaded(*view) && VisibleCount(*view) == 2; }));

    testing_support::RecordingCanvas canvas;
    view->Paint(canvas);
    const auto& t = canvas.texts;
    EXPECT_TRUE(Contains(t, u"report.TXT"));
    EXPECT_TRUE(Contains(t, u"/data/docs"));
    EXPECT_TRUE(Contains(t, u"1.5 KB"));
    EXPECT_TRUE(Contains(t, FormatTime(133'000'000'000'000'000ull)));
    EXPECT_TRUE(Contains(t, u".txt"));
    EXPECT_TRUE(Contains(t, u"docs"));
    EXPECT_TRUE(Contains(t, Tr("type_folder")));
    EXPECT_TRUE(Contains(t, u"2 " + Tr("results_suffix")));
    EXPECT_TRUE(Contains(t, Tr("index_ready")));
    // Exactly one Paint call has happened, and paintCount must show it.
    EXPECT_EQ(view->paintCount(), 1u);
}

TEST_F(HopvaneViewTest, TypingAnywhereEditsTheQueryAndMovesTheSearchBox) {
    auto view = Make(TwoVolumes());
    ASSERT_TRUE(WaitUntil([&] { return Loaded(*view) && VisibleCount(*view) == 2; }));
    view->Layout();
    const float emptyRight = view->searchEdit()->bounds.right;
    // With an empty query the search box ends 30 units from the right edge. Once the query has
    // text it ends 56 from the edge, leaving room for the clear button.
    EXPECT_EQ(emptyRight, 1200 - 30);

    for (char16_t c : std::u16string(u"DATA")) view->OnChar(c);
    view->OnChar(u'\t'); // control characters are dropped
    EXPECT_EQ(view->searchEdit()->text, u"DATA");
    EXPECT_EQ(view->searchEdit()->bounds.right, 1200 - 56);
    // Uppercase "DATA" still matches only the file under /data, so matching ignores case.
    EXPECT_TRUE(WaitUntil([&] { return VisibleCount(*view) == 1; }));

    view->SetQueryText(u"");
    EXPECT_EQ(view->searchEdit()->text, u"");
    EXPECT_TRUE(WaitUntil([&] { return VisibleCount(*view) == 2; }));
}

TEST_F(HopvaneViewTest, TitleButtonsCallTheWindowCallbacks) {
    auto view = Make(TwoVolumes());
    std::string called;
    view->SetWindowCallbacks([&] { called += "min "; }, [&] { called += "max "; },
                             [&] { called += "close "; }, [] { return false; });
    ViewLayout layout;
    view->ComputeLayout(layout);
    for (const duic::RectF* r : {&layout.minimizeButton, &layout.maximizeButton, &layout.closeButton}) {
        // Each press goes to the button's centre: move, then down, then up, the same order a real
        // click produces.
        const duic::PointF p{(r->left + r->right) / 2, (r->top + r->bottom) / 2};
        view->OnMouseMove(p);
        view->OnMouseDown(p, duic::MouseButton::Left);
        view->OnMouseUp(p, duic::MouseButton::Left);
    }
    EXPECT_EQ(called, "min max close ");
    EXPECT_TRUE(view->IsCaptionPoint({200, 20}));
    // The title bar counts as caption for dragging the window, except over a button.
    EXPECT_FALSE(view->IsCaptionPoint({layout.closeButton.left + 1, 20}));
}

// The preview of the focused file follows the changes applied to it, once the worker's repaint
// reaches the view: new text after a write, the file under its new name after a rename,
// nothing once the file is gone; a change of another file reads nothing again.
TEST_F(HopvaneViewTest, ThePreviewFollowsChangesOfItsFile) {
    testing_support::TempDir dir("hopprev");
    const std::string notes = dir.WriteFile("notes.txt", "first");
    const std::string other = dir.WriteFile("other.txt", "o");
    const std::string kept = dir / "kept.txt";
    const std::u16string notesPath = Utf8ToWide(notes), otherPath = Utf8ToWide(other);
    auto renamed = [&] {
        FileChangeInfo c = Change(3, Utf8ToWide(kept), 1, 0, false, 5);
        c.oldPath = notesPath;
        return c;
    };
    const struct {
        const char* what;
        FileChangeInfo change;
        std::vector<std::u16string> lines; // of the preview after the change
    } cases[] = {
        {"written", Change(4, notesPath, 1, 0, false, 11), {u"second text"}},
        {"renamed", renamed(), {u"second text"}},
        {"deleted", Change(1, notesPath, 1), {}},
        {"another file written", Change(4, otherPath, 2, 0, false, 7), {u"first"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from "first", because the previous case rewrote or renamed the file.
        dir.WriteFile("notes.txt", "first");
        auto engine = std::make_shared<FakeEngine>();
        engine->records[0] = {Record(notesPath, 1, false, 5), Record(otherPath, 2, false, 1)};
        auto view = Make(engine);
        ASSERT_TRUE(WaitUntil([&] { return Loaded(*view) && VisibleCount(*view) == 2; }));
        view->model().SetSelectedRow(0);
        view->UpdatePreview();
        ASSERT_EQ(view->preview.lines, std::vector<std::u16string>{u"first"});

        // Written on disk; only the change reported says which file.
        dir.WriteFile("notes.txt", "second text");
        // Only the rename case moves the file on disk, so that the reported old and new paths
        // match reality.
        if (c.change.reason == 3) std::rename(notes.c_str(), kept.c_str());
        const uint64_t before = view->model().changesListed();
        engine->Emit(c.change);
        // Waiting for changesListed to rise proves the worker applied the change. OnWorkerRepaint
        // then triggers the preview refresh that a posted repaint would.
        ASSERT_TRUE(WaitUntil([&] { return view->model().changesListed() > before; }));
        view->OnWorkerRepaint();
        EXPECT_EQ(view->preview.lines, c.lines);
    }
}

} // namespace
