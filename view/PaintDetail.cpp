// The preview pane: its header and toggle, the detail pane of the hasFocus result and the
// hint shown when nothing is hasFocus.
#include "config/Language.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FxPreviewHost.h"
#include "platform/CaseFold.h"
#include "platform/Numbers.h"
#include "view/CategoryTable.h"
#include "view/DetailLayout.h"
#include "view/HopvaneView.h"
#include "view/TextFormats.h"
#include "view/VectorGlyphs.h"

#include <algorithm>

using duic::kTextCentered;
using duic::kTextLeftMiddle;
using duic::kTextRightMiddle;

namespace {

using duic::RectF;

// Corner radius shared by the preview box, the detail card and the image clip.
constexpr float kBoxRadius = 12;
// Each of the card's three rows; the card is three of these tall.
constexpr float kCardRowHeight = 40;
constexpr float kButtonHeight = 38;

// One label and value line of the detail card.
struct DetailRow {
    std::u16string label;
    std::u16string value;
};

// Adds 12 to a colour channel, capped at 255: 100 gives 112 and 250 gives 255. The int promotion
// keeps v + 12 from wrapping before the cap.
uint8_t Brighten(uint8_t v) {
    return static_cast<uint8_t>(std::min(255, v + 12));
}

// Base-10 digits without grouping, built by putting each last digit in front. The do-while makes 0
// give "0"; 1536 gives "1536".
std::u16string Decimal(uint64_t value) {
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return out;
}

// Each UTF-16 unit is upper-cased alone through FoldUpper; used for the extension in the category
// line.
std::u16string Upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = platform::FoldUpper(c);
    return out;
}

} // namespace

// Paints the pane frame and header, then either the detail of the selected result or the empty
// hint.
void HopvaneView::DrawPreviewPane(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& pane = layout.previewPane;
    FillRectCrisp(canvas, pane, pal.surfaceAlt);
    FillRectCrisp(canvas, {pane.left, pane.top, pane.left + 1, pane.bottom}, pal.divider);

    const RectF& head = layout.previewHeader;
    DrawTextIn(canvas, Tr("preview"), {head.left + 16, head.top, head.left + 120, head.bottom},
               m_boldFont.get(), pal.textSecondary, kTextLeftMiddle);
    FillRectCrisp(canvas, {head.left, head.bottom - 1, head.right, head.bottom}, pal.divider);

    if (RectContains(layout.previewToggle, mousePosition))
        canvas.DrawRoundRect(layout.previewToggle, 7, 7, MakeFillPaint(pal.hoverFill, true));
    DrawChevron(canvas, layout.previewToggle, pal.textTertiary, false);

    // Painted from a copy: the worker may replace the rows as soon as the mutex is free.
    bool hasFocus = false;
    RowRecord row;
    uint64_t size = 0;
    std::u16string fileName, fullPath, folder;
    {
        std::lock_guard lock(m_model->rowMutex());
        if (const RowRecord* selected = m_model->GetSelectedResult()) {
            // The index comes from the row's address within store().rows, so GetSelectedResult
            // must return a pointer into that vector.
            const uint32_t index = static_cast<uint32_t>(selected - m_model->store().rows.data());
            hasFocus = true;
            row = *selected;
            size = m_model->store().SizeOf(index);
            fileName = m_model->RowName(index);
            fullPath = m_model->GetFullPath(index);
            folder = m_model->RowDirectory(index);
        }
    }
    // Cleared on every paint; PaintDetailButtons sets them again only when a result is shown, so
    // with nothing selected they stay empty.
    openButtonRect = {};
    openFolderButtonRect = {};
    if (hasFocus) {
        PaintDetailPane(canvas, layout.previewBody, row, size, fileName, fullPath, folder);
    } else {
        // The hint does not scroll, so no content height remains from an earlier detail.
        detailContentHeight = 0;
        PaintEmptyHint(canvas, layout.previewBody);
    }
}

// Lays the detail out top-down in a scrolled column, each part shifted up by the offset s and
// clipped to body: the icon, the category line, an optional preview box, the card and the buttons.
void HopvaneView::PaintDetailPane(duic::ICanvas& canvas, const RectF& body, const RowRecord& row,
                                  uint64_t size, const std::u16string& fileName, const std::u16string&,
                                  const std::u16string&) {
    const SecondaryPalette& pal = Palette();
    const float cx = (body.left + body.right) / 2;
    const bool isFolder = row.isDirectory != 0;

    const bool hostLoaded = m_previewHost && m_previewHost->shown;
    // Kind and box height come first because the content height, and so the scroll range, depends
    // on them.
    const PreviewKind kind = DetailPreviewKind(preview, hostLoaded);
    const float boxHeight = PreviewBoxHeight(kind, body.Height(), preview.lines.size());
    detailContentHeight = DetailContentHeight(kind, boxHeight);
    // Kept within 0 to content minus body height: content 900 in a 600 body allows 0 to 300, and
    // content shorter than the body pins it at 0.
    detailScroll.offset =
        std::clamp(detailScroll.offset, 0.0f, std::max(detailContentHeight - body.Height(), 0.0f));
    const float s = detailScroll.offset;

    const int depth = canvas.Save();
    canvas.ClipRect(body, false, false);

    // A 76-unit icon, centred, 28 below the body top before scrolling; the category line goes 90
    // below its top.
    const RectF icon{cx - 38, body.top + 28 - s, cx + 38, body.top + 104 - s};
    DrawRowIcon(canvas, icon, row, fileName, true);

    const std::u16string extension = isFolder ? std::u16string() : LowerExtension(fileName);
    std::u16string categoryLine = Tr(CategoryAt(row.category).key);
    // The category followed by " · .EXT"; a folder shows the category alone, as its extension is
    // kept empty.
    if (!extension.empty()) categoryLine += u"  \u00B7  ." + Upper(extension);
    DrawTextIn(canvas, categoryLine, {body.left, icon.top + 90, body.right, icon.top + 108},
               m_regularFont.get(), pal.textTertiary, kTextCentered);

    float y = icon.top + 128;
    // The host is shown and hidden through SetVisible rather than painted, so it is hidden here
    // for every kind but Shell; PaintPreviewBox may show it again.
    if (kind != PreviewKind::Shell && m_previewHost) m_previewHost->SetVisible(false);
    if (kind != PreviewKind::None) {
        PaintPreviewBox(canvas, {body.left + 18, y, body.right - 18, y + boxHeight}, kind, row);
        // Leaves 16 units below the box before the card.
        y += boxHeight + 16;
    }
    const RectF card{body.left + 18, y, body.right - 18, y + 3 * kCardRowHeight};
    PaintDetailCard(canvas, card, row, size, extension);
    PaintDetailButtons(canvas, body, card.bottom + 16);

    // Restored before the scroll bar, so the bar is drawn against the unscrolled body rather than
    // clipped and shifted with the content.
    canvas.Restore(depth);
    duic::DrawScrollBar(canvas, body, detailContentHeight, s, false);
}

// Fills the box by kind: the category tile colour under an image, the text background under lines,
// and the plain surface for the shell host. The border is stroked last, over whatever was drawn.
void HopvaneView::PaintPreviewBox(duic::ICanvas& canvas, const RectF& box, PreviewKind kind,
                                  const RowRecord& row) {
    const SecondaryPalette& pal = Palette();
    if (kind == PreviewKind::Image) {
        canvas.DrawRoundRect(box, kBoxRadius, kBoxRadius,
                             MakeFillPaint(CategoryTileColor(row.category), true));
        if (preview.bitmap) PaintPreviewImage(canvas, box);
    } else if (kind == PreviewKind::Text) {
        canvas.DrawRoundRect(box, kBoxRadius, kBoxRadius, MakeFillPaint(pal.previewTextBg, true));
        PaintPreviewLines(canvas, box);
    } else {
        canvas.DrawRoundRect(box, kBoxRadius, kBoxRadius, MakeFillPaint(pal.surface, true));
        if (m_previewHost) {
            // The host is placed on the box at each paint, so it follows scrolling. It is made
            // visible only once it has shown something, and then only as m_previewVisible says.
            m_previewHost->bounds = box;
            if (m_previewHost->shown) m_previewHost->SetVisible(m_previewVisible);
        }
    }
    canvas.DrawRoundRect(box, kBoxRadius, kBoxRadius, MakeStrokePaint(pal.divider, 1, true));
}

void HopvaneView::PaintPreviewImage(duic::ICanvas& canvas, const RectF& box) {
    // The picture's own size places and labels it; the bitmap may have been decoded smaller.
    const int bw = preview.bitmap->Width(), bh = preview.bitmap->Height();
    // The bitmap's own size is used when the picture's size is unknown (zero or negative).
    const bool ownSize = preview.imageWidth > 0 && preview.imageHeight > 0;
    const int iw = ownSize ? preview.imageWidth : bw, ih = ownSize ? preview.imageHeight : bh;
    const int inner = canvas.Save();
    canvas.ClipRoundRect(box, kBoxRadius, kBoxRadius, true);
    // The source is the whole bitmap and the destination is fitted to the picture's own size, so a
    // bitmap decoded smaller fills the place the full picture would.
    canvas.DrawBitmap(preview.bitmap.get(), FitImageRect(box, iw, ih),
                      {0, 0, static_cast<float>(bw), static_cast<float>(bh)}, duic::Paint{});
    canvas.Restore(inner);
    // The pill is the label's width plus 20, centred, 22 tall and ending 6 above the box bottom.
    // It is drawn after the restore, outside the rounded clip.
    const std::u16string label = platform::FormatIntW(iw) + u" \u00D7 " + platform::FormatIntW(ih);
    const float t = MeasureWidth(canvas, label, m_boldFont.get());
    const float mid = (box.left + box.right) / 2;
    const RectF pill{mid - t / 2 - 10, box.bottom - 28, mid + t / 2 + 10, box.bottom - 6};
    canvas.DrawRoundRect(pill, 11, 11, MakeFillPaint(kImageLabelBackColor, true));
    DrawTextIn(canvas, label, pill, m_boldFont.get(), kOnAccentColor, kTextCentered);
}

void HopvaneView::PaintPreviewLines(duic::ICanvas& canvas, const RectF& box) {
    const SecondaryPalette& pal = Palette();
    // Taken before the rounded clip is added, so it reflects the body clip set by PaintDetailPane.
    const RectF clipBounds = canvas.GetClipBounds();
    const int inner = canvas.Save();
    canvas.ClipRoundRect(box, kBoxRadius, kBoxRadius, true);
    float ly = box.top + 14;
    for (size_t k = 0; k < preview.lines.size(); ++k, ly += 20) {
        // Lines wholly outside the clip would draw nothing.
        if (ly + 20 <= clipBounds.top) continue;
        // Every later line lies lower still, so the loop stops at the first line below the box or
        // the clip.
        if (ly >= std::min(box.bottom, clipBounds.bottom)) break;
        // k + 1: lines are numbered from 1.
        DrawTextIn(canvas, platform::FormatIntW(static_cast<int64_t>(k + 1)),
                   {box.left, ly, box.left + 36, ly + 20}, m_regularFont.get(), pal.textTertiary,
                   kTextRightMiddle);
        DrawClippedText(canvas, preview.lines[k], {box.left + 48, ly, box.right - 8, ly + 20},
                        m_regularFont.get(), pal.previewText, kTextLeftMiddle);
    }
    canvas.Restore(inner);
}

void HopvaneView::PaintDetailCard(duic::ICanvas& canvas, const RectF& card, const RowRecord& row,
                                  uint64_t size, const std::u16string& extension) {
    // Size, modified, type.
    const SecondaryPalette& pal = Palette();
    const bool isFolder = row.isDirectory != 0;
    canvas.DrawRoundRect(card, kBoxRadius, kBoxRadius, MakeFillPaint(pal.surface, true));
    std::u16string typeValue = Tr("type_file");
    // The translated folder word for a folder, ".ext" plus the file word for a file with an
    // extension, else the file word alone.
    if (isFolder)
        typeValue = Tr("type_folder");
    else if (!extension.empty())
        typeValue = u"." + extension + u" " + typeValue;
    // A folder shows a dash. A file of 1536 bytes shows FormatSize's text, then the exact count
    // with the translated word for bytes in parentheses.
    const DetailRow rows[3] = {
        {Tr("size"), isFolder ? std::u16string(u"\u2014")
                              : FormatSize(size, false) + u"  (" + Decimal(size) + u" " + Tr("bytes") + u")"},
        {Tr("modified"), FormatTime(row.lastWriteTime)},
        {Tr("type"), typeValue},
    };
    for (int j = 0; j < 3; ++j) {
        const float top = card.top + kCardRowHeight * static_cast<float>(j), bottom = top + kCardRowHeight;
        // Each row after the first gets a 1-unit line on its top, inset 1 on each side so it stays
        // inside the border.
        if (j > 0) FillRectCrisp(canvas, {card.left + 1, top, card.right - 1, top + 1}, pal.surfaceAlt);
        DrawTextIn(canvas, rows[j].label, {card.left + 14, top, card.left + 80, bottom}, m_regularFont.get(),
                   pal.textTertiary, kTextLeftMiddle);
        // Values are right-aligned and clipped to the space from 84 to 14 short of the right, so a
        // long value is cut instead of running into its label.
        DrawClippedText(canvas, rows[j].value, {card.left + 84, top, card.right - 14, bottom},
                        m_regularFont.get(), pal.textPrimary, kTextRightMiddle);
    }
    canvas.DrawRoundRect(card, kBoxRadius, kBoxRadius, MakeStrokePaint(pal.divider, 1, true));
}

void HopvaneView::PaintDetailButtons(duic::ICanvas& canvas, const RectF& body, float top) {
    // Open and open-folder, side by side.
    const SecondaryPalette& pal = Palette();
    const float innerWidth = body.Width() - 36;
    // The two buttons share the width left after 18-unit margins and an 8-unit gap. A body 300
    // wide gives an inner 264, so open spans 18 to 146 and open-folder spans 154 to 282.
    openButtonRect = {body.left + 18, top, body.left + 18 + (innerWidth - 8) / 2, top + kButtonHeight};
    openFolderButtonRect = {openButtonRect.right + 8, top, body.right - 18, top + kButtonHeight};
    duic::Color openFill = pal.accent;
    // While hovered, the open button's fill is 12 brighter on each channel, with alpha unchanged.
    if (RectContains(openButtonRect, mousePosition))
        openFill =
            duic::Color::Rgb(Brighten(openFill.r), Brighten(openFill.g), Brighten(openFill.b), openFill.a);
    canvas.DrawRoundRect(openButtonRect, 9, 9, MakeFillPaint(openFill, true));
    DrawTextIn(canvas, Tr("open"), openButtonRect, m_boldFont.get(), kOnAccentColor, kTextCentered);
    const bool folderHovered = RectContains(openFolderButtonRect, mousePosition);
    canvas.DrawRoundRect(openFolderButtonRect, 9, 9, MakeFillPaint(pal.hoverFill, true));
    canvas.DrawRoundRect(openFolderButtonRect, 9, 9,
                         MakeStrokePaint(folderHovered ? pal.dividerStrong : pal.divider, 1, true));
    DrawTextIn(canvas, Tr("open_folder"), openFolderButtonRect, m_regularFont.get(), pal.textPrimary,
               kTextCentered);
}

void HopvaneView::PaintEmptyHint(duic::ICanvas& canvas, const RectF& body) {
    const SecondaryPalette& pal = Palette();
    const float cx = (body.left + body.right) / 2;
    // Half the body height below its top, but never more than 170.
    const float cy = body.top + std::min(170.0f, body.Height() / 2);
    canvas.DrawRoundRect({cx - 26, cy - 26, cx + 26, cy + 26}, 14, 14, MakeFillPaint(pal.hoverFill, true));
    duic::Paint page = MakeStrokePaint(pal.textTertiary, 1.3f, true);
    page.join = duic::JoinRound;
    canvas.DrawRoundRect({cx - 8, cy - 10, cx + 8, cy + 10}, 2, 2, page);
    DrawTextIn(canvas, Tr("select_file_hint"), {body.left + 40, cy + 36, body.right - 40, cy + 80},
               m_regularFont.get(), pal.textTertiary, kTextCentered);
}
