#pragma once

#include "duic/render/Paint.h"
#include "duic/render/RefCounted.h"
#include "duic/render/RenderDevice.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"

#include <cstdint>

// The result view's own colours, fonts and paints. The view does not paint with the
// toolkit's theme palette; it keeps a light and a dark SecondaryPalette and picks one by the
// stored theme at every paint.
struct SecondaryPalette {
    duic::Color surface;
    duic::Color surfaceAlt;
    duic::Color hoverFill;
    duic::Color divider;
    duic::Color dividerStrong;
    duic::Color rowDivider;
    duic::Color rowHover;
    duic::Color textPrimary;
    duic::Color textSecondary;
    duic::Color textTertiary;
    duic::Color accent;
    duic::Color accentSoft;
    duic::Color previewTextBg;
    duic::Color previewText;
    duic::Color danger;
};

SecondaryPalette MakeLightSecondaryPalette();
SecondaryPalette MakeDarkSecondaryPalette();

// A theme byte of 0 picks the light palette, anything else the dark one.
inline const SecondaryPalette& ChooseSecondaryPalette(uint8_t theme, const SecondaryPalette& light,
                                                      const SecondaryPalette& dark) {
    return theme != 0 ? dark : light;
}

// Colours that stay the same in both themes.
inline constexpr duic::Color kUnreadDotColor = duic::Color::Hex(0xE0393C);
inline constexpr duic::Color kMatchHighlightColor = duic::Color::Hex(0xFACC15, 115);
inline constexpr duic::Color kImageLabelBackColor = duic::Color::Hex(0x000000, 110);
inline constexpr duic::Color kOnAccentColor = duic::Color::Hex(0xFFFFFF);
inline constexpr duic::Color kSelectedChipPillColor = duic::Color::Hex(0xFFFFFF, 56);

// The view's font: the current language's face at its size plus the offset. Every view
// text uses offset 0; only the type badge of the detail pane's large icon uses 8, bold.
duic::FontDesc MakeFontDesc(int sizeOffset, bool bold);
// MakeFontDesc created through the device; null without a device or when creation fails.
duic::Ref<duic::Font> MakeFont(duic::IRenderDevice* device, int sizeOffset, bool bold);

// A fill paint of the colour: stroke width 1, source-over, opacity 255, linear sampling.
duic::Paint MakeFillPaint(duic::Color color, bool antiAlias);
// The same set to stroke, with butt caps and miter joins.
duic::Paint MakeStrokePaint(duic::Color color, float strokeWidth, bool antiAlias);
