#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <string>

namespace duic {

// A paint-only button face: a nine-patch picture stretched over the bounds with a text
// centred on it. No input, no focus, no attributes of its own; its owner sets the picture.
class SkinButton : public Widget {
public:
    explicit SkinButton(Ref<Font> textFont) : font(std::move(textFont)) {}
    ~SkinButton() override;

    void Paint(ICanvas& canvas) override;

    Ref<Font> font;
    Ref<Bitmap> picture;
    RectF insets{8, 8, 8, 8}; // left, top, right, bottom
    std::u16string text;
    Color textColor = Color::Hex(0xFFFFFF);
};

} // namespace duic
