/*
 * Holds one bitmap, set by decoding an image file as soon as "src" is read, by rendering the "svg"
 * path from the layout's folder on inflation, or by SetBitmap; each change repaints. Paint clips
 * to the widget and draws the whole bitmap into the rectangle Destination computes from the mode,
 * or a placeholder when there is no bitmap.
 */
#include "duic/widgets/FxImage.h"

#include "duic/core/InflateContext.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/BoundedImageDecoder.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/LayoutFiles.h"

#include <algorithm>

namespace duic {

FxImage::~FxImage() = default;

bool FxImage::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "src")
        LoadFile(std::string(value));
    else if (attrName == "svg")
        svg = value;
    else if (attrName == "svgScale")
        svgScale = ParseFloat(value);
    else if (attrName == "mode")
        mode = value == "fill" ? kFill : value == "stretch" ? kStretch : value == "center" ? kCenter : kFit;
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

void FxImage::LoadFile(const std::string& path) {
    std::string bytes;
    // Without a device or a readable file the current bitmap stays as it is.
    if (!device || !ReadFileToString(path, bytes)) return;
    // A file that declares more pixels is shrunk while it is decoded, so its memory stays
    // within the decoder's full-decode bound (16 Mi pixels).
    bitmap = DecodeImageToFit(*device, bytes, kMaxLayoutPictureSide, kMaxLayoutPictureSide).bitmap;
    Invalidate();
}

void FxImage::OnInflated(const InflateContext& context) {
    if (svg.empty() || !context.device) return;
    // Uses whatever svgScale holds at inflation time, and replaces any bitmap loaded from src.
    bitmap = LoadSvgBitmap(context.device, ResolveLayoutPath(context.baseDir, svg), svgScale, Color{}, false);
    Invalidate();
}

void FxImage::SetBitmap(Ref<Bitmap> picture) {
    bitmap = std::move(picture);
    Invalidate();
}

RectF FxImage::Destination() const {
    const float w = Width(), h = Height();
    if (!bitmap || mode == kStretch) return {0, 0, w, h};
    const float bw = float(bitmap->Width()), bh = float(bitmap->Height());
    float dw = bw, dh = bh;
    if (mode != kCenter) {
        // Fit takes the smaller scale so the whole picture shows; fill takes the larger so the
        // widget is covered and Paint's clip crops the rest. Example: 400 x 200 into 100 x 100
        // gives 0.25 (100 x 50) for fit and 0.5 (200 x 100) for fill.
        const float s = mode == kFill ? std::max(w / bw, h / bh) : std::min(w / bw, h / bh);
        dw = bw * s;
        dh = bh * s;
    }
    // Centres the result, so x or y goes negative when the picture overflows the widget.
    const float x = (w - dw) / 2, y = (h - dh) / 2;
    return {x, y, x + dw, y + dh};
}

void FxImage::Paint(ICanvas& canvas) {
    const float w = Width(), h = Height();
    if (!bitmap) {
        // Light constants of the placeholder; palette colours while dark.
        const ThemePalette& theme = GetTheme();
        FillRect(canvas, {0, 0, w, h}, theme.dark ? theme.panel2 : Color::Hex(0xF0F1F3));
        StrokeRect(canvas, {0.5f, 0.5f, w - 0.5f, h - 0.5f},
                   theme.dark ? theme.border : Color::Hex(0xD0D5DC));
        return;
    }
    const int depth = canvas.Save();
    canvas.ClipRect({0, 0, w, h}, false, false);
    canvas.DrawBitmap(bitmap.get(), Destination(), {0, 0, float(bitmap->Width()), float(bitmap->Height())},
                      duic::Paint{});
    canvas.Restore(depth);
}

} // namespace duic
