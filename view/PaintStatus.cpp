// The status bar and the drive drop-down.
#include "config/Language.h"
#include "duic/core/FitText.h"
#include "duic/render/PaintSteps.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"
#include "view/DriveList.h"
#include "view/HopvaneView.h"

using duic::kTextCentered;
using duic::kTextLeftMiddle;
using duic::kTextRightMiddle;

namespace {

using duic::RectF;

constexpr duic::Color kEngineReadyColor = duic::Color::Hex(0x22C55E);
constexpr duic::Color kEngineMissingColor = duic::Color::Hex(0xF59E0B);

// A label and what follows it, a space apart, except after full-width punctuation such as
// the Chinese colon, whose glyph already carries its own room.
std::u16string AfterLabel(const std::u16string& label, const std::u16string& rest) {
    const char16_t last = label.empty() ? u' ' : label.back();
    const bool fullWidth = (last >= 0x3000 && last <= 0x303F) || (last >= 0xFF01 && last <= 0xFF60);
    return fullWidth ? label + rest : label + u" " + rest;
}

} // namespace

void HopvaneView::PaintStatusBar(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& bar = layout.statusBar;
    const duic::Font* font = m_regularFont.get();
    FillRectCrisp(canvas, bar, pal.surfaceAlt);
    FillRectCrisp(canvas, {bar.left, bar.top, bar.right, bar.top + 1}, pal.divider);

    const bool opened = m_engine && m_engine->IsOpen();
    const float mid = (bar.top + bar.bottom) / 2;
    canvas.DrawOval({bar.left + 16, mid - 3.5f, bar.left + 23, mid + 3.5f},
                    MakeFillPaint(opened ? kEngineReadyColor : kEngineMissingColor, true));

    const auto& drives = m_model->drives();
    std::u16string state;
    if (m_model->busy()) {
        const int v = m_engine ? m_engine->currentSearchVolume() : -1;
        // A long drive name ends in "…" short of a quarter of the bar, so the count and the
        // time stay in view.
        state = v >= 0 && static_cast<size_t>(v) < drives.size()
                    ? Tr("scanning") + u" " +
                          duic::FitWithEllipsis(canvas, drives[v].displayName, font, bar.Width() / 4) +
                          u" \u2026"
                    : Tr("building_index");
    } else {
        state = Tr(opened ? "index_ready" : "engine_unavailable");
    }
    float x = bar.left + 29;
    auto put = [&](const std::u16string& text, duic::Color color) {
        const float w = MeasureWidth(canvas, text, font);
        DrawTextIn(canvas, text, {x, bar.top, x + w + 4, bar.bottom}, font, color, kTextLeftMiddle);
        x += w + 16;
    };
    put(state, pal.textTertiary);

    int32_t count;
    uint64_t leftOut;
    double elapsed;
    {
        // Published by the worker under the row mutex.
        std::lock_guard lock(m_model->rowMutex());
        count = m_model->resultCount();
        leftOut = m_model->leftOut();
        elapsed = m_model->elapsedMs();
    }
    put(platform::FormatIntW(count) + u" " + Tr("results_suffix"), pal.textTertiary);
    // The count is of a list that stops at the row cap: said beside it, with what it leaves out.
    if (leftOut > 0)
        put(AfterLabel(Tr("list_limited"),
                       platform::FormatIntW(static_cast<int64_t>(leftOut)) + u" " + Tr("not_listed_suffix")),
            pal.textSecondary);
    const std::u16string elapsedText =
        Tr("elapsed") + u" " + Utf8ToWide(platform::FormatFixed(elapsed, 2)) + u" ms";
    DrawTextIn(canvas, elapsedText, {x, bar.top, x + 160, bar.bottom}, font, pal.textTertiary,
               kTextLeftMiddle);
    const float leftEnd = x + MeasureWidth(canvas, elapsedText, font);

    float right = bar.right - 16;
    if (!m_previewVisible) {
        DrawTextIn(canvas, Tr("show_preview"), layout.showPreviewLink, font, pal.accent, kTextRightMiddle);
        right = layout.showPreviewLink.left - 16;
    }
    // The drive gets the room the texts on the left leave: a long name ends in "…" instead of
    // running over them, and none at all is drawn where not even the "…" fits.
    const float room = right - 4 - (leftEnd + 16);
    if (room <= 0) return;
    const std::u16string drive =
        duic::FitWithEllipsis(canvas, DriveText(m_model->selectedDrive(), drives), font, room);
    const float dw = MeasureWidth(canvas, drive, font);
    if (dw > room) return;
    DrawTextIn(canvas, drive, {right - dw - 4, bar.top, right, bar.bottom}, font, pal.textTertiary,
               kTextRightMiddle);
}

void HopvaneView::DrawDriveList(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const auto& drives = m_model->drives();
    const int n = static_cast<int>(drives.size());
    driveListRect = drive_list::ListRect(layout.searchFrame, n);
    canvas.DrawRoundRect(driveListRect, 10, 10, MakeFillPaint(pal.surface, true));
    canvas.DrawRoundRect(driveListRect, 10, 10, MakeStrokePaint(pal.divider, 1, true));

    const int selected = m_model->selectedDrive();
    for (int k = 0; k <= n; ++k) {
        const RectF item = drive_list::ItemRect(driveListRect, k);
        if (hoveredDriveItem == k) canvas.DrawRoundRect(item, 7, 7, MakeFillPaint(pal.accentSoft, true));
        // Item 0 is all drives: selected while no single drive is.
        const bool isSelected = k - 1 == selected;
        const std::u16string text = k == 0 ? Tr("all_disks") : drives[k - 1].displayName;
        if (isSelected)
            DrawTextIn(canvas, u"\u2713", {item.right - 24, item.top, item.right - 6, item.bottom},
                       m_regularFont.get(), pal.accent, kTextCentered);
        // A long mount path ends in "…" short of the check mark, as in the selector.
        const RectF box{item.left + 10, item.top, item.right - 28, item.bottom};
        const duic::Font* font = isSelected ? m_boldFont.get() : m_regularFont.get();
        DrawClippedText(canvas, duic::FitWithEllipsis(canvas, text, font, box.Width()), box, font,
                        isSelected ? pal.accent : pal.textPrimary, kTextLeftMiddle);
    }
}
