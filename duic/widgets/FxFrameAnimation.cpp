/*
 * Plays a horizontal strip of equal-width frames. The attributes set the path, the frame count and
 * the rate, and the strip is decoded from its file once a path and a device are both present. Play
 * hands the scheduler one cycle: its progress callback picks the current frame, and its completion
 * callback starts the next cycle while autoplay holds. Paint cuts the current frame out of the
 * strip and fits it, centred, in the widget.
 */
#include "duic/widgets/FxFrameAnimation.h"

#include "duic/core/Animation.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/BoundedImageDecoder.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/RenderDevice.h"
#include "duic/render/Saturate.h"
#include "duic/widgets/LayoutFiles.h"

#include <algorithm>
#include <cmath>

namespace duic {

namespace {

constexpr float kDefaultInterval = 100;
// Strips are a few hundred frames at most; larger files are shrunk while decoded, as
// pictures are (16 Mi pixels at most).
constexpr int32_t kMaxStripSide = 4096;

} // namespace

FxFrameAnimation::~FxFrameAnimation() {
    AnimationScheduler::Instance().Cancel(this);
}

bool FxFrameAnimation::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "src") {
        src = value;
        LoadStrip();
    } else if (attrName == "frames") {
        // Any count below 2, zero and negatives included, becomes 1, which keeps Paint's division
        // by frames off zero.
        const int n = ParseTruncatedInt(value);
        frames = n >= 2 ? n : 1;
        LoadStrip();
    } else if (attrName == "fps") {
        // Example: 25 fps gives 40 ms per frame; a zero, negative or NaN rate falls back to 100
        // ms.
        const float x = ParseFloat(value);
        // An infinite rate would give cycles of no length, each starting the next at once.
        frameInterval = x > 0 && std::isfinite(x) ? 1000 / x : kDefaultInterval;
    } else if (attrName == "autoplay") {
        if (ParseBool(value)) {
            autoplay = true;
            Play();
        }
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

void FxFrameAnimation::LoadStrip() {
    // Returns at once without a path, without a device or once a strip is held, so a later src or
    // frames leaves the first decoded strip in place.
    if (src.empty() || strip || !device) return;
    std::string bytes;
    if (!ReadFileToString(src, bytes)) return;
    if (Ref<Bitmap> decoded = DecodeImageToFit(*device, bytes, kMaxStripSide, kMaxStripSide).bitmap) {
        strip = std::move(decoded);
        Invalidate();
    }
}

void FxFrameAnimation::Play() {
    const float duration = float(frames) * frameInterval;
    // The negated comparison also rejects a NaN duration.
    if (!autoplay || frames < 1 || !(duration > 0)) return;
    AnimationScheduler::Instance().Animate(
        this, duration,
        [this](float t) {
            // With 8 frames, t = 0.5 gives frame 4 and t = 1 would give 8, clamped to 7; an
            // unchanged frame skips the repaint.
            const int f = std::min(TruncateToInt(double(frames) * t), frames - 1);
            if (f == currentFrame) return;
            currentFrame = f;
            Invalidate();
        },
        [this] {
            if (autoplay) Play();
        });
}

void FxFrameAnimation::Paint(ICanvas& canvas) {
    const float w = Width(), h = Height();
    if (!strip) {
        const ThemePalette& theme = GetTheme();
        FillRect(canvas, {0, 0, w, h}, theme.dark ? theme.panel2 : Color::Hex(0xF0F1F3));
        return;
    }
    // Example: an 800 x 100 strip of 8 frames has cells 100 wide; in a 200 x 100 widget s = min(1,
    // 2) = 1, and frame 3 is taken from x 300..400 and drawn at 50..150.
    const float cw = float(strip->Width()) / float(frames);
    const float sh = float(strip->Height());
    const RectF source{float(currentFrame) * cw, 0, float(currentFrame + 1) * cw, sh};
    const float s = std::min(h / sh, w / cw);
    const RectF dest{(w - s * cw) / 2, (h - s * sh) / 2, (w + s * cw) / 2, (h + s * sh) / 2};
    canvas.DrawBitmap(strip.get(), dest, source, duic::Paint{});
}

} // namespace duic
