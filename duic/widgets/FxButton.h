#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/PressRule.h"
#include "duic/widgets/SkinSpec.h"

#include <array>
#include <functional>
#include <string>

namespace duic {

struct ThemePalette;

// Background, border and text of one button state.
struct ButtonColors {
    Color background;
    Color border;
    Color text;
};

// The push button. Its face is painted in theme colours or from per-state pictures; its
// content is an optional icon (a vector glyph beats pictures) and a text whose digit runs
// sit on small pills. Hover blends in and out over 120 ms. A left press followed by a left
// release inside clicks; so do Enter and a typed space while it has the focus. A disabled
// button ignores all three. States, in the order of the ButtonState indexes: normal, hover,
// down (pressed and hovered), disabled, selected.
class FxButton : public Clickable {
public:
    static constexpr float kHoverMs = 120;
    // The size of a glyph without an icon size.
    static constexpr float kGlyphSize = 18;

    using GlyphPainter = std::function<void(ICanvas& canvas, const RectF& iconRect, Color color)>;

    explicit FxButton(Ref<Font> textFont);
    ~FxButton() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void OnInflated(const InflateContext& context) override;
    void Paint(ICanvas& canvas) override;
    CursorId GetCursor(PointF local) override;

    void SetOnClick(std::function<void()> fn) { onClick = std::move(fn); }
    // An empty painter clears the glyph.
    void SetGlyphPainter(GlyphPainter painter);
    // The icon picture of one state; indexes outside 0..4 are ignored.
    void SetStateImage(int state, Ref<Bitmap> picture);
    // Pictures of states 0..3; nothing at all when the first is empty, and missing later
    // ones keep what the state had.
    void SetStateImages(Ref<Bitmap> normal, Ref<Bitmap> hover, Ref<Bitmap> down, Ref<Bitmap> disabled);
    void SetText(std::u16string newText);

    // Renders the SVG faces and icons named by the attributes (once, at inflation).
    void LoadSkins(const InflateContext& context);
    // With autoWidth: the width from the text, relaying out the parent when it changed.
    void EstimateTextWidth();
    void AnimateHover(float to);
    int State() const;
    ButtonColors StateColors(int state, const ThemePalette& palette) const;

    Ref<Font> font;
    std::u16string text;
    float round = 4;
    bool autoWidth = false;
    float contentPaddingX = 14;
    bool selected = false;
    float hover = 0; // the animated blend, 0..1
    std::function<void()> onClick;
    GlyphPainter glyphPainter;
    bool hasStateColors = false;
    // Custom colours per state; exactly opaque black means "not set".
    std::array<ButtonColors, kButtonStateCount> stateColors;
    std::array<Ref<Bitmap>, kButtonStateCount> bgPictures;
    bool iconPicturesInUse = false;
    std::array<Ref<Bitmap>, kButtonStateCount> iconPictures;
    SizeF iconSize; // 0: the picture's own size (kGlyphSize for a glyph)
    float iconSpacing = 6;
    enum ContentLayout : int { kIconBeforeText = 0, kIconOnly = 1, kTextOnly = 2, kIconTop = 3 };
    int layout = kIconBeforeText;
    bool hasBgSvg = false;
    bool bgPicturesInUse = false;
    std::array<std::string, kButtonStateCount> bgSvgPaths;
    std::string bgSvgSprite;
    bool hasIconSvg = false;
    std::array<std::string, kButtonStateCount> iconSvgPaths;
    std::string iconSvgSprite;
    float svgScale = 1;

    // Decorations no layout attribute switches on; owners set them directly.
    bool hasTextColor = false;
    Color textColor = Color::Hex(0xFFFFFF);
    bool hasSelectedBar = false;
    Color selectedBarColor;
    float selectedBarHeight = 0;
    bool hasBadge = false;
    Color badgeColor = Color::Hex(0xE04040);
    bool hoverUnderline = false;

protected:
    // Runs onClick.
    void Activate() override;
    // Hover blends in and out instead of switching.
    void OnHoverChanged() override;

private:
    void PaintLabel(ICanvas& canvas, const RectF& rect, Color color, int state);
};

} // namespace duic
