/*
 * Loads the close-button SVG twice at the same pixel size, grey for normal and white for hover,
 * and hands both images to the caption bar.
 */
#include "app/CloseButtonImages.h"

#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"

namespace {

constexpr float kImageSize = 16;
constexpr duic::Color kTint = duic::Color::Rgb(0x9A, 0xA1, 0xAA);
constexpr duic::Color kHoverTint = duic::Color::Rgb(0xFF, 0xFF, 0xFF);

} // namespace

void LoadCloseButtonImages(duic::FxCaptionBar* caption, duic::IRenderDevice* device,
                           const std::string& svgPath, float scale) {
    if (!caption || !caption->closeButton || !device) return;
    // A non-positive scale counts as 1. For example, scale 1.5 renders 24 x 24 pixels while
    // iconSize stays 16 x 16 units.
    const float side = kImageSize * (scale > 0 ? scale : 1.0f);
    duic::Ref<duic::Bitmap> normal = device->LoadSvgFile(svgPath.c_str(), side, side, kTint, true);
    duic::Ref<duic::Bitmap> hovered = device->LoadSvgFile(svgPath.c_str(), side, side, kHoverTint, true);
    if (!normal) return;
    caption->closeButton->iconSize = {kImageSize, kImageSize};
    caption->SetCloseButtonImages(std::move(normal), std::move(hovered));
}
