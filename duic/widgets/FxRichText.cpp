/*
 * Lays out and paints its runs one code point at a time, each in its run's colour, using boldFont
 * for bold runs when one is set. Setting "text" replaces every run with a single default-coloured,
 * non-bold run. Paint re-measures lineHeight whenever there is a font, and moves x and y like a
 * pen that wraps back to kMargin.
 */
#include "duic/widgets/FxRichText.h"

#include "duic/core/CodePoints.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

namespace duic {

namespace {

// The width a character is given without a font.
constexpr float kFallbackCharWidth = 8;
constexpr float kMargin = 2;

} // namespace

FxRichText::~FxRichText() = default;

bool FxRichText::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName != "text") return Widget::SetAttribute(attrName, value);
    runs.clear();
    runs.push_back(TextRun{DecodeUtf8(value), kDefaultRunColor, false});
    return true;
}

void FxRichText::Paint(ICanvas& canvas) {
    if (font) {
        const float h = canvas.MeasureText(u"Ag", font.get()).height;
        // The line height is the height of "Ag" plus 4; a measured height of 1 or less keeps the
        // previous lineHeight.
        if (h > 1) lineHeight = h + 4;
    }
    const ThemePalette& theme = GetTheme();
    const float right = Width() - kMargin;
    float x = kMargin, y = kMargin;
    for (const TextRun& run : runs) {
        const Font* f = run.bold && boldFont ? boldFont.get() : font.get();
        // The default colour is a light-theme constant; dark text on a dark panel is unreadable.
        const Color color = theme.dark && run.color == kDefaultRunColor ? theme.text : run.color;
        const std::u16string_view text = run.text;
        for (size_t i = 0; i < text.size();) {
            const size_t n = CodePointUnits(text, i);
            const std::u16string_view ch = text.substr(i, n);
            i += n;
            if (ch == u"\n") {
                x = kMargin;
                y += lineHeight;
                continue;
            }
            const float w = f ? canvas.MeasureText(ch, f).width : kFallbackCharWidth;
            // The x > kMargin test keeps a too-wide first character on its line. Example: width
            // 100 gives right 98, so at x = 90 a 10-wide character wraps.
            if (x > kMargin && x + w > right) {
                x = kMargin;
                y += lineHeight;
            }
            DrawTextIn(canvas, ch, {x, y, x + w + 2, y + lineHeight}, f, color, kTextLeftMiddle);
            x += w;
        }
    }
}

} // namespace duic
