// Mouse and key input of the result view: hover, title buttons, drive list, search row,
// chips, column header and splitters, preview pane, list focus, scrolling and the context
// menu. Every handler computes a fresh layout; rectangles only a painter knows (chips,
// drive list, detail buttons) are those of the last paint, which showed what was clicked.
#include "config/Language.h"
#include "config/Settings.h"
#include "duic/core/Hooks.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/MenuItemDesc.h"
#include "view/DriveList.h"
#include "view/HopvaneView.h"

#include <algorithm>

namespace {

// Pixels scrolled per wheel notch: 50 in the result list and 60 in the preview pane.
constexpr float kListWheelStep = 50;
constexpr float kPaneWheelStep = 60;

// The offset after a wheel turn, kept in [0, content - height]; unchanged when the content
// fits.
bool WheelScroll(float& offset, float notches, float step, float content, float height) {
    // The content must be more than half a pixel taller than the view before anything scrolls. The
    // negated test also turns back a NaN content height.
    if (!(content > height + 0.5f)) return false;
    // A positive notch count lowers the offset and scrolls up. For example, content 400, height
    // 300, offset 50 and one notch of 50 gives 0, which stays inside [0, 100].
    offset = std::clamp(offset - notches * step, 0.0f, content - height);
    return true;
}

} // namespace

void HopvaneView::OnMouseMove(duic::PointF local) {
    // Stored because OnMouseWheel and PaintHeader get no position of their own and use this last
    // one.
    mousePosition = local;
    ViewLayout layout;
    ComputeLayout(layout);
    hoveredTitleButton = HitTestTitleButton(local, layout);
    // chipRects comes from the last DrawCategoryTabs, so the hover test uses the chips as they
    // were last drawn.
    hoveredChip = -1;
    for (size_t i = 0; i < chipRects.size(); ++i) {
        if (RectContains(chipRects[i], local)) {
            hoveredChip = static_cast<int32_t>(i);
            break;
        }
    }
    {
        // visible() is read under the row mutex here and in the other handlers, so the row count
        // and the hit test agree.
        std::lock_guard lock(m_model->rowMutex());
        const int n = static_cast<int>(m_model->visible().size());
        hoveredRow = RectContains(layout.list, local) ? RowAtY(local.y, layout, listScroll.offset, n) : -1;
    }
    hoveredDriveItem = -1;
    // Only an open drive list tracks hover. Its rectangle is the one from the last paint.
    if (driveListOpen && RectContains(driveListRect, local))
        hoveredDriveItem = drive_list::ItemAt(local.y, driveListRect, static_cast<int>(drives().size()));
    if (listScroll.dragging) {
        std::lock_guard lock(m_model->rowMutex());
        // A list thumb drag maps the pointer's y onto the full content height of all visible rows.
        listScroll.UpdateDrag(local.y, layout.list,
                              kRowHeight * static_cast<float>(m_model->visible().size()));
    }
    if (detailScroll.dragging && m_previewVisible)
        detailScroll.UpdateDrag(local.y, layout.previewBody, detailContentHeight);
    // While a column boundary is being dragged, tooltips are not updated.
    if (columns.IsDragging())
        columns.DragColumn(local.x, layout.header.Width());
    else
        UpdateHoverTooltip(local, layout);
    // Every move repaints, so the hover states set above show up at once.
    Invalidate();
}

void HopvaneView::OnMouseDown(duic::PointF local, duic::MouseButton button) {
    // Any press first closes an open popup menu.
    if (duic::HidePopupMenuHook) duic::HidePopupMenuHook();
    ViewLayout layout;
    ComputeLayout(layout);
    if (button == duic::MouseButton::Right) {
        PressRight(local, layout);
        return;
    }
    // Middle and other buttons do nothing.
    if (button != duic::MouseButton::Left) return;
    // The open drive list takes the whole press: a choice, or closing it.
    if (driveListOpen) {
        PressDriveList(local);
        return;
    }
    // Regions are tried in a fixed order, and the first one that claims the press ends it: title
    // buttons, search row, chips, header, preview pane, then the list. The title button comes from
    // the last mouse move's hover, not from local.
    if (PressTitleButton()) return;
    if (PressSearchRow(local, layout)) return;
    if (hoveredChip >= 0) {
        m_model->OnChipClicked(hoveredChip);
        // A new category changes the visible rows, so the list goes back to the top.
        listScroll.offset = 0;
        UpdatePreview();
        Invalidate();
        return;
    }
    if (PressHeader(local, layout)) return;
    if (PressPreviewPane(local, layout)) return;
    PressList(local, layout);
}

void HopvaneView::PressRight(duic::PointF local, const ViewLayout& layout) {
    // Only over a listed row: it becomes the focus and the menu acts on it.
    if (!RectContains(layout.list, local)) return;
    const int position = RowAtY(local.y, layout, listScroll.offset, VisibleCount());
    if (position < 0) return;
    // The clicked row becomes the focus before the menu opens, because every menu action works on
    // the focused row.
    FocusPosition(position);
    UpdatePreview();
    Invalidate();
    ShowContextMenu(local);
}

void HopvaneView::PressDriveList(duic::PointF local) {
    if (RectContains(driveListRect, local)) {
        // If the press falls inside the list but on no item, the list stays open.
        const int item = drive_list::ItemAt(local.y, driveListRect, static_cast<int>(drives().size()));
        if (item >= 0) {
            // The model gets the list item minus one, so the first entry passes -1.
            m_model->SetSelectedDrive(item - 1);
            driveListOpen = false;
            // The layout is redone before the search restarts with the new drive.
            Layout();
            RestartSearch();
        }
    } else {
        driveListOpen = false;
    }
    Invalidate();
}

bool HopvaneView::PressTitleButton() {
    switch (hoveredTitleButton) {
    case TitleButtonTheme: {
        AppSettings& settings = GetSettings();
        // Any nonzero theme counts as dark and toggles to 0, and 0 toggles to 1. For example, a
        // theme of 2 becomes 0.
        settings.theme = settings.theme != 0 ? 0 : 1;
        duic::ThemePalette palette;
        if (settings.theme != 0)
            duic::DarkThemePalette(palette);
        else
            duic::DefaultThemePalette(palette);
        duic::SetThemePalette(palette);
        Invalidate();
        if (onThemeChanged) onThemeChanged();
        return true;
    }
    case TitleButtonSettings:
        if (onOptions) onOptions();
        // Opening the options also closes the drive list.
        driveListOpen = false;
        Invalidate();
        return true;
    case TitleButtonMinimize:
        if (onMinimize) onMinimize();
        return true;
    case TitleButtonMaximize:
        if (onToggleMaximize) onToggleMaximize();
        Invalidate();
        return true;
    case TitleButtonClose:
        if (onClose) onClose();
        return true;
    case TitleButtonMessage:
        if (onNews) onNews();
        return true;
    case TitleButtonFeedback:
        if (onFeedback) onFeedback();
        return true;
    default:
        return false;
    }
}

bool HopvaneView::PressSearchRow(duic::PointF local, const ViewLayout& layout) {
    if (RectContains(layout.driveSelector, local)) {
        driveListOpen = true;
        Invalidate();
        return true;
    }
    // With an empty query, a press on the clear button is not taken here and goes on to the
    // search-frame test below.
    if (RectContains(layout.clearButton, local) && !QueryEmpty()) {
        if (m_searchEdit) m_searchEdit->SetText({});
        // Takes the query under the row mutex and asks for a refilter.
        m_model->OnQueryChanged({});
        listScroll.offset = 0;
        Layout();
        Invalidate();
        return true;
    }
    if (RectContains(layout.searchFrame, local)) {
        // The edit gets coordinates relative to the search box, not the view.
        if (m_searchEdit)
            m_searchEdit->OnMouseDown({local.x - layout.searchBox.left, local.y - layout.searchBox.top},
                                      duic::MouseButton::Left);
        return true;
    }
    return false;
}

bool HopvaneView::PressHeader(duic::PointF local, const ViewLayout& layout) {
    // Splitters are tested before the header rectangle, so a press on a column boundary starts a
    // drag instead of sorting.
    const int splitter = HitTestSplitter(local, layout, columns);
    if (splitter >= 0) {
        columns.BeginColumnDrag(splitter, local.x, layout.header.Width());
        SetTooltip({});
        Invalidate();
        return true;
    }
    if (!RectContains(layout.header, local)) return false;
    const ColumnWidths widths = columns.GetColumnWidths(layout.header.Width());
    float x = layout.header.left;
    for (int i = 0; i < kColumnCount; ++i) {
        // Each column covers [x, x + width). For example, with widths 200 and 150 starting at 0, x
        // = 200 falls in the second column.
        if (local.x >= x && local.x < x + widths[i]) {
            m_model->OnHeaderClicked(i);
            Invalidate();
            return true;
        }
        x += widths[i];
    }
    return false; // right of the last column: on to the regions below
}

bool HopvaneView::PressPreviewPane(duic::PointF local, const ViewLayout& layout) {
    // While the pane is hidden, only the show-preview link in the status bar reacts.
    if (!m_previewVisible) {
        if (!RectContains(layout.showPreviewLink, local)) return false;
        TogglePreview();
        return true;
    }
    if (RectContains(layout.previewToggle, local)) {
        TogglePreview();
        return true;
    }
    // openButtonRect and openFolderButtonRect are the rectangles from the last paint of the pane.
    if (RectContains(openButtonRect, local)) {
        OpenSelected();
        Invalidate();
        return true;
    }
    if (RectContains(openFolderButtonRect, local)) {
        OpenSelectedFolder();
        Invalidate();
        return true;
    }
    // BeginDrag is true only when the press starts a scroll-thumb drag in the pane body.
    if (detailScroll.BeginDrag(local, layout.previewBody, detailContentHeight)) {
        Invalidate();
        return true;
    }
    return false;
}

void HopvaneView::PressList(duic::PointF local, const ViewLayout& layout) {
    if (!RectContains(layout.list, local)) return;
    int position;
    {
        // The lock spans both the thumb test and the row lookup, so both use the same row count n.
        std::lock_guard lock(m_model->rowMutex());
        const int n = static_cast<int>(m_model->visible().size());
        if (listScroll.BeginDrag(local, layout.list, kRowHeight * static_cast<float>(n))) {
            Invalidate();
            return;
        }
        position = RowAtY(local.y, layout, listScroll.offset, n);
    }
    // A press in the list below the last row gives -1, which is passed to the model as it is.
    FocusPosition(position);
    UpdatePreview();
    Invalidate();
}

void HopvaneView::OnMouseUp(duic::PointF, duic::MouseButton button) {
    // A left release ends every drag: the list thumb, the pane thumb and any column drag.
    if (button != duic::MouseButton::Left) return;
    listScroll.dragging = 0;
    detailScroll.dragging = 0;
    columns.EndColumnDrag();
    Invalidate();
}

void HopvaneView::OnMouseLeave() {
    // Leaving the view clears every hover state and the tooltip, and ends a column drag.
    hoveredChip = hoveredRow = hoveredDriveItem = -1;
    hoveredTitleButton = TitleButtonNone;
    columns.EndColumnDrag();
    SetTooltip({});
    Invalidate();
}

void HopvaneView::OnDoubleClick(duic::PointF local) {
    // The double click's first press has focused the row.
    ViewLayout layout;
    // The list test uses a fresh layout, so a double click outside the list opens nothing.
    if (RectContains(ComputeLayout(layout).list, local)) OpenSelected();
}

bool HopvaneView::OnMouseWheel(float notches) {
    ViewLayout layout;
    ComputeLayout(layout);
    // The pane is tested before the list, so while the pane shows, the wheel scrolls it when the
    // pointer is over it. The wheel always reports itself handled, even when nothing scrolls.
    if (m_previewVisible && RectContains(layout.previewPane, mousePosition)) {
        if (WheelScroll(detailScroll.offset, notches, kPaneWheelStep, detailContentHeight,
                        layout.previewBody.Height()))
            Invalidate();
    } else if (RectContains(layout.list, mousePosition)) {
        if (WheelScroll(listScroll.offset, notches, kListWheelStep,
                        kRowHeight * static_cast<float>(VisibleCount()), layout.list.Height()))
            Invalidate();
    }
    return true;
}

duic::CursorId HopvaneView::GetCursor(duic::PointF local) {
    ViewLayout layout;
    return ViewCursor(local, ComputeLayout(layout), columns);
}

void HopvaneView::OnKeyDown(duic::Key key, int modifiers) {
    // Escape never reaches the search edit. It only closes an open drive list.
    if (key == duic::Key::Escape) {
        if (driveListOpen) {
            driveListOpen = false;
            Invalidate();
        }
        return;
    }
    if (m_searchEdit) m_searchEdit->OnKeyDown(key, modifiers);
}

void HopvaneView::OnChar(char16_t ch) {
    // Control characters below 0x20 and DEL are dropped. Keys such as Backspace come in through
    // OnKeyDown instead.
    if (ch < 0x20 || ch == 0x7F) return;
    if (m_searchEdit) m_searchEdit->OnChar(ch);
}

void HopvaneView::ShowContextMenu(duic::PointF point) {
    // Without a popup hook, no menu is shown.
    if (!duic::ShowPopupMenuHook) return;
    std::vector<duic::MenuItemDesc> items;
    // Labels come from Tr with the given key. Each action captures this and calls the matching
    // forwarder, which works on whatever row is focused when it runs.
    const auto add = [&](const char* key, std::function<void()> action) {
        duic::MenuItemDesc item;
        item.text = Tr(key);
        item.action = std::move(action);
        items.push_back(std::move(item));
    };
    const auto separator = [&] {
        duic::MenuItemDesc item;
        item.separator = true;
        items.push_back(std::move(item));
    };
    add("ctx_open_file", [this] { OpenSelected(); });
    add("ctx_open_folder", [this] { OpenSelectedFolder(); });
    separator();
    add("ctx_copy_files", [this] { CopyFilesToClipboard(); });
    add("ctx_move_to", [this] { MoveSelectedTo(); });
    add("ctx_delete", [this] { DeleteSelectedToRecycleBin(); });
    add("ctx_properties", [this] { ShowProperties(); });
    separator();
    add("ctx_copy_fullpath", [this] { CopyFullPaths(); });
    add("ctx_copy_dir", [this] { CopyFolderPaths(); });
    separator();
    add("ctx_export_csv", [this] { ExportResults(true); });
    add("ctx_export_txt", [this] { ExportResults(false); });
    // The menu is anchored to a 1-by-1 rectangle at the press point.
    duic::ShowPopupMenuHook({point.x, point.y, point.x + 1, point.y + 1}, items);
}

void HopvaneView::FocusPosition(int position) {
    m_model->SetSelectedRow(position);
}

bool HopvaneView::QueryEmpty() const {
    std::lock_guard lock(m_model->rowMutex());
    return m_model->query().empty();
}
