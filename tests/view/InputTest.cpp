#include "duic/core/Hooks.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/FxPreviewHost.h"
#include "duic/widgets/MenuItemDesc.h"
#include "platform/Utf.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"
#include "tests/view/ActionsTestSupport.h"
#include "tests/view/English.h"
#include "tests/view/model/FakeEngine.h"
#include "view/HopvaneView.h"
#include "view/ShellActions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using duic::MouseButton;
using duic::PointF;
using namespace std::chrono_literals;

using testing_support::WaitUntil;

PointF Center(const duic::RectF& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The main window's content at 1200 x 770 over real files "f00.txt", "f01.txt", ... on
// two volumes, with the desktop answered by a fake shell.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override { UseEnglish(); }
    void TearDown() override {
        duic::ShowPopupMenuHook = nullptr;
        duic::HidePopupMenuHook = nullptr;
        duic::SetClipboardTextHook = nullptr;
        duic::PreviewShowFileHook = nullptr;
    }

    // extras: further entries after the text files, by name; a name ending in '/' is a folder.
    void Make(int files, float height = 770, std::vector<std::string> extras = {}) {
        auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/data"});
        for (int i = 0; i < files; ++i) {
            const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
            const std::string path = dir.WriteFile(name, "line of " + name + "\n");
            engine->records[0].push_back(Record(platform::PathToWide(path), uint64_t(100 + i), false, 20));
        }
        for (size_t i = 0; i < extras.size(); ++i) {
            const bool folder = extras[i].back() == '/';
            const std::string path = folder ? dir.MakeDir(extras[i].substr(0, extras[i].size() - 1))
                                            : dir.WriteFile(extras[i], "data");
            engine->records[0].push_back(Record(platform::PathToWide(path), uint64_t(900 + i), folder));
        }
        files += int(extras.size());
        ResultModel::Options options;
        options.threads = 1;
        options.mergeWindow = 1ms;
        view = std::make_unique<HopvaneView>(device.get(), MakeFont(device.get(), 0, false), engine,
                                             std::u16string(), options);
        view->bounds = {0, 0, 1200, height};
        view->Layout();
        view->SetDesktopShell(&shell);
        view->shellActions()->launchUri = [this](const std::string& uri, GAppLaunchContext*, std::string&) {
            launched.push_back(uri);
            return true;
        };
        ASSERT_TRUE(WaitUntil([&] { return Visible() == files && !view->model().busy(); }));
        Paint();
    }
    // A paint stores the rectangles only painters know (chips, drive list, detail buttons).
    void Paint() {
        testing_support::RecordingCanvas canvas;
        view->Paint(canvas);
    }
    int Visible() const {
        std::lock_guard lock(view->model().rowMutex());
        return int(view->model().visible().size());
    }
    int Focus() const {
        std::lock_guard lock(view->model().rowMutex());
        return view->model().focusedPosition();
    }
    ViewLayout Layout() const {
        ViewLayout l;
        return view->ComputeLayout(l);
    }
    // A press as the user makes it: the pointer moves there first.
    void Press(PointF p, MouseButton b = MouseButton::Left) {
        view->OnMouseMove(p);
        view->OnMouseDown(p, b);
        view->OnMouseUp(p, b);
        Paint();
    }
    PointF RowPoint(int position) const { return {300, Layout().list.top + 40.0f * position + 20}; }

    testing_support::TempDir dir{"hopinput"};
    FakeShell shell;
    std::vector<std::string> launched;
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    std::unique_ptr<HopvaneView> view;
};

TEST_F(InputTest, LeftPressesOnTheListFocusAndPreviewOrClearBoth) {
    Make(10);
    Press(RowPoint(2));
    EXPECT_EQ(Focus(), 2);
    ASSERT_TRUE(view->preview.isText);
    EXPECT_EQ(view->preview.lines, std::vector<std::u16string>{u"line of f02.txt"});

    // Empty list space below the last row.
    Press(RowPoint(12));
    EXPECT_EQ(Focus(), -1);
    EXPECT_FALSE(view->preview.isText || view->preview.ready);

    // A double click opens the result its first press focused.
    Press(RowPoint(4));
    view->OnDoubleClick(RowPoint(4));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_NE(launched[0].find("/f04.txt"), std::string::npos);
    view->OnDoubleClick(Center(Layout().header));
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(InputTest, RightPressOverARowShowsTheResultMenu) {
    Make(10);
    std::vector<duic::MenuItemDesc> shown;
    duic::RectF anchor;
    int hides = 0;
    duic::ShowPopupMenuHook = [&](const duic::RectF& a, const std::vector<duic::MenuItemDesc>& items) {
        anchor = a;
        shown = items;
    };
    duic::HidePopupMenuHook = [&] { ++hides; };
    std::u16string clipboard;
    duic::SetClipboardTextHook = [&](std::u16string_view text) { clipboard = text; };

    Press(RowPoint(3));
    // On empty list space: no menu, the focus stays.
    Press(RowPoint(11), MouseButton::Right);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Focus(), 3);
    // Every press closes an open menu first.
    EXPECT_EQ(hides, 2);

    const PointF p = RowPoint(5);
    Press(p, MouseButton::Right);
    EXPECT_EQ(Focus(), 5);
    EXPECT_EQ(view->preview.lines, std::vector<std::u16string>{u"line of f05.txt"});
    EXPECT_EQ(anchor, (duic::RectF{p.x, p.y, p.x + 1, p.y + 1}));
    std::vector<std::u16string> texts;
    for (const duic::MenuItemDesc& item : shown) {
        EXPECT_FALSE(item.checked || !item.children.empty());
        texts.push_back(item.separator ? u"-" : item.text);
    }
    const std::vector<std::u16string> expected{Tr("ctx_open_file"),
                                               Tr("ctx_open_folder"),
                                               u"-",
                                               Tr("ctx_copy_files"),
                                               Tr("ctx_move_to"),
                                               Tr("ctx_delete"),
                                               Tr("ctx_properties"),
                                               u"-",
                                               Tr("ctx_copy_fullpath"),
                                               Tr("ctx_copy_dir"),
                                               u"-",
                                               Tr("ctx_export_csv"),
                                               Tr("ctx_export_txt")};
    EXPECT_EQ(texts, expected);

    // The entries act on the focused result.
    shown[8].action();
    EXPECT_EQ(clipboard, platform::PathToWide(dir / "f05.txt"));
    shown[9].action();
    EXPECT_EQ(clipboard, platform::PathToWide(dir.path()));
    shown[0].action();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_NE(launched[0].find("/f05.txt"), std::string::npos);
}

TEST_F(InputTest, TheDriveListTakesTheWholePressWhileOpen) {
    Make(3);
    int closes = 0;
    view->SetWindowCallbacks([] {}, [] {}, [&] { ++closes; }, [] { return false; });
    const ViewLayout layout = Layout();
    Press(Center(layout.driveSelector));
    ASSERT_TRUE(view->driveListOpen);
    Paint();
    const duic::RectF list = view->driveListRect;
    ASSERT_EQ(list.Height(), 34 * 3 + 12);

    // A title button only closes the list; the second press acts.
    Press(Center(layout.closeButton));
    EXPECT_FALSE(view->driveListOpen);
    EXPECT_EQ(closes, 0);
    Press(Center(layout.closeButton));
    EXPECT_EQ(closes, 1);

    const struct {
        float dy; // from the list's top
        int drive;
        bool open;
    } cases[] = {
        {3, -1, false},          // the first 6 units belong to item 0: all drives
        {6 + 34 + 1, 0, false},  // item 1: the first drive
        {6 + 68 + 33, 1, false}, // item 2
        {6 + 102 + 2, 1, true},  // below the last item: nothing
    };
    for (const auto& c : cases) {
        view->model().SetSelectedDrive(1);
        view->driveListOpen = true;
        Paint();
        Press({list.left + 50, list.top + c.dy});
        EXPECT_EQ(view->selectedDrive(), c.drive) << c.dy;
        EXPECT_EQ(view->driveListOpen, c.open) << c.dy;
    }
    // Hover follows the items the same way.
    view->driveListOpen = true;
    Paint();
    view->OnMouseMove({list.left + 50, list.top + 3});
    EXPECT_EQ(view->hoveredDriveItem, 0);
    view->OnMouseMove({list.left + 50, list.top + 6 + 102 + 2});
    EXPECT_EQ(view->hoveredDriveItem, -1);
    // Escape closes the list.
    view->OnKeyDown(duic::Key::Escape, 0);
    EXPECT_FALSE(view->driveListOpen);
}

TEST_F(InputTest, ChoosingADriveOrSubmittingTheQueryScrollsTheListToTheTop) {
    Make(100);
    const ViewLayout layout = Layout();
    Press(Center(layout.driveSelector));
    Paint();
    const duic::RectF list = view->driveListRect;
    ASSERT_TRUE(view->driveListOpen);
    view->listScroll.offset = 400;
    // Item 2: the second drive, a reload.
    const PointF item{list.left + 50, list.top + 6 + 68 + 10};
    view->OnMouseMove(item);
    view->OnMouseDown(item, MouseButton::Left);
    EXPECT_EQ(view->selectedDrive(), 1);
    EXPECT_EQ(view->listScroll.offset, 0);

    // Enter in the search box: the same drive again, a refilter.
    view->listScroll.offset = 400;
    view->OnKeyDown(duic::Key::Enter, 0);
    EXPECT_EQ(view->listScroll.offset, 0);
}

TEST_F(InputTest, PressesOnTheSearchRowChipsHeaderAndPane) {
    Make(12);
    const ViewLayout layout = Layout();

    // Typing over the list edits the query; the clear button empties it.
    view->OnMouseMove(RowPoint(1));
    for (char16_t c : std::u16string(u"f1")) view->OnChar(c);
    EXPECT_EQ(view->searchEdit()->text, u"f1");
    ASSERT_TRUE(WaitUntil([&] { return Visible() == 2; }));
    view->OnKeyDown(duic::Key::Escape, 0); // not passed on
    view->OnKeyDown(duic::Key::Backspace, 0);
    EXPECT_EQ(view->searchEdit()->text, u"f");
    Press(Center(Layout().clearButton));
    EXPECT_EQ(view->searchEdit()->text, u"");
    {
        std::lock_guard lock(view->model().rowMutex());
        EXPECT_EQ(view->model().query(), u"");
    }
    ASSERT_TRUE(WaitUntil([&] { return Visible() == 12; }));

    // A chip filters, scrolls to the top and rebuilds the preview.
    Press(RowPoint(0));
    view->listScroll.offset = 40;
    ASSERT_GE(view->chipRects.size(), 3u);
    Press(Center(view->chipRects[2]));
    EXPECT_EQ(view->model().categoryFilter(), 2);
    EXPECT_EQ(view->listScroll.offset, 0);

    // The name column's header sorts by name, then the other way.
    Press({layout.header.left + 20, Center(layout.header).y});
    EXPECT_EQ(view->model().sortColumn(), kSortName);
    EXPECT_FALSE(view->model().sortAscending());
    // The worker re-sorts on its own time; the presses below need the new order.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(view->model().rowMutex());
        const auto& visible = view->model().visible();
        return !visible.empty() && view->model().GetFullPath(visible[0]).ends_with(u"/f11.txt");
    }));

    // The pane's toggle hides it; the status bar's link shows it again.
    Press(Center(layout.previewToggle));
    EXPECT_FALSE(view->previewVisible());
    Press(Center(Layout().showPreviewLink));
    EXPECT_TRUE(view->previewVisible());

    // The detail pane's buttons act on the focused result.
    Press(RowPoint(1));
    Paint();
    std::string focused;
    {
        std::lock_guard lock(view->model().rowMutex());
        ASSERT_EQ(view->model().focusedPosition(), 1);
        focused = platform::WideToPath(view->model().GetFullPath(uint32_t(view->model().focusedRow())));
    }
    ASSERT_GT(view->openButtonRect.Width(), 0);
    Press(Center(view->openButtonRect));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_TRUE(launched[0].ends_with(focused.substr(focused.rfind('/')))) << launched[0];
}

TEST_F(InputTest, ThePreviewFollowsTheFocusThePaneAndReloads) {
    std::vector<std::u16string> loaded;
    duic::PreviewShowFileHook = [&](duic::FxPreviewHost*, std::u16string_view path) {
        loaded.emplace_back(path);
        return true;
    };
    Make(2, 770, {"report.pdf", "zfolder/"});
    // A folder: its note, and nothing is opened.
    Press(RowPoint(3));
    EXPECT_TRUE(view->preview.ready);
    EXPECT_FALSE(view->preview.isText || view->preview.isImage || view->preview.isNative);
    EXPECT_EQ(view->preview.message, Tr("type_folder"));
    EXPECT_TRUE(loaded.empty());

    // Anything else goes to the native preview, shown while the pane is.
    Press(RowPoint(2));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(view->preview.isNative && view->preview.ready);
    EXPECT_EQ(view->preview.message, Tr("preview_native"));
    ASSERT_TRUE(view->previewHost());
    EXPECT_TRUE(view->previewHost()->visible);

    // Hiding the pane unloads it; showing it again loads it anew.
    view->TogglePreview();
    EXPECT_FALSE(view->previewHost()->visible);
    EXPECT_TRUE(view->previewHost()->path.empty());
    view->TogglePreview();
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(view->previewHost()->visible);

    // A reload (another drive) clears the preview; a refilter keeps it.
    view->RestartSearch();
    EXPECT_TRUE(view->preview.isNative);
    view->model().SetSelectedDrive(1);
    view->RestartSearch();
    EXPECT_FALSE(view->preview.isNative || view->preview.ready);
    EXPECT_FALSE(view->previewHost()->visible);
}

TEST_F(InputTest, WheelScrollsByFiftyUnitsPerNotchOverTheListAndSixtyOverThePane) {
    // Ten rows in a 400-unit list: nothing to scroll.
    Make(10, 204 + 400 + 32);
    ASSERT_EQ(Layout().list.Height(), 400);
    view->OnMouseMove(RowPoint(1));
    EXPECT_TRUE(view->OnMouseWheel(-1));
    EXPECT_EQ(view->listScroll.offset, 0);

    Make(100);
    view->OnMouseMove(RowPoint(1));
    view->OnMouseWheel(-2);
    EXPECT_EQ(view->listScroll.offset, 100);
    view->OnMouseWheel(0.3f); // a touchpad's part of a notch
    EXPECT_FLOAT_EQ(view->listScroll.offset, 85);
    view->OnMouseWheel(100);
    EXPECT_EQ(view->listScroll.offset, 0);
    const float content = 40 * 100 - Layout().list.Height();
    view->OnMouseWheel(-1000);
    EXPECT_EQ(view->listScroll.offset, content);

    // Over the pane only the pane scrolls.
    view->detailContentHeight = 1000;
    view->OnMouseMove(Center(Layout().previewBody));
    view->OnMouseWheel(-1);
    EXPECT_EQ(view->detailScroll.offset, 60);
    EXPECT_EQ(view->listScroll.offset, content);
}

TEST_F(InputTest, ScrollBarDragsMoveTheListWithoutChangingTheFocus) {
    Make(100);
    Press(RowPoint(0));
    const duic::RectF list = Layout().list;
    const PointF bar{list.right - 4, list.top + 10};
    view->OnMouseMove(bar);
    view->OnMouseDown(bar, MouseButton::Left);
    EXPECT_TRUE(view->listScroll.dragging);
    view->OnMouseMove({bar.x, bar.y + 200});
    EXPECT_GT(view->listScroll.offset, 0);
    view->OnMouseUp({bar.x, bar.y + 200}, MouseButton::Left);
    EXPECT_FALSE(view->listScroll.dragging);
    EXPECT_EQ(Focus(), 0);
}

} // namespace
