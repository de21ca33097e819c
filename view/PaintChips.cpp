// The search row with the drive selector, the category chips and the column header.
#include "config/Language.h"
#include "duic/core/FitText.h"
#include "duic/render/PaintSteps.h"
#include "platform/Numbers.h"
#include "view/HopvaneView.h"
#include "view/TextFormats.h"

#include <algorithm>
#include <string>

using duic::kTextCentered;
using duic::kTextLeftMiddle;
using duic::kTextRightMiddle;

namespace {

using duic::RectF;

// Nominal sizes of the chip estimates; the drive text's is the layout's.
constexpr float kChipLabelTextSize = 12.5f;
// Height of each chip. The count pill inside runs from 7.5 to 24.5, centred on 16.
constexpr float kChipCountTextSize = 10.5f;
constexpr float kChipHeight = 32;
// Space between one chip's right edge and the next chip's left edge.
constexpr float kChipGap = 8;

} // namespace

// Paints the search row: the framed search field, the drive selector with its icon, name and
// chevron, a divider after it, and the clear button while a query is typed.
void HopvaneView::PaintScopeBar(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    FillRectCrisp(canvas, layout.searchRow, pal.surface);
    // The fill goes first and the 1.5-wide accent stroke on the same radius over it, so the border
    // sits on top of the fill's edge.
    canvas.DrawRoundRect(layout.searchFrame, 11, 11, MakeFillPaint(pal.surface, true));
    canvas.DrawRoundRect(layout.searchFrame, 11, 11, MakeStrokePaint(pal.accent, 1.5f, true));

    const RectF& sel = layout.driveSelector;
    canvas.DrawRoundRect(sel, 8, 8, MakeFillPaint(pal.surface, true));
    canvas.DrawRoundRect(sel, 8, 8, MakeStrokePaint(pal.divider, 1, true));
    // The icon takes the strip 9 to 22 units in from the selector's left; the name box starts at
    // 28, after it.
    DrawDiskIcon(canvas, {sel.left + 9, sel.top, sel.left + 22, sel.bottom}, pal.accent);
    // The selector's width comes from an estimate; a name the font draws wider ends in "…"
    // short of the chevron instead of running up to it, clipped mid-letter.
    const RectF driveBox{sel.left + 28, sel.top, sel.right - 18, sel.bottom};
    DrawClippedText(canvas,
                    duic::FitWithEllipsis(canvas, DriveText(m_model->selectedDrive(), m_model->drives()),
                                          m_boldFont.get(), driveBox.Width()),
                    driveBox, m_boldFont.get(), pal.textPrimary, kTextLeftMiddle);

    // h is the chevron's tip and g the vertical middle; the two lines make a V 6 wide and 3 tall.
    // With a right edge at 200 and a middle at 20 they run (184,18.5) to (187,21.5) to (190,18.5),
    // just past the name box's end at 182.
    const float h = sel.right - 13, g = (sel.top + sel.bottom) / 2;
    duic::Paint chevron = MakeStrokePaint(pal.textTertiary, 1.4f, true);
    chevron.cap = duic::CapRound;
    chevron.join = duic::JoinRound;
    canvas.DrawLine({h - 3, g - 1.5f}, {h, g + 1.5f}, chevron);
    canvas.DrawLine({h, g + 1.5f}, {h + 3, g - 1.5f}, chevron);

    const float mid = (layout.searchFrame.top + layout.searchFrame.bottom) / 2;
    // A 1-unit divider 8 right of the selector, 22 tall around the search frame's middle.
    FillRectCrisp(canvas, {sel.right + 8, mid - 11, sel.right + 9, mid + 11}, pal.divider);

    // Only a bool is taken under the row mutex, so the lock is released before anything is drawn.
    bool queryEmpty;
    {
        std::lock_guard lock(m_model->rowMutex());
        queryEmpty = m_model->query().empty();
    }
    if (!queryEmpty) {
        duic::Color tint = pal.textTertiary;
        // The hover circle and the stronger tint show only while the mouse is over the clear
        // button.
        if (RectContains(layout.clearButton, mousePosition)) {
            canvas.DrawOval(layout.clearButton, MakeFillPaint(pal.divider, true));
            tint = pal.textPrimary;
        }
        DrawCloseIcon(canvas, layout.clearButton, tint);
    }
}

// Lays chips out left to right from x = 18, pushing one rect per category into chipRects in
// category order, so chipRects[i] is category i's chip. The list is rebuilt on every paint.
void HopvaneView::DrawCategoryTabs(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    chipRects.clear();
    float x = 18;
    const float y = layout.chipRow.top;
    // The worker writes the counts.
    std::lock_guard lock(m_model->rowMutex());
    const auto& cats = m_model->categories();
    // The filter is compared with the loop index, so it selects by position in categories(); a
    // value matching no index leaves every chip unselected.
    const int selectedChip = m_model->categoryFilter();
    for (int i = 0; i < static_cast<int>(cats.size()); ++i) {
        const std::u16string label = Tr(cats[i].key);
        const std::u16string count = platform::FormatIntW(cats[i].count);
        // The estimates, unless the font draws wider: then the label would run into its
        // count. The bold width keeps a chip from changing size when it is selected.
        const float lw = std::max(ApproxTextWidth(label, kChipLabelTextSize),
                                  MeasureWidth(canvas, label, m_boldFont.get()));
        const float cw = std::max(ApproxTextWidth(count, kChipCountTextSize),
                                  MeasureWidth(canvas, count, m_regularFont.get()));
        // Width is 13 padding, label, 7 gap, pill (count plus 12), 13 padding: a label of 60 and a
        // count of 20 give 13+60+7+32+13 = 125.
        const RectF chip{x, y, x + 13 + lw + 7 + (cw + 12) + 13, y + kChipHeight};
        chipRects.push_back(chip);

        const bool selected = i == selectedChip;
        // Selection wins over hover: hoveredChip only tints a chip that is not selected.
        const duic::Color fill = selected ? pal.accent : i == hoveredChip ? pal.hoverFill : pal.surface;
        canvas.DrawRoundRect(chip, 9, 9, MakeFillPaint(fill, true));
        canvas.DrawRoundRect(chip, 9, 9, MakeStrokePaint(selected ? pal.accent : pal.divider, 1, true));
        DrawTextIn(canvas, label, {x + 13, y, x + 13 + lw + 2, y + kChipHeight},
                   selected ? m_boldFont.get() : m_regularFont.get(),
                   selected ? kOnAccentColor : pal.textSecondary, kTextLeftMiddle);
        const float px = x + 13 + lw + 7;
        // The pill starts after the label and the gap, 17 tall, centred in the 32-unit chip.
        const RectF pill{px, y + 7.5f, px + cw + 12, y + 24.5f};
        canvas.DrawRoundRect(pill, 8.5f, 8.5f,
                             MakeFillPaint(selected ? kSelectedChipPillColor : pal.hoverFill, true));
        DrawTextIn(canvas, count, pill, m_regularFont.get(), selected ? kOnAccentColor : pal.textTertiary,
                   kTextCentered);
        // x only grows; nothing here wraps or stops at the row's right edge.
        x = chip.right + kChipGap;
    }
}

// Paints the column header: the background, the bottom divider, a divider before each column after
// the first, each translated title and an arrow by the sorted column's title. Widths come from the
// same GetColumnWidths call on the header width that PaintRows makes, so titles line up with the
// cells.
void HopvaneView::PaintHeader(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& h = layout.header;
    FillRectCrisp(canvas, h, pal.surfaceAlt);
    FillRectCrisp(canvas, {h.left, h.bottom - 1, h.right, h.bottom}, pal.divider);

    // Translation keys in column order; index 2 is the size column checked below.
    static constexpr const char* kTitles[kColumnCount] = {"name", "path", "size", "modified", "type"};
    const ColumnWidths widths = columns.GetColumnWidths(h.Width());
    int sortColumn;
    bool ascending;
    {
        std::lock_guard lock(m_model->rowMutex());
        sortColumn = m_model->sortColumn();
        ascending = m_model->sortAscending();
    }
    const bool inHeader = RectContains(h, mousePosition);
    float x = h.left;
    for (int i = 0; i < kColumnCount; ++i) {
        const float w = widths[i];
        // hot is true when the mouse is inside the header and within this column's half-open x
        // range, so a boundary belongs to the column on its right.
        const bool hot = inHeader && mousePosition.x >= x && mousePosition.x < x + w;
        const duic::Color color = hot ? pal.textPrimary : pal.textSecondary;
        if (i > 0) FillRectCrisp(canvas, {x, h.top + 8, x + 1, h.bottom - 8}, pal.divider);
        const std::u16string title = Tr(kTitles[i]);
        // The size column is right-aligned, keeping 24 units free for its arrow.
        const bool sizeColumn = i == 2;
        if (sizeColumn)
            DrawTextIn(canvas, title, {x + 14, h.top, x + w - 24, h.bottom}, m_boldFont.get(), color,
                       kTextRightMiddle);
        else
            DrawTextIn(canvas, title, {x + 14, h.top, x + w - 14, h.bottom}, m_boldFont.get(), color,
                       kTextLeftMiddle);
        if (i == sortColumn) {
            // In the size column the arrow takes 14 of the 24 units kept free at the right, from
            // 18 before the edge. Elsewhere it sits 5 after the measured title.
            const float ax =
                sizeColumn ? x + w - 18 : x + 14 + MeasureWidth(canvas, title, m_boldFont.get()) + 5;
            DrawTextIn(canvas, ascending ? u"\u25B2" : u"\u25BC", {ax, h.top, ax + 14, h.bottom},
                       m_regularFont.get(), pal.accent, kTextLeftMiddle);
        }
        x += w;
    }
}
