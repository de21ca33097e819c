#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"

#include <cstdint>

namespace duic {

// Blend modes of Paint::blendMode; any other value draws as source-over.
enum BlendMode : int {
    BlendClear = 0,
    BlendSrc = 1,
    BlendDst = 2,
    BlendSrcOver = 3,
    BlendDstOver = 4,
    BlendSrcIn = 5,
    BlendDstIn = 6,
    BlendSrcOut = 7,
    BlendDstOut = 8,
    BlendSrcATop = 9,
    BlendDstATop = 10,
    BlendXor = 11,
    BlendPlus = 12,
    BlendModulate = 13,
    BlendScreen = 14,
    BlendOverlay = 15,
    BlendDarken = 16,
    BlendLighten = 17,
    BlendMultiply = 18,
};

enum PaintStyle : int { StyleFill = 0, StyleStroke = 1, StyleStrokeAndFill = 2 };
enum StrokeCap : int { CapButt = 0, CapRound = 1, CapSquare = 2 };
enum StrokeJoin : int { JoinMiter = 0, JoinRound = 1, JoinBevel = 2 };
enum Sampling : int { SampleNearest = 0, SampleLinear = 2, SampleCubic = 3 };

// Drawing attributes of one canvas operation.
struct Paint {
    Color color{255, 0, 0, 0};
    int style = StyleFill;
    float strokeWidth = 1.0f;
    int cap = CapButt;
    int join = JoinMiter;
    bool antiAlias = true;
    int blendMode = BlendSrcOver;
    uint8_t opacity = 255; // multiplies the colour's alpha
    int sampling = SampleLinear;
    Ref<Shader> shader;         // replaces the colour
    Ref<MaskFilter> maskFilter; // blur
};

// A fill of one colour, and a stroke, with every other attribute at its default.
inline Paint FillPaint(Color color) {
    Paint p;
    p.color = color;
    return p;
}

inline Paint StrokePaint(Color color, float width, int cap = CapButt) {
    Paint p = FillPaint(color);
    p.style = StyleStroke;
    p.strokeWidth = width;
    p.cap = cap;
    return p;
}

} // namespace duic
