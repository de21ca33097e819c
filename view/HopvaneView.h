#pragma once

#include "duic/core/FitText.h"
#include "duic/core/ScrollBar.h"
#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/RenderDevice.h"
#include "duic/render/Resources.h"
#include "engine/QhvEngine.h"
#include "view/ColumnSizing.h"
#include "view/DetailLayout.h"
#include "view/FileTypeIcons.h"
#include "view/HoverTooltip.h"
#include "view/PreviewState.h"
#include "view/ViewIcons.h"
#include "view/ViewLayout.h"
#include "view/ViewPalette.h"
#include "view/model/ResultModel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace duic {
class DesktopShell;
class FxEdit;
class FxPreviewHost;
} // namespace duic
class ShellActions;

// The content of the main window: one widget that paints the whole window body itself and
// has two children, the search box and the preview host. The rows, the worker and the
// request state live in the ResultModel it owns; the view adds what painting and input
// share.
//
// Threads: everything here runs on the UI thread except the model's worker, which reaches
// the view only through the repaint poster (see SetRepaintPoster).
class HopvaneView : public duic::Widget {
public:
    // savedDrive: a mount point to start on; empty, or one that names no volume, starts on
    // all of them. Starts the worker and the first load; throws std::system_error when the
    // worker cannot be started.
    HopvaneView(duic::IRenderDevice* device, duic::Ref<duic::Font> font, std::shared_ptr<QhvEngine> engine,
                const std::u16string& savedDrive, ResultModel::Options options = {});
    // Stops and joins the worker (after the engine's change callback is cleared) before the
    // children go.
    ~HopvaneView() override;

    void Layout() override;
    void Paint(duic::ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(duic::PointF local) override;
    void OnMouseDown(duic::PointF local, duic::MouseButton button) override;
    void OnMouseUp(duic::PointF local, duic::MouseButton button) override;
    void OnDoubleClick(duic::PointF local) override;
    bool OnMouseWheel(float notches) override;
    duic::CursorId GetCursor(duic::PointF local) override;
    void OnKeyDown(duic::Key key, int modifiers) override;
    void OnChar(char16_t ch) override;

    // Window buttons of the title bar, in this order: minimize, maximize or restore, close,
    // and the maximized state the restore icon follows.
    void SetWindowCallbacks(std::function<void()> minimize, std::function<void()> toggleMaximize,
                            std::function<void()> close, std::function<bool()> maximized);
    void SetOptionsCallback(std::function<void()> callback) { onOptions = std::move(callback); }
    void SetNewsCallback(std::function<void()> callback) { onNews = std::move(callback); }
    void SetFeedbackCallback(std::function<void()> callback) { onFeedback = std::move(callback); }
    std::function<void()> onThemeChanged;

    // How the worker asks for a repaint: a callable that may be called on any thread and
    // must get the UI thread to call OnWorkerRepaint. Requests made while one is pending
    // are merged.
    void SetRepaintPoster(std::function<void()> poster);
    // UI thread: the repaint the worker asked for.
    void OnWorkerRepaint();

    // The search box's callbacks: a changed text refilters, Enter restarts the search.
    void OnQueryChanged(const std::u16string& text);
    void OnQuerySubmitted() { RestartSearch(); }
    // Reloads when the drive selection changed, else refilters.
    void RestartSearch();

    // The floating search box's query: the search box takes it and the search restarts.
    void SetQueryText(std::u16string text);
    // After a language change.
    void RefreshPlaceholder();
    // The selected drive's mount point in normal form; empty for all drives.
    std::u16string SelectedDriveRoot() const;
    // Window-drag area of the title bar, in the view's units.
    bool IsCaptionPoint(duic::PointF point) const;

    // The preview pane: rebuilt for the focused result on every focus change; hiding the
    // pane unloads the native preview, showing it rebuilds.
    void UpdatePreview();
    void TogglePreview();
    void PreviewImage(const std::u16string& fullPath, PreviewState& record);
    void PreviewText(const std::u16string& fullPath, PreviewState& record);

    // The result menu at a point of the view.
    void ShowContextMenu(duic::PointF point);

    // Actions on the focused result (and the export of the list), for the context menu,
    // the detail pane's buttons and a double click. They reach the desktop through the
    // shell given here; without one they do nothing.
    void SetDesktopShell(duic::DesktopShell* shell);
    ShellActions* shellActions() const { return m_actions.get(); }
    void OpenSelected();
    void OpenSelectedFolder();
    void CopyFilesToClipboard();
    void MoveSelectedTo();
    void DeleteSelectedToRecycleBin();
    void ShowProperties();
    void CopyFullPaths();
    void CopyFolderPaths();
    void ExportResults(bool csv);

    // A fresh layout for the current size and state.
    ViewLayout& ComputeLayout(ViewLayout& layout) const;
    void SetTooltip(std::u16string text);
    void UpdateHoverTooltip(duic::PointF point, const ViewLayout& layout);

    ResultModel& model() { return *m_model; }
    const ResultModel& model() const { return *m_model; }
    const std::vector<VolumeInfo>& drives() const { return m_model->drives(); }
    int selectedDrive() const { return m_model->selectedDrive(); }
    bool previewVisible() const { return m_previewVisible; }
    duic::Font* font() const { return m_font.get(); }
    duic::IRenderDevice* device() const { return m_device; }
    duic::FxPreviewHost* previewHost() const { return m_previewHost; }
    duic::FxEdit* searchEdit() const { return m_searchEdit; }
    const duic::Bitmap* appIcon() const { return m_appIcon.get(); }
    // The desktop's file-type icons for the detail pane; without a lookup the pane draws its
    // own type icons.
    void SetThemedIconLookup(ThemedIconLookup lookup) { m_fileTypeIcons.lookup = std::move(lookup); }
    const FileTypeIcons& fileTypeIcons() const { return m_fileTypeIcons; }
    // Where the SVG icon files are read from (ui/image/ of the data root by default).
    void SetIconDirectory(std::string directory) { m_icons.SetDirectory(std::move(directory)); }
    float listScrollOffset() const { return listScroll.offset; }
    // Frames painted so far and whether one of them showed rows: start-up measures these.
    uint64_t paintCount() const { return m_paintCount; }

    // Set by the shell (news waiting, unread replies); read by the title bar.
    bool newsMark = false;
    bool unreadMark = false;

    // Input and painting state shared by the painters and the input handlers.
    duic::PointF mousePosition{};
    int32_t hoveredChip = -1;
    int32_t hoveredRow = -1;
    int32_t hoveredDriveItem = -1;
    int32_t hoveredTitleButton = TitleButtonNone;
    bool driveListOpen = false;
    ColumnSizing columns;
    duic::RectF driveListRect{};
    std::vector<duic::RectF> chipRects;
    duic::RectF openButtonRect{};
    duic::RectF openFolderButtonRect{};
    duic::ScrollBar listScroll;
    duic::ScrollBar detailScroll;
    float detailContentHeight = 0;
    // The focused result's preview, drawn by the detail pane.
    PreviewState preview;

private:
    friend struct HopvaneViewProbe; // tests reach the painters and their state

    void CreateChildren();
    void PlaceSearchBox();
    const SecondaryPalette& Palette() const;

    // Painters, in paint order; each takes the layout Paint computed.
    void PaintBackground(duic::ICanvas& canvas, const ViewLayout& layout);
    void PaintTitleBar(duic::ICanvas& canvas, const ViewLayout& layout);
    void PaintScopeBar(duic::ICanvas& canvas, const ViewLayout& layout);
    void DrawCategoryTabs(duic::ICanvas& canvas, const ViewLayout& layout);
    void PaintHeader(duic::ICanvas& canvas, const ViewLayout& layout);
    void PaintRows(duic::ICanvas& canvas, const ViewLayout& layout);
    void DrawPreviewPane(duic::ICanvas& canvas, const ViewLayout& layout);
    void PaintStatusBar(duic::ICanvas& canvas, const ViewLayout& layout);
    void DrawDriveList(duic::ICanvas& canvas, const ViewLayout& layout);

    // Parts of the painters above.
    void BeginPaint(duic::ICanvas& canvas);
    void DrawTitleIconButton(duic::ICanvas& canvas, const SecondaryPalette& pal, const duic::RectF& rect,
                             int button, bool danger);
    void DrawCloseIcon(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color tint);
    // The caller holds the row mutex for these three.
    void DrawRowText(duic::ICanvas& canvas, const duic::RectF& rect, std::u16string_view name,
                     std::u16string_view foldedQuery);
    void DrawRowIcon(duic::ICanvas& canvas, const duic::RectF& rect, const RowRecord& row,
                     std::u16string_view fileName, bool large);
    void DrawTypeIcon(duic::ICanvas& canvas, const duic::RectF& rect, const RowRecord& row,
                      std::u16string_view fileName, bool large);
    void DrawFileIcon(duic::ICanvas& canvas, const duic::RectF& rect);
    void DrawFolderIcon(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color tint);
    void DrawDiskIcon(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color tint);
    void DrawEmptyState(duic::ICanvas& canvas, const duic::RectF& list);
    void PaintDetailPane(duic::ICanvas& canvas, const duic::RectF& body, const RowRecord& row, uint64_t size,
                         const std::u16string& fileName, const std::u16string& fullPath,
                         const std::u16string& folder);
    void PaintPreviewBox(duic::ICanvas& canvas, const duic::RectF& box, PreviewKind kind,
                         const RowRecord& row);
    void PaintPreviewImage(duic::ICanvas& canvas, const duic::RectF& box);
    void PaintPreviewLines(duic::ICanvas& canvas, const duic::RectF& box);
    void PaintDetailCard(duic::ICanvas& canvas, const duic::RectF& card, const RowRecord& row, uint64_t size,
                         const std::u16string& extension);
    void PaintDetailButtons(duic::ICanvas& canvas, const duic::RectF& body, float top);
    void PaintEmptyHint(duic::ICanvas& canvas, const duic::RectF& body);

    // Empties the preview and unloads the native one.
    void ClearPreview();
    // The preview again when changes touched its file since it was made.
    void RefreshPreviewIfTouched();

    // A press, region by region in the order they take it; each says whether the press
    // was its own.
    void PressRight(duic::PointF local, const ViewLayout& layout);
    void PressDriveList(duic::PointF local);
    bool PressTitleButton();
    bool PressSearchRow(duic::PointF local, const ViewLayout& layout);
    bool PressHeader(duic::PointF local, const ViewLayout& layout);
    bool PressPreviewPane(duic::PointF local, const ViewLayout& layout);
    void PressList(duic::PointF local, const ViewLayout& layout);

    // Input helpers.
    void FocusPosition(int position);
    int VisibleCount() const;
    bool QueryEmpty() const;

    duic::IRenderDevice* m_device;
    duic::Ref<duic::Font> m_font;
    std::shared_ptr<QhvEngine> m_engine;

    std::function<void()> onMinimize;
    std::function<void()> onToggleMaximize;
    std::function<void()> onClose;
    std::function<bool()> isMaximized;
    std::function<void()> onOptions;
    std::function<void()> onNews;
    std::function<void()> onFeedback;

    bool m_previewVisible = true;
    uint64_t m_previewTouches = 0; // the model's focusTouches() the preview was made at
    SecondaryPalette m_lightPalette;
    SecondaryPalette m_darkPalette;
    duic::Ref<duic::Bitmap> m_appIcon;
    duic::Ref<duic::Bitmap> m_appIconScaled; // m_appIcon at the size it was last drawn in pixels
    ViewIcons m_icons;
    FileTypeIcons m_fileTypeIcons;
    // Made at the start of every paint from the current language.
    duic::Ref<duic::Font> m_regularFont;
    duic::Ref<duic::Font> m_boldFont;
    duic::Ref<duic::Font> m_badgeFont; // the large icon's type badge
    float m_pixelScale = 1;            // of the canvas being painted
    // Where the rows' names and folders end in "…", found again at every paint.
    duic::FitCache m_nameFits;
    duic::FitCache m_folderFits;
    duic::FxEdit* m_searchEdit = nullptr;
    duic::FxPreviewHost* m_previewHost = nullptr;
    uint64_t m_paintCount = 0;
    bool m_firstRowsLogged = false;

    std::unique_ptr<ShellActions> m_actions;

    std::mutex m_posterMutex;
    std::function<void()> m_repaintPoster;
    std::atomic<bool> m_repaintPending{false};

    // Last: it goes first, so the worker is joined while the rest of the view still exists.
    std::unique_ptr<ResultModel> m_model;
};
