// Mouse and key input of the result view: hover, title buttons, column header and
// splitters, list focus, scrolling. Every handler computes a fresh layout.
#include "config/Settings.h"
#include "duic/core/Hooks.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxEdit.h"
#include "view/HopvaneView.h"

#include <algorithm>

void HopvaneView::OnMouseMove(duic::PointF local) {
    mousePosition = local;
    ViewLayout layout;
    ComputeLayout(layout);
    hoveredTitleButton = HitTestTitleButton(local, layout);
    hoveredChip = -1;
    for (size_t i = 0; i < chipRects.size(); ++i) {
        if (RectContains(chipRects[i], local)) {
            hoveredChip = static_cast<int32_t>(i);
            break;
        }
    }
    {
        std::lock_guard lock(m_model->rowMutex());
        const int n = static_cast<int>(m_model->visible().size());
        hoveredRow = RectContains(layout.list, local) ? RowAtY(local.y, layout, listScroll.offset, n) : -1;
        if (listScroll.dragging)
            listScroll.UpdateDrag(local.y, layout.list, kRowHeight * static_cast<float>(n));
    }
    if (columns.IsDragging())
        columns.DragColumn(local.x, layout.header.Width());
    else
        UpdateHoverTooltip(local, layout);
    Invalidate();
}

void HopvaneView::OnMouseDown(duic::PointF local, duic::MouseButton button) {
    if (duic::HidePopupMenuHook) duic::HidePopupMenuHook();
    ViewLayout layout;
    ComputeLayout(layout);
    if (button != duic::MouseButton::Left) {
        if (button == duic::MouseButton::Right && RectContains(layout.list, local)) {
            const int position = RowAtY(local.y, layout, listScroll.offset, VisibleCount());
            if (position >= 0) {
                FocusPosition(position);
                Invalidate();
            }
        }
        return;
    }

    switch (hoveredTitleButton) {
    case TitleButtonTheme: {
        AppSettings& settings = GetSettings();
        settings.theme = settings.theme != 0 ? 0 : 1;
        duic::ThemePalette palette;
        if (settings.theme != 0)
            duic::DarkThemePalette(palette);
        else
            duic::DefaultThemePalette(palette);
        duic::SetThemePalette(palette);
        Invalidate();
        if (onThemeChanged) onThemeChanged();
        return;
    }
    case TitleButtonSettings:
        if (onOptions) onOptions();
        driveListOpen = false;
        Invalidate();
        return;
    case TitleButtonMinimize:
        if (onMinimize) onMinimize();
        return;
    case TitleButtonMaximize:
        if (onToggleMaximize) onToggleMaximize();
        Invalidate();
        return;
    case TitleButtonClose:
        if (onClose) onClose();
        return;
    case TitleButtonMessage:
        if (onNews) onNews();
        return;
    case TitleButtonFeedback:
        if (onFeedback) onFeedback();
        return;
    default:
        break;
    }

    if (RectContains(layout.searchFrame, local) && m_searchEdit) {
        m_searchEdit->OnMouseDown({local.x - layout.searchBox.left, local.y - layout.searchBox.top}, button);
        return;
    }
    if (hoveredChip >= 0) {
        m_model->OnChipClicked(hoveredChip);
        listScroll.offset = 0;
        Invalidate();
        return;
    }
    const int splitter = HitTestSplitter(local, layout, columns);
    if (splitter >= 0) {
        columns.BeginColumnDrag(splitter, local.x, layout.header.Width());
        SetTooltip({});
        Invalidate();
        return;
    }
    if (RectContains(layout.header, local)) {
        const ColumnWidths widths = columns.GetColumnWidths(layout.header.Width());
        float x = layout.header.left;
        for (int i = 0; i < kColumnCount; ++i) {
            if (local.x >= x && local.x < x + widths[i]) {
                m_model->OnHeaderClicked(i);
                Invalidate();
                return;
            }
            x += widths[i];
        }
    }
    if (!RectContains(layout.list, local)) return;
    int position;
    {
        std::lock_guard lock(m_model->rowMutex());
        const int n = static_cast<int>(m_model->visible().size());
        if (listScroll.BeginDrag(local, layout.list, kRowHeight * static_cast<float>(n))) {
            Invalidate();
            return;
        }
        position = RowAtY(local.y, layout, listScroll.offset, n);
    }
    FocusPosition(position);
    Invalidate();
}

void HopvaneView::OnMouseUp(duic::PointF, duic::MouseButton button) {
    if (button != duic::MouseButton::Left) return;
    listScroll.dragging = 0;
    detailScroll.dragging = 0;
    columns.EndColumnDrag();
    Invalidate();
}

void HopvaneView::OnMouseLeave() {
    hoveredChip = hoveredRow = hoveredDriveItem = -1;
    hoveredTitleButton = TitleButtonNone;
    columns.EndColumnDrag();
    SetTooltip({});
    Invalidate();
}

void HopvaneView::OnDoubleClick(duic::PointF) {}

bool HopvaneView::OnMouseWheel(float notches) {
    ViewLayout layout;
    ComputeLayout(layout);
    if (RectContains(layout.list, mousePosition)) {
        const float content = kRowHeight * static_cast<float>(VisibleCount());
        const float height = layout.list.Height();
        if (content > height + 0.5f) {
            listScroll.offset = std::clamp(listScroll.offset - notches * 50, 0.0f, content - height);
            Invalidate();
        }
    }
    return true;
}

duic::CursorId HopvaneView::GetCursor(duic::PointF local) {
    ViewLayout layout;
    return ViewCursor(local, ComputeLayout(layout), columns);
}

void HopvaneView::OnKeyDown(duic::Key key, int modifiers) {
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
    if (ch < 0x20 || ch == 0x7F) return;
    if (m_searchEdit) m_searchEdit->OnChar(ch);
}

void HopvaneView::FocusPosition(int position) {
    m_model->SetSelectedRow(position);
}
