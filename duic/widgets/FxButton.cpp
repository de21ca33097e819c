/*
 * Implements the push button declared in FxButton.h. SetAttribute stores layout attributes in the
 * public fields, and OnInflated turns the SVG names among them into per-state face and icon
 * pictures. Each paint derives one state index from enabled, selected, pressed and hovered;
 * StateColors and StatePicture turn that index into colours and pictures, and Paint lays out the
 * face, the icon, the label, the decorations and the focus frame from them. The hover field is the
 * only animated value, and it only affects the default face colour. With autoWidth, changes to the
 * text or padding move bounds.right and make the parent lay out again.
 */
#include "duic/widgets/FxButton.h"

#include "duic/core/Animation.h"
#include "duic/core/CodePoints.h"
#include "duic/core/InflateContext.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/LayoutFiles.h"

#include <algorithm>
#include <cmath>

namespace duic {

namespace {

// The constructor fills every stateColors entry with this value, so StateColors keeps the theme
// colour of any channel an owner has not written.
constexpr Color kUnset = Color::Hex(0x000000); // opaque black: "no custom colour"
constexpr Color kLightFace = Color::Hex(0xF8F8F8);

// Only ASCII digits count. The width estimate and the pill runs in PaintLabel both use this test.
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Each channel a + (b - a) x t, truncated toward zero; t is held to 0..1 so the result
// always fits a byte.
Color Blend(Color a, Color b, float t) {
    // A NaN t fails t > 0 and becomes 0. For example, blending 248 toward 32 at t = 0.5 gives 248
    // + (32 - 248) x 0.5 = 140.
    t = t > 0 ? std::min(t, 1.0f) : 0.0f;
    auto mix = [t](uint8_t x, uint8_t y) { return uint8_t(float(x) + (float(y) - float(x)) * t); };
    return Color{mix(a.a, b.a), mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// The picture of a state, else that of the normal state; null when neither exists.
const Bitmap* StatePicture(const std::array<Ref<Bitmap>, kButtonStateCount>& pictures, int state) {
    // State() only returns indexes 0..kButtonStateCount-1, so the index is in range here.
    if (pictures[size_t(state)]) return pictures[size_t(state)].get();
    return pictures[0].get();
}

// The whole bitmap is the source, so the picture is stretched to whatever destination rectangle it
// gets.
RectF FullSource(const Bitmap& b) {
    return {0, 0, float(b.Width()), float(b.Height())};
}

// Cells 0..4 of a sprite, or the per-state files: the pictures obtained and whether the
// pictures are in use (a sprite that was accepted always is).
bool LoadPictures(const InflateContext& context, const std::string& sprite,
                  const std::array<std::string, kButtonStateCount>& files, float scale,
                  std::array<Ref<Bitmap>, kButtonStateCount>& out) {
    std::string file;
    int cellSize = 0;
    // A sprite that parses wins over the per-state files, and it counts as in use even when some
    // or all of its cells are empty.
    if (!sprite.empty() && ParseSpriteSpec(sprite, file, cellSize)) {
        std::vector<Ref<Bitmap>> cells = LoadSvgSpriteCells(
            context.device, ResolveLayoutPath(context.baseDir, file), kButtonStateCount, cellSize, scale);
        // An empty cell leaves that slot of out as it was.
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i]) out[i] = std::move(cells[i]);
        return true;
    }
    // The per-state files count as in use only if at least one of them loads.
    bool any = false;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].empty()) continue;
        if (Ref<Bitmap> picture = LoadSvgBitmap(context.device, ResolveLayoutPath(context.baseDir, files[i]),
                                                scale, Color{}, false)) {
            out[i] = std::move(picture);
            any = true;
        }
    }
    return any;
}

} // namespace

FxButton::FxButton(Ref<Font> textFont) : font(std::move(textFont)) {
    stateColors.fill(ButtonColors{kUnset, kUnset, kUnset});
}

FxButton::~FxButton() {
    // The hover animation's callback captures this, so anything still scheduled for this button is
    // cancelled before it goes away.
    AnimationScheduler::Instance().Cancel(this);
}

bool FxButton::SetAttribute(std::string_view attrName, std::string_view value) {
    // Filled by ParseSkinState for the bgSvg_ and iconSvg_ names.
    int state = 0;
    if (attrName == "text") {
        text = DecodeUtf8(value);
        EstimateTextWidth();
    } else if (attrName == "width" && value == "auto") {
        autoWidth = true;
        EstimateTextWidth();
    } else if (attrName == "contentPaddingX") {
        contentPaddingX = ParseFloat(value);
        EstimateTextWidth();
    } else if (attrName == "round") {
        round = ParseFloat(value);
    } else if (attrName == "selected") {
        selected = ParseBool(value);
    } else if (attrName == "layout") {
        // An unknown value gives icon before text.
        layout = value == "iconOnly"   ? kIconOnly
                 : value == "textOnly" ? kTextOnly
                 : value == "iconTop"  ? kIconTop
                                       : kIconBeforeText;
    } else if (attrName == "iconSize") {
        // Expects "w,h", for example "16,20". Without a comma the size is left unchanged.
        const size_t comma = value.find(',');
        if (comma != std::string_view::npos)
            iconSize = {ParseFloat(value.substr(0, comma)), ParseFloat(value.substr(comma + 1))};
    } else if (attrName == "iconSpacing") {
        iconSpacing = ParseFloat(value);
    } else if (attrName.starts_with("bgSvg_") && ParseSkinState(attrName.substr(6), state)) {
        bgSvgPaths[size_t(state)] = value;
        hasBgSvg = true;
    } else if (attrName == "bgSvgSprite") {
        bgSvgSprite = value;
        hasBgSvg = true;
    } else if (attrName.starts_with("iconSvg_") && ParseSkinState(attrName.substr(8), state)) {
        iconSvgPaths[size_t(state)] = value;
        hasIconSvg = true;
    } else if (attrName == "iconSvgSprite") {
        iconSvgSprite = value;
        hasIconSvg = true;
    } else if (attrName == "svgScale") {
        // Only used when the pictures are loaded at inflation, so it must come before that.
        svgScale = ParseFloat(value);
    } else {
        return Clickable::SetAttribute(attrName, value);
    }
    return true;
}

void FxButton::OnInflated(const InflateContext& context) {
    LoadSkins(context);
}

void FxButton::LoadSkins(const InflateContext& context) {
    // Without a device nothing loads, and the InUse flags stay false, so Paint uses theme colours.
    if (!context.device) return;
    if (hasBgSvg && LoadPictures(context, bgSvgSprite, bgSvgPaths, svgScale, bgPictures))
        bgPicturesInUse = true;
    if (hasIconSvg && LoadPictures(context, iconSvgSprite, iconSvgPaths, svgScale, iconPictures))
        iconPicturesInUse = true;
}

void FxButton::SetText(std::u16string newText) {
    text = std::move(newText);
    EstimateTextWidth();
    Invalidate();
}

// Gives digits 0.62 x size, other ASCII 0.55 x size and anything else one full size. For example,
// a 14 px font and "OK 1" give 3 x 7.7 + 8.68 = 31.78; with the default padding of 14 on each side
// the width becomes 59.78.
void FxButton::EstimateTextWidth() {
    if (!autoWidth) return;
    const float s = font ? float(font->Desc().size) : 14.0f;
    float sum = 0;
    // By code point: a character beyond the basic plane is one wide character, not two.
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        sum += IsDigit(c) ? 0.62f * s : c < 128 ? 0.55f * s : s;
        i += CodePointUnits(text, i);
    }
    const float right = bounds.left + sum + 2 * contentPaddingX;
    // An exact match skips the relayout, so repeated calls that change nothing stay cheap.
    if (right == bounds.right) return;
    bounds.right = right;
    if (parent) parent->RelayoutTree();
}

void FxButton::SetGlyphPainter(GlyphPainter painter) {
    glyphPainter = std::move(painter);
    Invalidate();
}

void FxButton::SetStateImage(int state, Ref<Bitmap> picture) {
    // The picture can be empty and the icon pictures still count as in use; Paint then falls back
    // to the normal picture or draws no icon.
    if (state < 0 || state >= kButtonStateCount) return;
    iconPictures[size_t(state)] = std::move(picture);
    iconPicturesInUse = true;
    Invalidate();
}

void FxButton::SetStateImages(Ref<Bitmap> normal, Ref<Bitmap> hoverPicture, Ref<Bitmap> down,
                              Ref<Bitmap> disabled) {
    if (!normal) return;
    SetStateImage(kStateNormal, std::move(normal));
    if (hoverPicture) SetStateImage(kStateHover, std::move(hoverPicture));
    if (down) SetStateImage(kStateDown, std::move(down));
    if (disabled) SetStateImage(kStateDisabled, std::move(disabled));
}

void FxButton::AnimateHover(float to) {
    // Starting from the current value lets a reversed hover continue from mid-blend. For example,
    // from 0.4 toward 0 at eased 0.5 gives 0.2.
    const float from = hover;
    AnimationScheduler::Instance().Animate(
        this, kHoverMs,
        [this, from, to](float eased) {
            hover = from + (to - from) * eased;
            Invalidate();
        },
        {}, &EaseOutCubic);
}

int FxButton::State() const {
    // Disabled beats selected, and selected beats down. A press dragged outside the button
    // (pressed but not hovered) shows as normal.
    if (!enabled) return kStateDisabled;
    if (selected) return kStateSelected;
    if (pressed && hovered) return kStateDown;
    if (hovered) return kStateHover;
    return kStateNormal;
}

ButtonColors FxButton::StateColors(int state, const ThemePalette& palette) const {
    ButtonColors c;
    switch (state) {
    case kStateDown:
        c = {palette.accentWeak, palette.borderStrong, palette.text};
        break;
    case kStateDisabled:
        c = {palette.field, palette.border, palette.text3};
        break;
    case kStateSelected:
        c = {palette.accent, palette.accent, palette.accentText};
        break;
    // Normal and hover share this case. The hover look comes from the animated hover blend, not
    // from the state index.
    default:
        c = {Blend(palette.dark ? palette.panel2 : kLightFace, palette.accentWeak, hover),
             palette.borderStrong, palette.text};
        break;
    }
    // Custom colours replace only the channels an owner has set.
    if (hasStateColors && state >= 0 && state < kButtonStateCount) {
        const ButtonColors& custom = stateColors[size_t(state)];
        if (custom.background != kUnset) c.background = custom.background;
        if (custom.border != kUnset) c.border = custom.border;
        if (custom.text != kUnset) c.text = custom.text;
    }
    // A text colour set for the whole button beats both the theme colour and any custom state text
    // colour.
    if (hasTextColor) c.text = textColor;
    return c;
}

void FxButton::OnHoverChanged() {
    AnimateHover(hovered ? 1.0f : 0.0f);
}

void FxButton::Activate() {
    if (!onClick) return;
    // A copy: the callback may replace it, or close the window that owns this button.
    const std::function<void()> fn = onClick;
    fn();
}

CursorId FxButton::GetCursor(PointF) {
    // The hand shows only when a click would run something.
    return enabled && onClick ? CursorId::Hand : CursorId::Arrow;
}

void FxButton::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    const int s = State();
    const ButtonColors colors = StateColors(s, theme);
    // The radius is capped at half the height, so h = 24 with round = 20 gives 12: fully round
    // ends.
    const float r = round <= 0 ? 0 : std::min(h / 2, round);

    // Face.
    if (bgPicturesInUse) {
        // A picture face gets no border. If neither the state nor the normal state has a picture,
        // no face is drawn.
        if (const Bitmap* face = StatePicture(bgPictures, s))
            canvas.DrawBitmap(face, {0, 0, w, h}, FullSource(*face), duic::Paint{});
    } else {
        FillRoundRect(canvas, {0, 0, w, h}, r, colors.background);
        // The half-pixel inset keeps the whole 1 px stroke inside the button.
        if (!borderLess) StrokeRoundRect(canvas, {0.5f, 0.5f, w - 0.5f, h - 0.5f}, r, colors.border);
    }

    // Content: icon kind and size, then the two rectangles.
    const bool glyph = glyphPainter && layout != kTextOnly;
    const bool pictureKind = !glyph && iconPicturesInUse && layout != kTextOnly;
    const Bitmap* picture = pictureKind ? StatePicture(iconPictures, s) : nullptr;
    float iw = 0, ih = 0;
    if (glyph) {
        iw = iconSize.width > 0 ? iconSize.width : kGlyphSize;
        // A glyph with no icon height set is square.
        ih = iconSize.height > 0 ? iconSize.height : iw;
    } else if (picture) {
        iw = iconSize.width > 0 ? iconSize.width : float(picture->Width());
        ih = iconSize.height > 0 ? iconSize.height : float(picture->Height());
    }
    const bool showText = !text.empty() && font && layout != kIconOnly;
    const SizeF t = showText ? canvas.MeasureText(text, font.get()) : SizeF{};
    const float gap = (glyph || pictureKind) && showText ? iconSpacing : 0;
    const bool iconDrawn = glyph || picture;

    RectF iconRect, textRect;
    // Icon above text, centred as one block. For example, h = 60, ih = 18, gap = 6 and a text
    // height of 16 give y0 = 10: the icon spans 10..28 and the text 34..50.
    if (layout == kIconTop) {
        const float cx = w / 2, y0 = (h - (gap + ih + t.height)) / 2;
        iconRect = {cx - iw / 2, y0, cx + iw / 2, y0 + ih};
        textRect = {cx - t.width / 2, y0 + ih + gap, cx + t.width / 2, y0 + ih + gap + t.height};
    } else {
        // Icon left of text, centred as one block. For example, w = 100, iw = 18, gap = 6 and a
        // text width of 40 give x0 = 18: the icon spans 18..36 and the text 42..82.
        const float cy = h / 2, x0 = (w - (gap + iw + t.width)) / 2;
        iconRect = {x0, cy - ih / 2, x0 + iw, cy + ih / 2};
        const float tx = iconDrawn ? x0 + iw + gap : x0;
        textRect = {tx, cy - t.height / 2, tx + t.width, cy + t.height / 2};
    }
    if (glyph)
        glyphPainter(canvas, iconRect, colors.text);
    else if (picture)
        canvas.DrawBitmap(picture, iconRect, FullSource(*picture), duic::Paint{});
    if (showText) PaintLabel(canvas, textRect, colors.text, s);

    // Decorations.
    if (hasSelectedBar && selected && selectedBarHeight > 0)
        FillRect(canvas, {0, h - selectedBarHeight, w, h}, selectedBarColor);
    // A 7 px dot near the top-right corner, skipped when its colour has zero alpha.
    if (hasBadge && badgeColor.a != 0)
        canvas.DrawOval({w - 12.5f, 5.5f, w - 5.5f, 12.5f}, FillPaint(badgeColor));

    // The frame sits kFocusGap inside the edge with a radius 2 smaller, never below 0. It switches
    // to the accent text colour only when the drawn face is the theme accent.
    if (focused && enabled && !borderLess)
        PaintFocusFrame(canvas, {GrownBy({0, 0, w, h}, -kFocusGap), std::max(r - 2, 0.0f)},
                        !bgPicturesInUse && colors.background == theme.accent);
}

void FxButton::PaintLabel(ICanvas& canvas, const RectF& rect, Color color, int state) {
    // Text without digits is drawn as one centred string, with a 1 px underline just below it
    // while hovered, when enabled.
    if (std::none_of(text.begin(), text.end(), IsDigit)) {
        DrawTextIn(canvas, text, rect, font.get(), color, kTextCentered);
        if (hoverUnderline && hovered && enabled && !selected)
            FillRect(canvas, {rect.left, rect.bottom + 1, rect.right, rect.bottom + 2}, color);
        return;
    }
    // Counts in button texts show as small badges: digit runs on pills.
    const ThemePalette& theme = GetTheme();
    // A selected button has an accent face, so its pills use a fixed colour instead of accentWeak.
    const Color pill = state == kStateSelected ? Color::Hex(0xFFFFFF, 45) : theme.accentWeak;
    const float m = (rect.top + rect.bottom) / 2;
    float x = rect.left;
    // Splits the text into alternating runs of digits and other characters and draws them left to
    // right from rect.left. For example, "Inbox 12" becomes "Inbox " and a "12" on a pill.
    for (size_t i = 0; i < text.size();) {
        const bool digits = IsDigit(text[i]);
        size_t end = i;
        while (end < text.size() && IsDigit(text[end]) == digits) ++end;
        const std::u16string_view run(text.data() + i, end - i);
        i = end;
        const SizeF size = canvas.MeasureText(run, font.get());
        if (digits) {
            // The pill reaches 3 px past the digits on each side and 1.5 px above and below. A
            // radius of half its smaller side gives it fully round ends.
            const RectF back{x - 3, m - size.height / 2 - 1.5f, x + size.width + 3,
                             m + size.height / 2 + 1.5f};
            FillRoundRect(canvas, back, std::min(back.Width(), back.Height()) / 2, pill);
        }
        DrawTextIn(canvas, run, {x, m - size.height / 2, x + size.width, m + size.height / 2}, font.get(),
                   color, kTextCentered);
        x += size.width;
    }
}

} // namespace duic
