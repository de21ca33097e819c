/*
 * Builds the result view's light and dark colour sets, its font descriptions and its fill and
 * stroke paints. The two palette builders give different values for every colour but danger, and
 * ChooseSecondaryPalette picks one of their results by theme. MakeFont first gets face and size
 * from the language settings through MakeFontDesc, then asks the render device for the font.
 * MakeStrokePaint starts from MakeFillPaint's settings and changes only the style, width, cap and
 * join.
 */
#include "view/ViewPalette.h"

#include "config/Language.h"

using duic::Color;

SecondaryPalette MakeLightSecondaryPalette() {
    return SecondaryPalette{
        .surface = Color::Hex(0xFFFFFF),
        .surfaceAlt = Color::Hex(0xFBFBFC),
        .hoverFill = Color::Hex(0xF1F3F6),
        .divider = Color::Hex(0xE8EAED),
        .dividerStrong = Color::Hex(0xD3D7DD),
        .rowDivider = Color::Hex(0xEEF0F3),
        .rowHover = Color::Hex(0xF6F8FB),
        .textPrimary = Color::Hex(0x1F2329),
        .textSecondary = Color::Hex(0x6B7280),
        .textTertiary = Color::Hex(0x9AA1AA),
        .accent = Color::Hex(0x2563EB),
        .accentSoft = Color::Hex(0xEEF3FF),
        .previewTextBg = Color::Hex(0xFAFBFC),
        .previewText = Color::Hex(0x334155),
        .danger = Color::Hex(0xEF4444),
    };
}

SecondaryPalette MakeDarkSecondaryPalette() {
    return SecondaryPalette{
        .surface = Color::Hex(0x16191F),
        .surfaceAlt = Color::Hex(0x1B1F26),
        .hoverFill = Color::Hex(0x22272F),
        .divider = Color::Hex(0x262B33),
        .dividerStrong = Color::Hex(0x39414B),
        .rowDivider = Color::Hex(0x20242B),
        .rowHover = Color::Hex(0x1E232B),
        .textPrimary = Color::Hex(0xE7EAEE),
        .textSecondary = Color::Hex(0xBCC2CA),
        .textTertiary = Color::Hex(0x9AA3AF),
        .accent = Color::Hex(0x3B82F6),
        .accentSoft = Color::Hex(0x1C2740),
        .previewTextBg = Color::Hex(0x1B1F26),
        .previewText = Color::Hex(0xC4CCD6),
        .danger = Color::Hex(0xEF4444),
    };
}

duic::FontDesc MakeFontDesc(int sizeOffset, bool bold) {
    // The offset goes to GetLanguageFont, and the face and size it returns are copied into the
    // descriptor unchanged.
    const LanguageFont font = GetLanguageFont(sizeOffset);
    duic::FontDesc desc;
    desc.family = font.face;
    desc.size = font.size;
    desc.bold = bold;
    return desc;
}

duic::Ref<duic::Font> MakeFont(duic::IRenderDevice* device, int sizeOffset, bool bold) {
    // Without a device no descriptor is built and null is returned, the same result as a failed
    // creation.
    if (!device) return nullptr;
    return device->CreateFont(MakeFontDesc(sizeOffset, bold));
}

duic::Paint MakeFillPaint(Color color, bool antiAlias) {
    duic::Paint paint;
    paint.color = color;
    paint.style = duic::StyleFill;
    // A fill keeps a stroke width of 1; MakeStrokePaint replaces it with its own width.
    paint.strokeWidth = 1.0f;
    paint.antiAlias = antiAlias;
    paint.blendMode = duic::BlendSrcOver;
    paint.opacity = 255;
    paint.sampling = duic::SampleLinear;
    return paint;
}

duic::Paint MakeStrokePaint(Color color, float strokeWidth, bool antiAlias) {
    // Colour, anti-aliasing, blend mode, opacity and sampling come from the fill paint, so both
    // kinds of paint agree on them.
    duic::Paint paint = MakeFillPaint(color, antiAlias);
    paint.style = duic::StyleStroke;
    paint.strokeWidth = strokeWidth;
    paint.cap = duic::CapButt;
    paint.join = duic::JoinMiter;
    return paint;
}
