// The painters of the result view: a plain rendering of every region that the fuller
// painters (icons, match marks, detail pane, drive list) build on.
#include "config/Language.h"
#include "config/ModuleVersion.h"
#include "duic/render/Canvas.h"
#include "duic/widgets/FxPreviewHost.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"
#include "view/HopvaneView.h"
#include "view/TextFormats.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using duic::Color;
using duic::ICanvas;
using duic::RectF;

// Alignment flag sets for the Text helper: left, right or centred, each centred vertically.
constexpr unsigned kLeftMiddle = duic::TextLeft | duic::TextVCenter;
constexpr unsigned kRightMiddle = duic::TextRight | duic::TextVCenter;
constexpr unsigned kCentered = duic::TextCenter | duic::TextVCenter;

// Category colours of the row tiles, in category order; the last one also stands for any
// number above it.
constexpr uint32_t kCategoryColors[8] = {0x7C3AED, 0x2563EB, 0x0D9488, 0xDB2777,
                                         0xEA580C, 0xCA8A04, 0x64748B, 0x64748B};
// The tile alpha for each category, used with the colour at the same index.
constexpr uint8_t kCategoryTileAlpha[8] = {31, 31, 33, 31, 33, 36, 36, 31};

void FillRect(ICanvas& canvas, const RectF& r, Color c) {
    canvas.DrawRect(r, MakeFillPaint(c, false));
}

void Text(ICanvas& canvas, std::u16string_view text, const RectF& box, const duic::Font* font, Color c,
          unsigned flags) {
    // Empty text and a missing font draw nothing, so callers need not check either.
    if (text.empty() || !font) return;
    canvas.DrawText(text, box, font, MakeFillPaint(c, true), flags);
}

float Measure(ICanvas& canvas, std::u16string_view text, const duic::Font* font) {
    // Gives 0 for empty text or a null font, so width sums stay valid.
    return font && !text.empty() ? canvas.MeasureText(text, font).width : 0;
}

std::u16string Decimal(int64_t value) {
    return platform::FormatIntW(value);
}

// The window-button glyphs: thin strokes centred in the button.
void DrawWindowGlyph(ICanvas& canvas, const RectF& r, int button, bool maximized, Color tint) {
    // Glyph strokes are laid out around the centre of the button, about 9 to 10 pixels across.
    const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    duic::Paint p = MakeStrokePaint(tint, 1.4f, true);
    p.cap = duic::CapRound;
    switch (button) {
    case TitleButtonMinimize:
        canvas.DrawLine({cx - 5, cy}, {cx + 5, cy}, p);
        break;
    case TitleButtonMaximize:
        // The maximized state draws a square offset down-left, plus the top and right edges of a
        // second square behind it.
        if (maximized) {
            canvas.DrawRect({cx - 5, cy - 3, cx + 3, cy + 5}, p);
            canvas.DrawLine({cx - 3, cy - 5}, {cx + 5, cy - 5}, p);
            canvas.DrawLine({cx + 5, cy - 5}, {cx + 5, cy + 3}, p);
        } else {
            canvas.DrawRect({cx - 4.5f, cy - 4.5f, cx + 4.5f, cy + 4.5f}, p);
        }
        break;
    case TitleButtonClose:
        canvas.DrawLine({cx - 4.5f, cy - 4.5f}, {cx + 4.5f, cy + 4.5f}, p);
        canvas.DrawLine({cx + 4.5f, cy - 4.5f}, {cx - 4.5f, cy + 4.5f}, p);
        break;
    default:
        break;
    }
}

} // namespace

void HopvaneView::Paint(duic::ICanvas& canvas) {
    // Counts the paints.
    ++m_paintCount;
    ViewLayout layout;
    ComputeLayout(layout);
    // Regions are painted back to front. The drive list comes last so it covers what lies under
    // it. DrawCategoryTabs rebuilds chipRects, which the input handlers read.
    PaintBackground(canvas, layout);
    PaintTitleBar(canvas, layout);
    PaintScopeBar(canvas, layout);
    DrawCategoryTabs(canvas, layout);
    PaintHeader(canvas, layout);
    PaintRows(canvas, layout);
    { std::lock_guard lock(m_model->rowMutex()); }
    if (m_previewVisible)
        DrawPreviewPane(canvas, layout);
    else if (m_previewHost)
        m_previewHost->SetVisible(false);
    PaintStatusBar(canvas, layout);
    if (driveListOpen) DrawDriveList(canvas, layout);
}

void HopvaneView::PaintBackground(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    FillRect(canvas, layout.bounds, pal.surface);
    // A one-pixel divider just below the chip row.
    FillRect(canvas, {0, layout.chipRow.bottom, layout.bounds.right, layout.chipRow.bottom + 1}, pal.divider);
}

void HopvaneView::PaintTitleBar(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& bar = layout.titleBar;
    FillRect(canvas, bar, pal.surface);
    FillRect(canvas, {bar.left, bar.bottom - 1, bar.right, bar.bottom}, pal.divider);
    if (m_appIcon) {
        const RectF src{0, 0, float(m_appIcon->Width()), float(m_appIcon->Height())};
        // The app icon is scaled from its full size into a fixed 22-pixel square.
        canvas.DrawBitmap(m_appIcon.get(), {16, 12, 38, 34}, src, MakeFillPaint(kOnAccentColor, true));
    }
    const std::u16string title = Tr("app_name");
    const float titleWidth = Measure(canvas, title, m_boldFont.get());
    // The title box is 4 pixels wider than the measured text, so the last glyph is not clipped.
    Text(canvas, title, {48, bar.top, 48 + titleWidth + 4, bar.bottom}, m_boldFont.get(), pal.textPrimary,
         kLeftMiddle);
    const float vx = 48 + titleWidth + 10;
    // The version text starts 10 pixels after the title and may use up to 160 pixels.
    Text(canvas, GetModuleVersionString(true), {vx, bar.top + 1, vx + 160, bar.bottom}, m_font.get(),
         pal.textTertiary, kLeftMiddle);

    // A one-pixel vertical divider 7 pixels left of the minimize button.
    FillRect(canvas, {layout.minimizeButton.left - 7, 14, layout.minimizeButton.left - 6, 32}, pal.divider);
    // With no isMaximized callback, the view draws the not-maximized glyph.
    const bool maximized = isMaximized && isMaximized();
    const struct {
        const RectF* rect;
        int button;
    } buttons[] = {{&layout.minimizeButton, TitleButtonMinimize},
                   {&layout.maximizeButton, TitleButtonMaximize},
                   {&layout.closeButton, TitleButtonClose}};
    for (const auto& b : buttons) {
        const bool hovered = hoveredTitleButton == b.button;
        const bool danger = b.button == TitleButtonClose;
        // Only a hovered button gets a fill. The close button uses the danger colour, and its
        // glyph switches to the on-accent colour.
        if (hovered)
            canvas.DrawRoundRect(*b.rect, 7, 7, MakeFillPaint(danger ? pal.danger : pal.hoverFill, true));
        DrawWindowGlyph(canvas, *b.rect, b.button, maximized,
                        hovered && danger ? kOnAccentColor : pal.textSecondary);
    }
}

void HopvaneView::PaintScopeBar(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    FillRect(canvas, layout.searchRow, pal.surface);
    canvas.DrawRoundRect(layout.searchFrame, 11, 11, MakeFillPaint(pal.surface, true));
    canvas.DrawRoundRect(layout.searchFrame, 11, 11, MakeStrokePaint(pal.accent, 1.5f, true));
    const RectF& sel = layout.driveSelector;
    canvas.DrawRoundRect(sel, 8, 8, MakeFillPaint(pal.surface, true));
    canvas.DrawRoundRect(sel, 8, 8, MakeStrokePaint(pal.divider, 1, true));
    // The drive label is inset 28 pixels on the left and 18 on the right, which leaves room for
    // the chevron.
    Text(canvas, DriveText(m_model->selectedDrive(), m_model->drives()),
         {sel.left + 28, sel.top, sel.right - 18, sel.bottom}, m_boldFont.get(), pal.textPrimary,
         kLeftMiddle);
    // The chevron's centre is 13 pixels in from the selector's right edge. Its two strokes form a
    // V 6 pixels wide and 3 pixels high.
    const float h = sel.right - 13, g = (sel.top + sel.bottom) / 2;
    duic::Paint chevron = MakeStrokePaint(pal.textTertiary, 1.4f, true);
    chevron.cap = duic::CapRound;
    canvas.DrawLine({h - 3, g - 1.5f}, {h, g + 1.5f}, chevron);
    canvas.DrawLine({h, g + 1.5f}, {h + 3, g - 1.5f}, chevron);
    const float mid = (layout.searchFrame.top + layout.searchFrame.bottom) / 2;
    // A 22-pixel vertical divider 8 pixels right of the selector, centred on the search frame.
    FillRect(canvas, {sel.right + 8, mid - 11, sel.right + 9, mid + 11}, pal.divider);
}

void HopvaneView::DrawCategoryTabs(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    // The chip rectangles are rebuilt on every paint, under the row mutex, from the current
    // categories.
    chipRects.clear();
    float x = 18;
    const float y = layout.chipRow.top;
    std::lock_guard lock(m_model->rowMutex());
    const auto& cats = m_model->categories();
    for (int i = 0; i < static_cast<int>(cats.size()); ++i) {
        const std::u16string label = Tr(cats[i].key);
        const std::u16string count = Decimal(cats[i].count);
        // Widths are estimated from the font size rather than measured on the canvas.
        const float lw = ApproxTextWidth(label, 12.5f);
        const float cw = ApproxTextWidth(count, 10.5f);
        // Chip width is padding 13, plus the label, plus a gap of 7, plus a pill of count width +
        // 12, plus padding 13. For example, a label of 40 and a count of 10 give 13 + 40 + 7 + 22
        // + 13 = 95.
        const RectF chip{x, y, x + 13 + lw + 7 + (cw + 12) + 13, y + 32};
        chipRects.push_back(chip);
        const bool selected = i == m_model->categoryFilter();
        const Color fill = selected ? pal.accent : i == hoveredChip ? pal.hoverFill : pal.surface;
        canvas.DrawRoundRect(chip, 9, 9, MakeFillPaint(fill, true));
        canvas.DrawRoundRect(chip, 9, 9, MakeStrokePaint(selected ? pal.accent : pal.divider, 1, true));
        Text(canvas, label, {x + 13, y, x + 13 + lw + 2, y + 32}, selected ? m_boldFont.get() : m_font.get(),
             selected ? kOnAccentColor : pal.textSecondary, kLeftMiddle);
        // The pill is 17 pixels high, centred in the 32-pixel chip.
        const RectF pill{x + 13 + lw + 7, y + 7.5f, x + 13 + lw + 7 + cw + 12, y + 24.5f};
        canvas.DrawRoundRect(pill, 8.5f, 8.5f,
                             MakeFillPaint(selected ? kSelectedChipPillColor : pal.hoverFill, true));
        Text(canvas, count, pill, m_font.get(), selected ? kOnAccentColor : pal.textTertiary, kCentered);
        // Chips follow one another with an 8-pixel gap, starting 18 pixels from the left.
        x = chip.right + 8;
    }
}

void HopvaneView::PaintHeader(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& h = layout.header;
    // A header with no width draws nothing.
    if (h.right <= h.left) return;
    FillRect(canvas, h, pal.surfaceAlt);
    FillRect(canvas, {h.left, h.bottom - 1, h.right, h.bottom}, pal.divider);
    // Translation keys in column order. Column 2 holds sizes, which are right-aligned below.
    static constexpr const char* kTitles[kColumnCount] = {"name", "path", "size", "modified", "type"};
    const ColumnWidths widths = columns.GetColumnWidths(h.Width());
    int sortColumn;
    bool ascending;
    {
        std::lock_guard lock(m_model->rowMutex());
        sortColumn = m_model->sortColumn();
        ascending = m_model->sortAscending();
    }
    float x = h.left;
    for (int i = 0; i < kColumnCount; ++i) {
        const float w = widths[i];
        // A column is hot only while the last mouse position lies in the header and within that
        // column's span.
        const bool hot = RectContains(h, mousePosition) && mousePosition.x >= x && mousePosition.x < x + w;
        if (i > 0) FillRect(canvas, {x, h.top + 8, x + 1, h.bottom - 8}, pal.divider);
        const std::u16string title = Tr(kTitles[i]);
        const Color color = hot ? pal.textPrimary : pal.textSecondary;
        if (i == 2)
            Text(canvas, title, {x + 14, h.top, x + w - 24, h.bottom}, m_boldFont.get(), color, kRightMiddle);
        else
            Text(canvas, title, {x + 14, h.top, x + w - 14, h.bottom}, m_boldFont.get(), color, kLeftMiddle);
        if (i == sortColumn) {
            // In the size column the arrow sits in its reserved slot, 18 pixels from the right. In
            // other columns it follows the measured title with a gap of 5.
            const float ax = i == 2 ? x + w - 18 : x + 14 + Measure(canvas, title, m_boldFont.get()) + 5;
            Text(canvas, ascending ? u"\u25B2" : u"\u25BC", {ax, h.top, ax + 14, h.bottom}, m_font.get(),
                 pal.accent, kLeftMiddle);
        }
        x += w;
    }
}

void HopvaneView::PaintRows(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& list = layout.list;
    // A list with no width or no height draws nothing.
    if (list.left >= list.right || list.top >= list.bottom) return;
    FillRect(canvas, list, pal.surface);

    std::lock_guard lock(m_model->rowMutex());
    const auto shown = m_model->visible();
    const int n = static_cast<int>(shown.size());
    if (n == 0) {
        DrawEmptyState(canvas, list);
        return;
    }
    // The first paint that has rows is logged once.
    if (!m_firstRowsLogged) {
        m_firstRowsLogged = true;
        platform::DebugLog("[QHV][View] first results painted: " + platform::FormatInt(n) + " rows");
    }
    const float content = kRowHeight * static_cast<float>(n);
    // The offset is clamped again because the row count may have shrunk since the last scroll. For
    // example, content 400 in a 300-pixel list allows [0, 100], and content shorter than the list
    // forces 0.
    listScroll.offset = std::clamp(listScroll.offset, 0.0f, std::max(content - list.Height(), 0.0f));
    const float offset = listScroll.offset;

    const int depth = canvas.Save();
    canvas.ClipRect(list, false, false);
    // Only rows that overlap the list are drawn. For example, with rows 40 high, an offset of 95
    // and a 300-pixel list, first is 2 and end is min(n, 9 + 1).
    const int first = std::max(0, static_cast<int>(offset / kRowHeight));
    const int end = std::min(n, static_cast<int>((list.Height() + offset) / kRowHeight) + 1);
    const ColumnWidths w = columns.GetColumnWidths(layout.header.Width());
    // Column edges come from the header widths, so the cells line up under the header titles.
    const float x1 = list.left + w[0], x2 = x1 + w[1], x3 = x2 + w[2], x4 = x3 + w[3];
    const int focusPos = m_model->focusedPosition();
    const RowStore& store = m_model->store();
    const duic::Font* font = m_font.get();
    for (int i = first; i < end; ++i) {
        const uint32_t rowIndex = shown[i];
        // A visible index beyond the store's rows is skipped instead of read.
        if (rowIndex >= store.rowCount()) continue;
        const RowRecord& row = store.rows[rowIndex];
        const float t = RowTop(layout, i, offset);
        // The focus fill takes priority over the hover fill on the same row.
        if (i == focusPos)
            FillRect(canvas, {list.left, t, list.right, t + kRowHeight}, pal.accentSoft);
        else if (i == hoveredRow)
            FillRect(canvas, {list.left, t, list.right, t + kRowHeight}, pal.rowHover);
        FillRect(canvas, {list.left, t + kRowHeight - 1, list.right, t + kRowHeight}, pal.rowDivider);
        if (i == focusPos) FillRect(canvas, {list.left, t, list.left + 3, t + kRowHeight}, pal.accent);

        // Categories above 7 use the last colour slot, which keeps both lookup tables in range.
        const int cat = std::min<int>(row.category, 7);
        canvas.DrawRoundRect({list.left + 14, t + 8, list.left + 38, t + 32}, 6, 6,
                             MakeFillPaint(Color::Hex(kCategoryColors[cat], kCategoryTileAlpha[cat]), true));
        const std::u16string_view rowName = store.Name(row);

        // Name and directory are each clipped to their own cell, so long text does not run into
        // the next column.
        canvas.Save();
        canvas.ClipRect({list.left + 48, t, x1 - 8, t + kRowHeight}, false, false);
        Text(canvas, rowName, {list.left + 48, t, x1 - 8, t + kRowHeight}, font, pal.textPrimary,
             kLeftMiddle);
        canvas.Restore(-1);

        canvas.Save();
        canvas.ClipRect({x1 + 14, t, x2 - 14, t + kRowHeight}, false, false);
        Text(canvas, store.RowDirectory(rowIndex), {x1 + 14, t, x2 - 14, t + kRowHeight}, font,
             pal.textSecondary, kLeftMiddle);
        canvas.Restore(-1);

        const bool folder = row.isDirectory != 0;
        Text(canvas, FormatSize(row.size, folder), {x2 + 14, t, x3 - 14, t + kRowHeight}, font,
             pal.textSecondary, kRightMiddle);
        Text(canvas, FormatTime(row.lastWriteTime), {x3 + 14, t, x4 - 14, t + kRowHeight}, font,
             pal.textSecondary, kLeftMiddle);
        Text(canvas, GetTypeText(rowName, folder), {x4 + 14, t, list.right - 8, t + kRowHeight}, font,
             pal.textSecondary, kLeftMiddle);
    }
    // The canvas is restored to the depth saved before the list clip, so the scroll bar is drawn
    // unclipped.
    canvas.Restore(depth);
    duic::DrawScrollBar(canvas, list, content, offset, false);
}

void HopvaneView::DrawEmptyState(duic::ICanvas& canvas, const duic::RectF& list) {
    const SecondaryPalette& pal = Palette();
    const float cx = (list.left + list.right) / 2;
    // The icon centre sits at half the list height, but never more than 150 pixels below its top.
    const float cy = list.top + std::min(150.0f, list.Height() / 2);
    canvas.DrawRoundRect({cx - 28, cy - 28, cx + 28, cy + 28}, 16, 16, MakeFillPaint(pal.hoverFill, true));
    const float e = 28, bl = cx - 14, bt = cy - 14;
    duic::Paint stroke = MakeStrokePaint(pal.textTertiary, 1.5f, true);
    stroke.cap = duic::CapRound;
    // A magnifier inside a 28-pixel box: a circle of radius 0.28 × 28, and a handle from about the
    // circle's lower-right edge to 0.86 of the box.
    const float r = 0.28f * e, mx = bl + 0.42f * e, my = bt + 0.42f * e;
    canvas.DrawOval({mx - r, my - r, mx + r, my + r}, stroke);
    canvas.DrawLine({mx + 0.72f * r, my + 0.72f * r}, {bl + 0.86f * e, bt + 0.86f * e}, stroke);
    const char* title = "empty_noquery_title";
    const char* hint = "empty_noquery_hint";
    // A busy model shows the building text, whatever the query. Otherwise a non-empty query shows
    // the no-match text.
    if (m_model->busy()) {
        title = "empty_building_title";
        hint = "empty_building_hint";
    } else if (!m_model->query().empty()) {
        title = "empty_nomatch_title";
        hint = "empty_nomatch_hint";
    }
    Text(canvas, Tr(title), {list.left, cy + 40, list.right, cy + 64}, m_boldFont.get(), pal.textPrimary,
         kCentered);
    Text(canvas, Tr(hint), {list.left, cy + 66, list.right, cy + 88}, m_font.get(), pal.textTertiary,
         kCentered);
}

void HopvaneView::DrawPreviewPane(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& pane = layout.previewPane;
    FillRect(canvas, pane, pal.surfaceAlt);
    FillRect(canvas, {pane.left, pane.top, pane.left + 1, pane.bottom}, pal.divider);
    const RectF& head = layout.previewHeader;
    Text(canvas, Tr("preview"), {head.left + 16, head.top, head.left + 120, head.bottom}, m_boldFont.get(),
         pal.textSecondary, kLeftMiddle);
    FillRect(canvas, {head.left, head.bottom - 1, head.right, head.bottom}, pal.divider);
    // The plain pane has no buttons or scrollable content. Clearing these makes PressPreviewPane's
    // button and thumb tests find nothing stale.
    openButtonRect = {};
    openFolderButtonRect = {};
    detailContentHeight = 0;
    Text(canvas, Tr("select_file_hint"), layout.previewBody, m_font.get(), pal.textTertiary, kCentered);
}

void HopvaneView::PaintStatusBar(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& bar = layout.statusBar;
    FillRect(canvas, bar, pal.surfaceAlt);
    FillRect(canvas, {bar.left, bar.top, bar.right, bar.top + 1}, pal.divider);
    // With no engine, the dot is amber and the state reads engine-unavailable.
    const bool opened = m_engine && m_engine->IsOpen();
    const float mid = (bar.top + bar.bottom) / 2;
    canvas.DrawOval({bar.left + 16, mid - 3.5f, bar.left + 23, mid + 3.5f},
                    MakeFillPaint(Color::Hex(opened ? 0x22C55E : 0xF59E0B), true));
    float x = bar.left + 29;
    std::u16string state;
    if (m_model->busy()) {
        const int v = m_engine ? m_engine->currentSearchVolume() : -1;
        const auto& d = m_model->drives();
        // While busy, the scan text names a drive only when the engine's current volume is a valid
        // drive index. Otherwise it shows the generic building text.
        state = v >= 0 && static_cast<size_t>(v) < d.size()
                    ? Tr("scanning") + u" " + d[v].displayName + u" \u2026"
                    : Tr("building_index");
    } else {
        state = Tr(opened ? "index_ready" : "engine_unavailable");
    }
    auto put = [&](const std::u16string& text) {
        const float w = Measure(canvas, text, m_font.get());
        Text(canvas, text, {x, bar.top, x + w + 4, bar.bottom}, m_font.get(), pal.textTertiary, kLeftMiddle);
        // Each piece advances x by its measured width plus 16.
        x += w + 16;
    };
    put(state);
    int32_t count;
    double elapsed;
    {
        std::lock_guard lock(m_model->rowMutex());
        count = m_model->resultCount();
        elapsed = m_model->elapsedMs();
    }
    put(Decimal(count) + u" " + Tr("results_suffix"));
    // The elapsed time is shown with two decimals in milliseconds.
    Text(canvas, Tr("elapsed") + u" " + Utf8ToWide(platform::FormatFixed(elapsed, 2)) + u" ms",
         {x, bar.top, x + 160, bar.bottom}, m_font.get(), pal.textTertiary, kLeftMiddle);

    float right = bar.right - 16;
    // When the preview is hidden, its link takes the right end of the bar, and the drive text is
    // right-aligned 16 pixels to its left.
    if (!m_previewVisible) {
        Text(canvas, Tr("show_preview"), layout.showPreviewLink, m_font.get(), pal.accent, kRightMiddle);
        right = layout.showPreviewLink.left - 16;
    }
    const std::u16string drive = DriveText(m_model->selectedDrive(), m_model->drives());
    const float dw = Measure(canvas, drive, m_font.get());
    Text(canvas, drive, {right - dw - 4, bar.top, right, bar.bottom}, m_font.get(), pal.textTertiary,
         kRightMiddle);
}

void HopvaneView::DrawDriveList(duic::ICanvas&, const ViewLayout&) {}
