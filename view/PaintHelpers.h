/*
 * Inline painting shortcuts: the text-alignment flag sets, a plain rect fill, text drawn with or
 * without a clip to its box, and a width measure. Each text call returns without drawing on empty
 * text or a null font, and Measure gives 0 then. ClippedText also skips an empty or inverted box,
 * and it restores the canvas to the save depth it had before.
 */
#pragma once

#include "duic/render/Canvas.h"
#include "duic/render/Resources.h"
#include "view/ViewPalette.h"

#include <string_view>

// Small drawing steps every painter of the view repeats.
namespace paint {

inline constexpr unsigned kLeftMiddle = duic::TextLeft | duic::TextVCenter;   // 0x21
inline constexpr unsigned kCentered = duic::TextCenter | duic::TextVCenter;   // 0x22
inline constexpr unsigned kRightMiddle = duic::TextRight | duic::TextVCenter; // 0x24

inline void FillRect(duic::ICanvas& canvas, const duic::RectF& r, duic::Color c) {
    canvas.DrawRect(r, MakeFillPaint(c, false));
}

inline void Text(duic::ICanvas& canvas, std::u16string_view text, const duic::RectF& box,
                 const duic::Font* font, duic::Color c, unsigned flags) {
    if (text.empty() || !font) return;
    canvas.DrawText(text, box, font, MakeFillPaint(c, true), flags);
}

// The text drawn clipped to its box.
inline void ClippedText(duic::ICanvas& canvas, std::u16string_view text, const duic::RectF& box,
                        const duic::Font* font, duic::Color c, unsigned flags) {
    if (text.empty() || !font || box.right <= box.left) return;
    // The clip lives only between this save and the restore by depth, so later drawing is
    // unaffected.
    const int depth = canvas.Save();
    canvas.ClipRect(box, false, false);
    canvas.DrawText(text, box, font, MakeFillPaint(c, true), flags);
    canvas.Restore(depth);
}

inline float Measure(duic::ICanvas& canvas, std::u16string_view text, const duic::Font* font) {
    return font && !text.empty() ? canvas.MeasureText(text, font).width : 0;
}

} // namespace paint
