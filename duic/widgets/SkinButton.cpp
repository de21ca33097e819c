/*
 * Paints the button face: the picture, when set, is nine-patch stretched over the whole bounds by
 * the insets, then the text is drawn centred on top.
 */
#include "duic/widgets/SkinButton.h"

#include "duic/render/PaintSteps.h"

namespace duic {

SkinButton::~SkinButton() = default;

void SkinButton::Paint(ICanvas& canvas) {
    const RectF all{0, 0, Width(), Height()};
    if (picture) canvas.DrawBitmapNine(picture.get(), all, insets, duic::Paint{});
    DrawTextIn(canvas, text, all, font.get(), textColor, kTextCentered);
}

} // namespace duic
