#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <string>
#include <vector>

namespace duic {

struct TextRun {
    std::u16string text;
    Color color;
    bool bold = false;
};

// Runs of coloured text drawn from the top-left corner, wrapped between characters: one
// character at a time, a whole code point each, so a surrogate pair is never split. A
// character that does not fit starts a new line unless it is first on its line; "\n"
// breaks the line; nothing is clipped at the bottom.
class FxRichText : public Widget {
public:
    // The colour of a run made from the "text" attribute (the palette's text while dark).
    static constexpr Color kDefaultRunColor = Color::Hex(0x202A38);

    explicit FxRichText(Ref<Font> textFont) : font(std::move(textFont)) {}
    ~FxRichText() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    Ref<Font> font;
    Ref<Font> boldFont; // bold runs use it when set
    std::vector<TextRun> runs;
    float lineHeight = 20; // measured at the first paint with a font
};

} // namespace duic
