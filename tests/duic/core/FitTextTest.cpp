#include "duic/core/FitText.h"
#include "duic/render/RenderDevice.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace duic {

namespace {

// Shapes a start and the ellipsis wider together than apart, as kerning can.
class KerningCanvas : public testing_support::RecordingCanvas {
public:
    SizeF MeasureText(std::u16string_view text, const Font* font) override {
        SizeF size = RecordingCanvas::MeasureText(text, font);
        if (text.size() > 1 && text.ends_with(kEllipsis)) size.width += 6;
        return size;
    }
};

// 7 units a unit: a room of 40 holds 5, or 4 and the ellipsis.
TEST(FitText, KeepsWholeClustersBeforeTheEllipsis) {
    const std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    const Ref<Font> font = device->CreateFont(FontDesc{u"Sans", 12});
    const struct {
        std::u16string text;
        float width;
        std::u16string fitted;
    } cases[] = {
        {u"", 10, u""},
        {u"abcde", 35, u"abcde"},
        {u"abcdefgh", 40, u"abcd\u2026"},
        {u"abc\U0001F600def", 40, u"abc\u2026"},         // not half of a pair
        {u"abce\u0301fgh", 40, u"abc\u2026"},            // not a letter without its mark
        {u"ab\U0001F1E9\U0001F1EAxyz", 40, u"ab\u2026"}, // a flag is one cluster of 4 units
        {u"abcdefgh", 3, u"\u2026"},                     // not even the ellipsis fits
    };
    for (const auto& c : cases) {
        testing_support::RecordingCanvas canvas;
        EXPECT_EQ(FitWithEllipsis(canvas, c.text, font.get(), c.width), c.fitted);
        EXPECT_EQ(FitLength(canvas, c.text, font.get(), c.width),
                  c.fitted.ends_with(kEllipsis) ? c.fitted.size() - 1 : c.text.size());
    }
    // Measured together, "abcd…" takes 41: the cut steps back a cluster.
    KerningCanvas kerning;
    EXPECT_EQ(FitWithEllipsis(kerning, u"abcdefgh", font.get(), 40), u"abc\u2026");
}

// A text is measured once for a width and a font; another width or font fits it again.
TEST(FitText, TheCacheFitsATextOncePerWidthAndFont) {
    const std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    const Ref<Font> font = device->CreateFont(FontDesc{u"Sans", 12});
    testing_support::RecordingCanvas canvas;
    FitCache cache;
    EXPECT_EQ(cache.Length(canvas, u"abcdefgh", font.get(), 40), 4u);
    EXPECT_EQ(cache.Length(canvas, u"abc", font.get(), 40), 3u);
    const size_t measured = canvas.measuredUnits;
    // Made afresh, as painters do: the same description finds the same cuts.
    const Ref<Font> again = device->CreateFont(FontDesc{u"Sans", 12});
    EXPECT_EQ(cache.Length(canvas, u"abcdefgh", again.get(), 40), 4u);
    EXPECT_EQ(cache.Length(canvas, u"abc", again.get(), 40), 3u);
    EXPECT_EQ(canvas.measuredUnits, measured);

    EXPECT_EQ(cache.Length(canvas, u"abcdefgh", font.get(), 54), 6u);
    EXPECT_GT(canvas.measuredUnits, measured);
    const Ref<Font> bold = device->CreateFont(FontDesc{u"Sans", 12, true});
    const size_t beforeBold = canvas.measuredUnits;
    EXPECT_EQ(cache.Length(canvas, u"abcdefgh", bold.get(), 54), 6u);
    EXPECT_GT(canvas.measuredUnits, beforeBold);
    EXPECT_EQ(cache.size(), 1u);
}

} // namespace

} // namespace duic
