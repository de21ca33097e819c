/*
 * Builds the caption bar: the constructor creates three FxButton children whose clicks forward to
 * the bar's onMinimize, onMaximize and onClose through Run, and gives them vector glyph painters.
 * OnInflated can swap those glyphs for SVG sprite pictures found relative to the layout's base
 * directory. Layout places the close, maximise and minimise buttons from the right edge leftwards,
 * hides those without sprite names, then lines up other right-docked children. Paint draws the
 * panel, the icon and the title with its subtitle. IsCaptionPoint reports the points that belong
 * to no visible child.
 */
#include "duic/widgets/FxCaptionBar.h"

#include "duic/core/InflateContext.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/LayoutFiles.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

// Also the largest height the buttons get.
constexpr float kButtonWidth = 30;
constexpr float kRightGap = 4;     // between the close button and the bar's right edge
constexpr float kExtraSpacing = 8; // between extra children docked right
constexpr float kIconLeft = 14;

// Runs a callable of the bar; a copy, because it may close the window that owns the bar.
void Run(const std::function<void()>& fn) {
    // An empty callable does nothing.
    if (!fn) return;
    const std::function<void()> copy = fn;
    copy();
}

FxCaptionBar::Pictures LoadSprite(IRenderDevice* device, const std::string& baseDir,
                                  const std::string& name) {
    FxCaptionBar::Pictures pictures;
    // An empty name gives four empty pictures. Otherwise the cells are cut at the sprite cell size
    // and scale 1.
    if (name.empty()) return pictures;
    std::vector<Ref<Bitmap>> cells = LoadSvgSpriteCells(
        device, JoinLayoutPath(baseDir, name), FxCaptionBar::kSpriteStates, FxCaptionBar::kSpriteCell, 1);
    for (size_t i = 0; i < pictures.size(); ++i) pictures[i] = std::move(cells[i]);
    return pictures;
}

void GiveStateImages(FxButton& button, const FxCaptionBar::Pictures& p) {
    // SetStateImages ignores all four pictures when the first is empty.
    button.SetStateImages(p[0], p[1], p[2], p[3]);
}

} // namespace

void DrawCaptionGlyph(ICanvas& canvas, CaptionGlyph glyph, const RectF& r, Color color) {
    // Glyphs centred on r: a 10 px line, a cross 14 px on each side, an 8 px square, or two 6 px
    // squares offset by 2.
    const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    switch (glyph) {
    case CaptionGlyph::Minimize:
        StrokeLine(canvas, {cx - 5, cy}, {cx + 5, cy}, color, 1.4f);
        break;
    case CaptionGlyph::Close:
        StrokeLine(canvas, {cx - 7, cy - 7}, {cx + 7, cy + 7}, color, 1.6f);
        StrokeLine(canvas, {cx + 7, cy - 7}, {cx - 7, cy + 7}, color, 1.6f);
        break;
    case CaptionGlyph::Maximize:
        StrokeRect(canvas, {cx - 4, cy - 4, cx + 4, cy + 4}, color, 1.3f);
        break;
    case CaptionGlyph::Restore:
        StrokeRect(canvas, {cx - 2, cy - 4, cx + 4, cy + 2}, color, 1.3f);
        StrokeRect(canvas, {cx - 4, cy - 2, cx + 2, cy + 4}, color, 1.3f);
        break;
    }
}

FxCaptionBar::FxCaptionBar(Ref<Font> textFont) : font(std::move(textFont)) {
    // Children are added in the order minimise, maximise, close. Any extra children come after
    // them.
    minButton = static_cast<FxButton*>(AddChild(std::make_unique<FxButton>(font)));
    maxButton = static_cast<FxButton*>(AddChild(std::make_unique<FxButton>(font)));
    closeButton = static_cast<FxButton*>(AddChild(std::make_unique<FxButton>(font)));

    // Each click reads the bar's callable at click time, so callables set after construction still
    // take effect.
    minButton->SetOnClick([this] { Run(onMinimize); });
    minButton->SetGlyphPainter([](ICanvas& c, const RectF& r, Color color) {
        DrawCaptionGlyph(c, CaptionGlyph::Minimize, r, color);
    });
    maxButton->SetOnClick([this] { Run(onMaximize); });
    maxButton->SetGlyphPainter([this](ICanvas& c, const RectF& r, Color color) {
        // The glyph is chosen at each paint from isMaximized, so it switches between maximise and
        // restore without being set again.
        DrawCaptionGlyph(c, Maximized() ? CaptionGlyph::Restore : CaptionGlyph::Maximize, r, color);
    });
    closeButton->SetOnClick([this] { Run(onClose); });
    // Only the close button gets custom colours: a red face with white glyphs while hovered.
    closeButton->hasStateColors = true;
    closeButton->stateColors[kStateNormal].background = Color{};
    closeButton->stateColors[kStateHover].background = Color::Hex(0xEF4444);
    closeButton->stateColors[kStateHover].text = Color::Hex(0xFFFFFF);
    closeButton->SetGlyphPainter(
        [](ICanvas& c, const RectF& r, Color color) { DrawCaptionGlyph(c, CaptionGlyph::Close, r, color); });
}

FxCaptionBar::~FxCaptionBar() = default;

bool FxCaptionBar::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "title" || attrName == "text")
        title = DecodeUtf8(value);
    else if (attrName == "subtitle")
        subtitle = DecodeUtf8(value);
    else if (attrName == "icon")
        showIcon = ParseBool(value);
    else if (attrName == "minSvg")
        minSvg = value;
    else if (attrName == "maxSvg")
        maxSvg = value;
    else if (attrName == "closeSvg")
        closeSvg = value;
    else if (attrName == "restoreSvg")
        restoreSvg = value;
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

void FxCaptionBar::OnInflated(const InflateContext& context) {
    // With no base directory nothing is recorded or loaded. Without a device the directory is
    // kept, but no pictures load.
    if (context.baseDir.empty()) return;
    baseDir = context.baseDir;
    if (!context.device) return;
    if (!minSvg.empty()) {
        minPictures = LoadSprite(context.device, baseDir, minSvg);
        GiveStateImages(*minButton, minPictures);
    }
    // Both sets load even with empty names, but the button gets them only when both normal
    // pictures exist; the maximised state at inflation decides which set.
    maxPictures = LoadSprite(context.device, baseDir, maxSvg);
    restorePictures = LoadSprite(context.device, baseDir, restoreSvg);
    if (!closeSvg.empty()) {
        closePictures = LoadSprite(context.device, baseDir, closeSvg);
        GiveStateImages(*closeButton, closePictures);
        // The glyph goes only when the normal picture loaded, so a missing sprite keeps the vector
        // cross.
        if (closePictures[0]) closeButton->SetGlyphPainter({});
    }
    if (maxPictures[0] && restorePictures[0])
        GiveStateImages(*maxButton, Maximized() ? restorePictures : maxPictures);
    // True whenever any sprite was named, whether or not it loaded.
    imagesLoaded = !minSvg.empty() || !maxSvg.empty() || !closeSvg.empty() || !restoreSvg.empty();
}

void FxCaptionBar::Layout() {
    const float w = Width(), h = Height();
    // For example, h = 36 gives 30 px buttons from 3 to 33, and h = 24 gives 20 px buttons from 2
    // to 22.
    const float bh = std::min(h - 4, kButtonWidth);
    const float top = (h - bh) / 2, bottom = top + bh;
    // The close button is always placed, 4 px from the right edge.
    closeButton->bounds = {w - kRightGap - kButtonWidth, top, w - kRightGap, bottom};
    float x0 = closeButton->bounds.left;
    // The maximise button needs both sprites, because it swaps between them.
    if (!maxSvg.empty() && !restoreSvg.empty()) {
        maxButton->bounds = {x0 - kButtonWidth, top, x0, bottom};
        x0 -= kButtonWidth;
    } else {
        maxButton->SetVisible(false);
    }
    if (!minSvg.empty()) {
        minButton->bounds = {x0 - kButtonWidth, top, x0, bottom};
        x0 -= kButtonWidth;
    } else {
        minButton->SetVisible(false);
    }
    // Extra children docked right, from the last one leftwards.
    for (size_t i = children.size(); i-- > 0;) {
        Widget& c = *children[i];
        if (&c == minButton || &c == maxButton || &c == closeButton || c.dock != kDockRight || !c.visible)
            continue;
        const float cw = c.Width();
        // A child with no height gets the bar's height less 12, never below 0.
        const float ch = c.Height() > 0 ? c.Height() : std::max(0.0f, h - 12);
        const float y = (h - ch) / 2;
        c.bounds = {x0 - cw, y, x0, y + ch};
        x0 -= cw + kExtraSpacing;
    }
}

void FxCaptionBar::SetTitle(std::u16string newTitle) {
    title = std::move(newTitle);
    Invalidate();
}

void FxCaptionBar::SetSubtitle(std::u16string newSubtitle) {
    subtitle = std::move(newSubtitle);
    Invalidate();
}

void FxCaptionBar::SetCloseButtonImages(Ref<Bitmap> normal, Ref<Bitmap> hovered) {
    if (!closeButton) return;
    // Only a non-empty normal picture removes the glyph. An empty one clears the normal picture
    // and keeps the glyph.
    if (normal) closeButton->SetGlyphPainter({});
    closeButton->SetStateImage(kStateNormal, std::move(normal));
    if (hovered) closeButton->SetStateImage(kStateHover, std::move(hovered));
}

bool FxCaptionBar::IsCaptionPoint(PointF p) const {
    // Edges are half-open: the right and bottom edges are outside the bar.
    if (p.x < 0 || p.y < 0 || p.x >= Width() || p.y >= Height()) return false;
    // The buttons are among the children, so they block dragging only while visible.
    for (const auto& child : children) {
        const RectF& b = child->bounds;
        if (child->visible && p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom) return false;
    }
    return true;
}

float FxCaptionBar::TextLeft() const {
    // With the default icon size of 24, the text starts at 48.
    return showIcon ? kIconLeft + iconSize + 10 : kIconLeft;
}

void FxCaptionBar::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    FillRect(canvas, {0, 0, w, h}, theme.panel);
    if (showIcon) {
        const RectF icon{kIconLeft, h / 2 - iconSize / 2, kIconLeft + iconSize, h / 2 + iconSize / 2};
        if (iconPainter) {
            iconPainter(canvas, icon);
        } else {
            FillRoundRect(canvas, icon, 7, theme.accentWeak);
            const float cx = (icon.left + icon.right) / 2, cy = (icon.top + icon.bottom) / 2;
            const float ring = 0.3f * iconSize, dot = 0.12f * iconSize;
            // With iconSize 24, the ring's radius is 7.2 and the dot's radius is 2.88. Neither is
            // drawn for a fully transparent accent.
            if (theme.accent.a != 0) {
                canvas.DrawOval({cx - ring, cy - ring, cx + ring, cy + ring}, StrokePaint(theme.accent, 2));
                canvas.DrawOval({cx - dot, cy - dot, cx + dot, cy + dot}, FillPaint(theme.accent));
            }
        }
    }
    // With no font or no title, the subtitle is not drawn either.
    if (!font || title.empty()) return;
    const float x = TextLeft();
    const float tw = MeasureWidth(canvas, title, font.get());
    DrawTextIn(canvas, title, {x, 0, x + tw + 4, h}, font.get(), theme.text, kTextLeftMiddle);
    // The subtitle starts 12 px after the title and gets a 308 px wide box.
    DrawTextIn(canvas, subtitle, {x + tw + 12, 0, x + tw + 320, h}, font.get(), theme.text3, kTextLeftMiddle);
}

} // namespace duic
