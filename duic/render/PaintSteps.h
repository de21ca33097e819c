#pragma once

#include "duic/render/Canvas.h"
#include "duic/render/Paint.h"
#include "duic/render/Resources.h"

#include <string_view>

// Drawing steps the widgets repeat. Each draws nothing for a colour of alpha 0, which is how
// an unset colour or an unknown palette token reads.
namespace duic {

inline constexpr unsigned kTextLeftMiddle = TextLeft | TextVCenter;   // 0x21
inline constexpr unsigned kTextCentered = TextCenter | TextVCenter;   // 0x22
inline constexpr unsigned kTextRightMiddle = TextRight | TextVCenter; // 0x24

inline void FillRect(ICanvas& canvas, const RectF& rect, Color color) {
    if (color.a != 0) canvas.DrawRect(rect, FillPaint(color));
}

// The same without anti-aliasing, so its edges fall on whole pixels at any scale: the bands
// and one-unit dividers of the result view stay sharp at 150 %.
inline void FillRectCrisp(ICanvas& canvas, const RectF& rect, Color color) {
    if (color.a == 0) return;
    Paint paint = FillPaint(color);
    paint.antiAlias = false;
    canvas.DrawRect(rect, paint);
}

inline void StrokeRect(ICanvas& canvas, const RectF& rect, Color color, float width = 1) {
    if (color.a != 0) canvas.DrawRect(rect, StrokePaint(color, width));
}

inline void FillRoundRect(ICanvas& canvas, const RectF& rect, float radius, Color color) {
    if (color.a != 0) canvas.DrawRoundRect(rect, radius, radius, FillPaint(color));
}

inline void StrokeRoundRect(ICanvas& canvas, const RectF& rect, float radius, Color color, float width = 1) {
    if (color.a != 0) canvas.DrawRoundRect(rect, radius, radius, StrokePaint(color, width));
}

inline void StrokeLine(ICanvas& canvas, PointF from, PointF to, Color color, float width = 1) {
    if (color.a != 0) canvas.DrawLine(from, to, StrokePaint(color, width));
}

// One line placed by TextFlags; nothing without a font or text.
inline void DrawTextIn(ICanvas& canvas, std::u16string_view text, const RectF& box, const Font* font,
                       Color color, unsigned flags) {
    if (text.empty() || !font || color.a == 0) return;
    canvas.DrawText(text, box, font, FillPaint(color), flags);
}

// The same clipped to its box; nothing for an empty box either.
inline void DrawClippedText(ICanvas& canvas, std::u16string_view text, const RectF& box, const Font* font,
                            Color color, unsigned flags) {
    if (text.empty() || !font || color.a == 0 || box.right <= box.left) return;
    const int depth = canvas.Save();
    canvas.ClipRect(box, false, false);
    canvas.DrawText(text, box, font, FillPaint(color), flags);
    canvas.Restore(depth);
}

// One line centred in its box; a line wider than the box is drawn smaller, about the box's
// centre, so it just fits. Nothing for an empty box either.
inline void DrawFittedText(ICanvas& canvas, std::u16string_view text, const RectF& box, const Font* font,
                           Color color) {
    if (text.empty() || !font || color.a == 0 || box.right <= box.left) return;
    const float width = canvas.MeasureText(text, font).width;
    if (width <= box.Width()) {
        canvas.DrawText(text, box, font, FillPaint(color), kTextCentered);
        return;
    }
    const float k = box.Width() / width;
    const float halfHeight = box.Height() / 2 / k;
    const int depth = canvas.Save();
    canvas.Translate((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    canvas.Scale(k, k);
    canvas.DrawText(text, {-width / 2, -halfHeight, width / 2, halfHeight}, font, FillPaint(color),
                    kTextCentered);
    canvas.Restore(depth);
}

// Advance width; 0 without a font or text.
inline float MeasureWidth(ICanvas& canvas, std::u16string_view text, const Font* font) {
    return font && !text.empty() ? canvas.MeasureText(text, font).width : 0;
}

} // namespace duic
