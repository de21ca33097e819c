/*
 * Draws an animated dot whose opacity, and optionally an expanding ring, are driven by the shared
 * AnimationScheduler. SetAttribute stores the look. Setting autoplay to true calls Start, which
 * asks the scheduler for one period and, when that period finishes, calls Start again. Each tick
 * writes alpha and phase, which Paint reads together with Geometry to place the dot and ring. The
 * destructor cancels the scheduled callbacks, which hold this.
 */
#include "duic/widgets/FxPulseDot.h"

#include "duic/core/Animation.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/Canvas.h"
#include "duic/render/Paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace duic {

namespace {

float Clamp01(float v) {
    if (!(v > 0)) return 0; // NaN too
    return v < 1 ? v : 1;
}

// The integer part of fraction x 255, held to a byte.
uint8_t AlphaByte(float fraction) {
    // Truncates rather than rounds: 0.4 gives 102.
    return uint8_t(Clamp01(fraction) * 255);
}

} // namespace

FxPulseDot::~FxPulseDot() {
    // The tick and finish lambdas capture this, and cancelling here stops the scheduler calling
    // them after destruction.
    AnimationScheduler::Instance().Cancel(this);
}

bool FxPulseDot::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "color") {
        color = ParseColor(value);
        hasColor = true;
    } else if (attrName == "radius") {
        radius = ParseFloat(value);
    } else if (attrName == "period") {
        const float p = ParseFloat(value);
        // A period of 0 or below falls back to kDefaultPeriodMs.
        period = p > 0 ? p : kDefaultPeriodMs;
    } else if (attrName == "minAlpha") {
        minAlpha = Clamp01(ParseFloat(value));
    } else if (attrName == "ring") {
        ring = ParseBool(value);
    } else if (attrName == "ringScale") {
        ringScale = std::max(ParseFloat(value), 1.0f);
        Invalidate();
    } else if (attrName == "ringWidth") {
        ringWidth = std::max(ParseFloat(value), 0.0f);
        Invalidate();
    } else if (attrName == "ringMaxAlpha") {
        ringMaxAlpha = Clamp01(ParseFloat(value));
        Invalidate();
    } else if (attrName == "autoplay") {
        // A false value leaves autoplay as it was; only true starts the pulse.
        if (ParseBool(value)) {
            autoplay = true;
            Start();
        }
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

void FxPulseDot::Start() {
    if (!autoplay) return;
    // The second callback chains the next period, so the pulse runs for as long as autoplay stays
    // true.
    AnimationScheduler::Instance().Animate(
        this, period,
        [this](float t) {
            // At t = 0 the cosine term is 1 and alpha is 1; at t = 0.5 it is 0 and alpha is
            // minAlpha. With minAlpha 0.3, t = 0.25 gives 0.3 + 0.7 x 0.5 = 0.65.
            alpha = minAlpha + (1 - minAlpha) * (0.5f + 0.5f * std::cos(2 * std::numbers::pi_v<float> * t));
            phase = t;
            Invalidate();
        },
        [this] { Start(); });
}

PulseGeometry FxPulseDot::Geometry() const {
    const float w = Width();
    const float h = Height();
    PulseGeometry g;
    const float half = std::min(w, h) / 2;
    g.dotRadius = radius > 0 ? radius : half - 1;
    g.ringRadius = std::min(half, g.dotRadius * ringScale);
    // Example: a 100 x 20 widget with radius 0 gives half 10, dot 9 and ring min(10, 25.2) = 10.
    // Since 100 > 27, the centre is (10, 10).
    g.centre = {w > 3 * g.dotRadius ? g.ringRadius : w / 2, h / 2};
    return g;
}

void FxPulseDot::Paint(ICanvas& canvas) {
    const Color c = hasColor ? color : GetTheme().accent;
    const PulseGeometry g = Geometry();
    const float cx = g.centre.x, cy = g.centre.y;
    if (ring && autoplay && g.dotRadius < g.ringRadius) {
        // The ring fades as it grows: with the defaults, phase 0 gives AlphaByte(0.4) = 102, and
        // phase 1 gives 0, so nothing is drawn.
        const uint8_t a = AlphaByte((1 - phase) * ringMaxAlpha);
        if (a != 0) {
            const float q = g.dotRadius + (g.ringRadius - g.dotRadius) * phase;
            const RectF oval{cx - q, cy - q, cx + q, cy + q};
            // A ringWidth of 0 draws a filled disc instead of a stroke.
            canvas.DrawOval(oval, ringWidth > 0 ? StrokePaint(c.WithAlpha(a), ringWidth)
                                                : FillPaint(c.WithAlpha(a)));
        }
    }
    const float g0 = g.dotRadius;
    canvas.DrawOval({cx - g0, cy - g0, cx + g0, cy + g0}, FillPaint(c.WithAlpha(AlphaByte(alpha))));
}

} // namespace duic
