// The paint order of the whole view, the background and the title bar with its buttons.
#include "config/Language.h"
#include "config/ModuleVersion.h"
#include "config/Settings.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FxPreviewHost.h"
#include "platform/Log.h"
#include "view/HopvaneView.h"
#include "view/VectorGlyphs.h"

#include <cmath>

using duic::kTextLeftMiddle;

namespace {

using duic::RectF;

// The title-bar icons are drawn 16 units high.
constexpr float kTitleIconSize = 16;
// The icon box is 22 units square, and its width also sets the pixel size of the scaled icon: at a
// pixel scale of 1.5, 22 × 1.5 = 33, so a 33 × 33 bitmap is made.
constexpr RectF kAppIconRect{16, 12, 38, 34};

} // namespace

// Each step draws over the ones before it, so this order is the stacking order. The layout is
// computed afresh for every frame and shared by all the steps.
void HopvaneView::Paint(duic::ICanvas& canvas) {
    // The counter only grows, so the first-frame line is logged once per view.
    if (++m_paintCount == 1) platform::DebugLog("[QHV][View] first frame");
    // This comes first because every later step reads the fonts and the pixel scale it sets.
    BeginPaint(canvas);
    ViewLayout layout;
    ComputeLayout(layout);
    PaintBackground(canvas, layout);
    PaintTitleBar(canvas, layout);
    PaintScopeBar(canvas, layout);
    DrawCategoryTabs(canvas, layout);
    PaintHeader(canvas, layout);
    PaintRows(canvas, layout);
    if (m_previewVisible)
        DrawPreviewPane(canvas, layout);
    else if (m_previewHost)
        m_previewHost->SetVisible(false);
    PaintStatusBar(canvas, layout);
    // Last, so the drop-down covers everything.
    if (driveListOpen) DrawDriveList(canvas, layout);
}

void HopvaneView::BeginPaint(duic::ICanvas& canvas) {
    // The fonts follow the current language; the device hands back the faces it resolved
    // before, so making them for every paint costs little.
    m_regularFont = MakeFont(m_device, 0, false);
    m_boldFont = MakeFont(m_device, 0, true);
    m_badgeFont = MakeFont(m_device, 8, true);
    // The scale is kept for the icon sizing and bitmap placement in the title bar.
    m_pixelScale = PixelScale(canvas);
}

void HopvaneView::PaintBackground(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    // The list and the preview pane fill themselves, opaque, over the whole of their
    // rectangles; leaving them out here saves filling most of the window twice.
    const RectF& b = layout.bounds;
    const RectF& list = layout.list;
    const RectF& pane = layout.previewPane;
    // An empty or inverted list rectangle means there is no hole to leave, so the whole window is
    // filled.
    if (list.left >= list.right || list.top >= list.bottom) {
        FillRectCrisp(canvas, b, pal.surface);
    } else {
        // The four bands around the list are filled: above it, below it, left of it, and right of
        // it.
        FillRectCrisp(canvas, {b.left, b.top, b.right, list.top}, pal.surface);
        FillRectCrisp(canvas, {b.left, list.bottom, b.right, b.bottom}, pal.surface);
        if (list.left > b.left)
            FillRectCrisp(canvas, {b.left, list.top, list.left, list.bottom}, pal.surface);
        // The right band is skipped only when the visible pane spans from the list's right edge to
        // the window's right edge over the list's full height.
        const bool paneCoversRest = m_previewVisible && pane.left <= list.right && pane.right >= b.right &&
                                    pane.top <= list.top && pane.bottom >= list.bottom;
        if (list.right < b.right && !paneCoversRest)
            FillRectCrisp(canvas, {list.right, list.top, b.right, list.bottom}, pal.surface);
    }
    // This is a one-unit divider under the chip row, starting at x 0 rather than at the bounds'
    // left edge.
    FillRectCrisp(canvas, {0, layout.chipRow.bottom, b.right, layout.chipRow.bottom + 1}, pal.divider);
}

void HopvaneView::PaintTitleBar(duic::ICanvas& canvas, const ViewLayout& layout) {
    const SecondaryPalette& pal = Palette();
    const RectF& bar = layout.titleBar;
    FillRectCrisp(canvas, bar, pal.surface);
    FillRectCrisp(canvas, {bar.left, bar.bottom - 1, bar.right, bar.bottom}, pal.divider);

    if (m_appIcon) {
        // Scaled once per pixel size: a smooth reduction of the large icon, not a resample
        // at every paint.
        const int pixels = static_cast<int>(std::lround(kAppIconRect.Width() * m_pixelScale));
        // The icon is rescaled only when the wanted width differs from the cached one; a size that
        // rounds to 0 leaves no cached bitmap.
        if (!m_appIconScaled || m_appIconScaled->Width() != pixels)
            m_appIconScaled =
                pixels > 0 ? m_appIcon->ResizedCopy(pixels, pixels, duic::SampleCubic) : nullptr;
        DrawBitmapCentered(canvas, m_appIconScaled.get(), m_pixelScale, kAppIconRect);
    }

    const std::u16string title = Tr("app_name");
    const float titleWidth = MeasureWidth(canvas, title, m_boldFont.get());
    DrawTextIn(canvas, title, {48, bar.top, 48 + titleWidth + 4, bar.bottom}, m_boldFont.get(),
               pal.textPrimary, kTextLeftMiddle);
    // The version starts 10 units past the measured title: for a title 80 wide, at x 138, in a box
    // 160 wide.
    const float vx = 48 + titleWidth + 10;
    DrawTextIn(canvas, GetModuleVersionString(true), {vx, bar.top + 1, vx + 160, bar.bottom},
               m_regularFont.get(), pal.textTertiary, kTextLeftMiddle);

    DrawTitleIconButton(canvas, pal, layout.feedbackButton, TitleButtonFeedback, false);
    DrawTitleIconButton(canvas, pal, layout.messageButton, TitleButtonMessage, false);
    DrawTitleIconButton(canvas, pal, layout.themeButton, TitleButtonTheme, false);
    DrawTitleIconButton(canvas, pal, layout.settingsButton, TitleButtonSettings, false);
    // The separator sits 7 units left of the minimize button and runs from y 14 to 32.
    const float sx = layout.minimizeButton.left - 7;
    FillRectCrisp(canvas, {sx, 14, sx + 1, 32}, pal.divider);
    DrawTitleIconButton(canvas, pal, layout.minimizeButton, TitleButtonMinimize, false);
    DrawTitleIconButton(canvas, pal, layout.maximizeButton, TitleButtonMaximize, false);
    // Close is the only danger button; when it is hovered, its fill is the danger color and its
    // tint is the on-accent color.
    DrawTitleIconButton(canvas, pal, layout.closeButton, TitleButtonClose, true);
}

void HopvaneView::DrawTitleIconButton(duic::ICanvas& canvas, const SecondaryPalette& pal, const RectF& rect,
                                      int button, bool danger) {
    const bool hovered = button == hoveredTitleButton;
    if (hovered) canvas.DrawRoundRect(rect, 7, 7, MakeFillPaint(danger ? pal.danger : pal.hoverFill, true));
    // Every other case uses the secondary text color, whether hovered or not.
    const duic::Color tint = hovered && danger ? kOnAccentColor : pal.textSecondary;

    const char* icon = nullptr;
    bool mark = false;
    switch (button) {
    case TitleButtonTheme:
        // Any nonzero theme shows the sun, and 0 shows the moon.
        icon = GetSettings().theme != 0 ? "sun" : "moon";
        break;
    case TitleButtonSettings:
        icon = "settings";
        break;
    case TitleButtonMinimize:
        icon = "minimize";
        break;
    case TitleButtonMaximize:
        // The callback may be unset, in which case the button shows maximize.
        icon = isMaximized && isMaximized() ? "restore" : "maximize";
        break;
    case TitleButtonClose:
        // Close returns here, so it never gets a mark.
        DrawCloseIcon(canvas, rect, tint);
        return;
    case TitleButtonMessage:
        icon = "message";
        mark = newsMark;
        break;
    case TitleButtonFeedback:
        icon = "feedback";
        mark = unreadMark;
        break;
    default:
        // An unknown button id draws only the hover fill.
        return;
    }
    DrawBitmapCentered(canvas, m_icons.LoadSvgIcon(icon, kTitleIconSize, tint, m_pixelScale), m_pixelScale,
                       rect);
    if (mark) {
        // The mark is centred 9.5 units in from the top-right corner; the surface-colored disc of
        // radius 5 cuts a ring around the 3.6-radius dot so it stands apart from the icon.
        const float cx = rect.right - 9.5f, cy = rect.top + 9.5f;
        canvas.DrawOval({cx - 5, cy - 5, cx + 5, cy + 5}, MakeFillPaint(pal.surface, true));
        canvas.DrawOval({cx - 3.6f, cy - 3.6f, cx + 3.6f, cy + 3.6f}, MakeFillPaint(kUnreadDotColor, true));
    }
}

void HopvaneView::DrawCloseIcon(duic::ICanvas& canvas, const RectF& rect, duic::Color tint) {
    // When the SVG icon cannot be loaded, the vector cross is drawn instead.
    if (const duic::Bitmap* bitmap = m_icons.LoadSvgIcon("close", kTitleIconSize, tint, m_pixelScale))
        DrawBitmapCentered(canvas, bitmap, m_pixelScale, rect);
    else
        DrawCrossGlyph(canvas, rect, tint);
}
