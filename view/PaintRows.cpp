// The result list: the visible rows only, their icons and the marked match, and the empty
// state.
#include "config/Language.h"
#include "duic/core/FitText.h"
#include "duic/render/PaintSteps.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "view/CategoryTable.h"
#include "view/HopvaneView.h"
#include "view/MatchMark.h"
#include "view/TextFormats.h"
#include "view/VectorGlyphs.h"

#include <algorithm>
#include <cmath>

using duic::kTextCentered;
using duic::kTextLeftMiddle;
using duic::kTextRightMiddle;

namespace {

using duic::RectF;

// The folder glyph keeps one blue in both themes, as does the fallback page.
constexpr duic::Color kFolderIconTint = duic::Color::Hex(0x2563EB);
// Drawn when no file-icon bitmap comes back for the cell.
constexpr duic::Color kDocumentGlyphColor = duic::Color::Hex(0x2563EB);
// The desktop's icon in the detail pane, the size of a large shell icon.
constexpr float kLargeShellIconSize = 32;
// A type badge keeps this far off its tile's sides.
constexpr float kBadgeInset = 2;

} // namespace

// Paints only the rows that meet the scrolled list, each with its band, icon, marked name, folder,
// size, time and type, then the scroll bar. A list rect with no area draws nothing, and an empty
// view draws the empty state.
void HopvaneView::PaintRows(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& list = layout.list;
    if (list.left >= list.right || list.top >= list.bottom) return;
    FillRectCrisp(canvas, list, pal.surface);

    // Held to the end: the worker replaces the rows, the pools and the order under it.
    std::lock_guard lock(m_model->rowMutex());
    // Maps list positions to row indexes in the store.
    const auto shown = m_model->visible();
    const int n = static_cast<int>(shown.size());
    if (n == 0) {
        DrawEmptyState(canvas, list);
        return;
    }
    // Logged once per view, on the first paint that has rows.
    if (!m_firstRowsLogged) {
        m_firstRowsLogged = true;
        platform::DebugLog("[QHV][View] first results painted: " + platform::FormatInt(n) + " rows");
    }
    // A list that shrank never stays scrolled past its end.
    const float content = kRowHeight * static_cast<float>(n);
    // For example, 50 rows at a row height of 40 give content 2000; in a 600-tall list the offset
    // is kept within 0 to 1400.
    listScroll.offset = std::clamp(listScroll.offset, 0.0f, std::max(content - list.Height(), 0.0f));
    const float offset = listScroll.offset;

    const int depth = canvas.Save();
    canvas.ClipRect(list, false, false);
    // first is the row under the top edge, and end is one past the row under the bottom edge,
    // capped at n. With offset 100, row height 40 and list height 600, rows 2 to 17 are painted.
    const int first = std::max(0, static_cast<int>(offset / kRowHeight));
    const int end = std::min(n, static_cast<int>((list.Height() + offset) / kRowHeight) + 1);
    const ColumnWidths w = columns.GetColumnWidths(layout.header.Width());
    // x1 to x4 are the right edges of the first four columns; the fifth runs to the list's right.
    const float x1 = list.left + w[0], x2 = x1 + w[1], x3 = x2 + w[2], x4 = x3 + w[3];
    // Only while the row there is the file the user chose.
    const int focusPos = m_model->ListedFocusedRow() >= 0 ? m_model->focusedPosition() : -1;
    const RowStore& store = m_model->store();
    const duic::Font* font = m_regularFont.get();
    // Prepared once per paint rather than once per row.
    const std::u16string markQuery = MarkQuery(m_model->query());

    for (int i = first; i < end; ++i) {
        const uint32_t rowIndex = shown[i];
        // An index beyond the store's rows is skipped rather than read.
        if (rowIndex >= store.rowCount()) continue;
        const RowRecord& row = store.rows[rowIndex];
        const float t = RowTop(layout, i, offset);
        const RectF band{list.left, t, list.right, t + kRowHeight};
        // Focus wins over hover. The divider and, on the focused row, a 3-unit accent bar are
        // drawn over the band.
        if (i == focusPos)
            FillRectCrisp(canvas, band, pal.accentSoft);
        else if (i == hoveredRow)
            FillRectCrisp(canvas, band, pal.rowHover);
        FillRectCrisp(canvas, {list.left, band.bottom - 1, list.right, band.bottom}, pal.rowDivider);
        if (i == focusPos) FillRectCrisp(canvas, {list.left, t, list.left + 3, band.bottom}, pal.accent);

        const std::u16string fileName = store.Name(row).ToString();
        const bool folder = row.isDirectory != 0;
        DrawRowIcon(canvas, {list.left + 14, t + 8, list.left + 38, t + 32}, row, fileName, false);
        DrawRowText(canvas, {list.left + 48, t, x1 - 8, band.bottom}, fileName, markQuery);
        const RectF folderBox{x1 + 14, t, x2 - 14, band.bottom};
        std::u16string folderText = store.RowDirectory(rowIndex);
        // A folder wider than its cell ends in "…" at a whole character.
        if (const size_t keep = m_folderFits.Length(canvas, folderText, font, folderBox.Width());
            keep < folderText.size())
            folderText.replace(keep, std::u16string::npos, duic::kEllipsis);
        DrawClippedText(canvas, folderText, folderBox, font, pal.textSecondary, kTextLeftMiddle);
        DrawTextIn(canvas, FormatSize(store.SizeOf(rowIndex), folder), {x2 + 14, t, x3 - 14, band.bottom},
                   font, pal.textSecondary, kTextRightMiddle);
        DrawTextIn(canvas, FormatTime(row.lastWriteTime), {x3 + 14, t, x4 - 14, band.bottom}, font,
                   pal.textSecondary, kTextLeftMiddle);
        DrawTextIn(canvas, GetTypeText(fileName, folder), {x4 + 14, t, list.right - 8, band.bottom}, font,
                   pal.textSecondary, kTextLeftMiddle);
    }
    canvas.Restore(depth);
    // Drawn after the restore, outside the list clip, from the clamped offset.
    duic::DrawScrollBar(canvas, list, content, offset, false);
}

// Draws the name in up to three runs (before the match, the match over a highlight, after it),
// each placed at the measured width of what precedes it so they join as one text.
void HopvaneView::DrawRowText(duic::ICanvas& canvas, const RectF& rect, std::u16string_view fileName,
                              std::u16string_view foldedQuery) {
    const SecondaryPalette& pal = Palette();
    const duic::Font* font = m_regularFont.get();
    if (fileName.empty() || !font) return;
    const int depth = canvas.Save();
    canvas.ClipRect(rect, false, false);
    // The mark is found in the full name, before any cut.
    MatchMark mark = FindMatchMark(fileName, foldedQuery);
    // A name wider than its cell ends in "…" at a whole character; the mark covers what shows
    // of the match.
    const size_t keep = m_nameFits.Length(canvas, fileName, font, rect.Width());
    std::u16string cut;
    std::u16string_view shown = fileName;
    if (keep < fileName.size()) {
        cut.assign(fileName.substr(0, keep));
        cut += duic::kEllipsis;
        shown = cut;
        // The mark is trimmed to the kept part: with the name cut at 10 and a match of length 5 at
        // 8, 2 units stay marked; a match starting at 10 or later is dropped.
        mark.length = mark.start < keep ? std::min(mark.length, keep - mark.start) : 0;
    }
    if (mark.empty()) {
        DrawTextIn(canvas, shown, rect, font, pal.textPrimary, kTextLeftMiddle);
    } else {
        const std::u16string_view before = shown.substr(0, mark.start);
        const std::u16string_view match = shown.substr(mark.start, mark.length);
        const std::u16string_view after = shown.substr(mark.start + mark.length);
        const float x = rect.left + MeasureWidth(canvas, before, font);
        const float mw = MeasureWidth(canvas, match, font);
        if (!before.empty())
            DrawTextIn(canvas, before, {rect.left, rect.top, x, rect.bottom}, font, pal.textPrimary,
                       kTextLeftMiddle);
        // The highlight is inset 4 at top and bottom and drawn before the match text, so the text
        // lies on top.
        canvas.DrawRoundRect({x, rect.top + 4, x + mw, rect.bottom - 4}, 2, 2,
                             MakeFillPaint(kMatchHighlightColor, true));
        DrawTextIn(canvas, match, {x, rect.top, x + mw, rect.bottom}, font, pal.textPrimary, kTextLeftMiddle);
        if (!after.empty())
            DrawTextIn(canvas, after, {x + mw, rect.top, rect.right, rect.bottom}, font, pal.textPrimary,
                       kTextLeftMiddle);
    }
    canvas.Restore(depth);
}

// A tile in the category colour, radius 18 when large and 6 when small. Small tiles always get the
// drawn type icon; large ones try the desktop's icon first.
void HopvaneView::DrawRowIcon(duic::ICanvas& canvas, const RectF& rect, const RowRecord& row,
                              std::u16string_view fileName, bool large) {
    const float radius = large ? 18 : 6;
    canvas.DrawRoundRect(rect, radius, radius, MakeFillPaint(CategoryTileColor(row.category), true));
    if (!large) {
        DrawTypeIcon(canvas, rect, row, fileName, false);
        return;
    }
    // The desktop's icon for the type, looked up once per type; the drawn type icon when the
    // theme has none.
    const int pixels = static_cast<int>(std::lround(kLargeShellIconSize * m_pixelScale));
    if (const duic::Bitmap* icon = m_fileTypeIcons.Get(m_device, fileName, row.isDirectory != 0, pixels))
        DrawBitmapCentered(canvas, icon, m_pixelScale, rect);
    else
        DrawTypeIcon(canvas, rect, row, fileName, true);
}

// The category passes through ClampCategory before the choice. Images, documents, videos and
// folders get glyphs; any other category gets a fitted text badge in the category colour.
void HopvaneView::DrawTypeIcon(duic::ICanvas& canvas, const RectF& rect, const RowRecord& row,
                               std::u16string_view fileName, bool large) {
    const int category = ClampCategory(row.category);
    const duic::Color color = CategoryColor(category);
    switch (category) {
    case CategoryImages:
        DrawImageTypeIcon(canvas, rect, color);
        return;
    case CategoryDocuments:
        DrawFileIcon(canvas, rect);
        return;
    case CategoryVideos:
        DrawVideoTypeIcon(canvas, rect, color);
        return;
    case CategoryFolders:
        // Folders use the fixed tint rather than the category colour.
        DrawFolderIcon(canvas, rect, kFolderIconTint);
        return;
    default:
        // Fitted: four wide capitals ("HIDD", "JSON") are wider than a row's 24-unit tile.
        DrawFittedText(canvas, FileTypeBadgeText(fileName, row.isDirectory != 0),
                       {rect.left + kBadgeInset, rect.top, rect.right - kBadgeInset, rect.bottom},
                       large ? m_badgeFont.get() : m_boldFont.get(), color);
        return;
    }
}

void HopvaneView::DrawFileIcon(duic::ICanvas& canvas, const RectF& rect) {
    // The icon is sized to the rect's smaller side, and the vector glyph is drawn when no bitmap
    // comes back.
    if (const duic::Bitmap* bitmap = m_icons.FileIcon(std::min(rect.Width(), rect.Height()), m_pixelScale))
        DrawBitmapCentered(canvas, bitmap, m_pixelScale, rect);
    else
        DrawDocumentGlyph(canvas, rect, kDocumentGlyphColor);
}

void HopvaneView::DrawFolderIcon(duic::ICanvas& canvas, const RectF& rect, duic::Color tint) {
    // Sized to the rect's smaller side, so the square icon fits a tall or a wide rect.
    DrawBitmapCentered(canvas, m_icons.FolderIcon(std::min(rect.Width(), rect.Height()), tint, m_pixelScale),
                       m_pixelScale, rect);
}

void HopvaneView::DrawDiskIcon(duic::ICanvas& canvas, const RectF& rect, duic::Color tint) {
    DrawBitmapCentered(canvas, m_icons.DiskIcon(std::min(rect.Width(), rect.Height()), tint, m_pixelScale),
                       m_pixelScale, rect);
}

// A badge with a magnifier and two translated lines. PaintRows calls it with the row mutex still
// held, so query() is read under that lock.
void HopvaneView::DrawEmptyState(duic::ICanvas& canvas, const RectF& list) {
    const SecondaryPalette& pal = Palette();
    const float cx = (list.left + list.right) / 2;
    const float cy = list.top + std::min(150.0f, list.Height() / 2);
    canvas.DrawRoundRect({cx - 28, cy - 28, cx + 28, cy + 28}, 16, 16, MakeFillPaint(pal.hoverFill, true));

    // The magnifier in a 28-unit box inset 14 in the badge.
    const float e = 28, bl = cx - 14, bt = cy - 14;
    duic::Paint stroke = MakeStrokePaint(pal.textTertiary, 1.5f, true);
    stroke.cap = duic::CapRound;
    // The lens has a radius of 0.28 of the box (7.84 of 28) and is centred at 0.42. The handle
    // runs diagonally from just outside the ring to 0.86 of the box.
    const float r = 0.28f * e, mx = bl + 0.42f * e, my = bt + 0.42f * e;
    canvas.DrawOval({mx - r, my - r, mx + r, my + r}, stroke);
    canvas.DrawLine({mx + 0.72f * r, my + 0.72f * r}, {bl + 0.86f * e, bt + 0.86f * e}, stroke);

    const char* title = "empty_noquery_title";
    const char* hint = "empty_noquery_hint";
    // Busy is checked first; only when not busy does a non-empty query choose the no-match text,
    // and otherwise the no-query text stays.
    if (m_model->busy()) {
        title = "empty_building_title";
        hint = "empty_building_hint";
    } else if (!m_model->query().empty()) {
        title = "empty_nomatch_title";
        hint = "empty_nomatch_hint";
    }
    DrawTextIn(canvas, Tr(title), {list.left, cy + 40, list.right, cy + 64}, m_boldFont.get(),
               pal.textPrimary, kTextCentered);
    DrawTextIn(canvas, Tr(hint), {list.left, cy + 66, list.right, cy + 88}, m_regularFont.get(),
               pal.textTertiary, kTextCentered);
}
