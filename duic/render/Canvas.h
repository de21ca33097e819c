#pragma once

#include "duic/render/Paint.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"

#include <cstdint>
#include <string_view>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace duic {

// Row by row: scale x, skew x, translate x, skew y, scale y, translate y, persp 0, 1, 2.
struct Matrix3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    friend constexpr bool operator==(const Matrix3&, const Matrix3&) = default;
};

struct PixelAccess {
    uint8_t* pixels = nullptr; // first row; premultiplied B, G, R, A bytes
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Placement bits of DrawText. Without them the text starts at the box's left edge and hangs
// from its top edge. Centre beats right; vertical centre beats bottom.
enum TextFlags : unsigned {
    TextLeft = 0x1, // no effect
    TextCenter = 0x2,
    TextRight = 0x4,
    TextVCenter = 0x20,
    TextBottom = 0x40,
};

// A native icon: a pixbuf of the icon theme (not owned by the canvas).
using IconHandle = GdkPixbuf*;

// The one drawing interface of the toolkit. Save depths follow a save count that starts
// at 1; every Save and SaveLayerAlpha is paired with a Restore to the depth it returned.
class ICanvas : public RefCounted {
public:
    // Returns the depth before the call.
    virtual int Save() = 0;
    // A layer composited with alpha / 255 at its Restore; bounds may be null.
    virtual int SaveLayerAlpha(const RectF* bounds, uint8_t alpha) = 0;
    // Below 0: one level; else back to the given depth (1 or less restores everything).
    virtual void Restore(int depth) = 0;

    virtual void ClipRect(const RectF& rect, bool difference, bool antiAlias) = 0;
    virtual void ClipRoundRect(const RectF& rect, float rx, float ry, bool antiAlias) = 0;
    virtual void ClipPath(const Path* path, bool antiAlias) = 0;
    // The region is in device pixels.
    virtual void ClipRegion(const Region* region, bool difference) = 0;
    // The clip in current local coordinates.
    virtual RectF GetClipBounds() = 0;

    virtual void Translate(float dx, float dy) = 0;
    virtual void Scale(float sx, float sy) = 0;
    virtual void Rotate(float degrees) = 0;
    // Pre-multiplies the current matrix.
    virtual void Concat(const Matrix3& matrix) = 0;
    virtual Matrix3 GetMatrix() = 0;

    // Replaces every pixel inside the clip, alpha included.
    virtual void Clear(Color color) = 0;
    virtual void DrawRect(const RectF& rect, const Paint& paint) = 0;
    virtual void DrawRoundRect(const RectF& rect, float rx, float ry, const Paint& paint) = 0;
    virtual void DrawOval(const RectF& oval, const Paint& paint) = 0;
    // Angles from the positive x axis toward the positive y axis.
    virtual void DrawArc(const RectF& oval, float startDegrees, float sweepDegrees, bool useCenter,
                         const Paint& paint) = 0;
    // Always stroked, whatever the paint's style.
    virtual void DrawLine(PointF from, PointF to, const Paint& paint) = 0;
    virtual void DrawPath(const Path* path, const Paint& paint) = 0;
    virtual void FillGradientRect(const RectF& rect, bool vertical, Color from, Color to, uint8_t alpha) = 0;
    // Note the order: destination before source. Never samples outside the source.
    virtual void DrawBitmap(const Bitmap* bitmap, const RectF& dst, const RectF& src, const Paint& paint) = 0;
    // Insets: distances of the stretchable centre from the image's left, top, right, bottom.
    virtual void DrawBitmapNine(const Bitmap* bitmap, const RectF& dst, const RectF& insets,
                                const Paint& paint) = 0;
    // One line placed in the box by TextFlags; no wrapping, clipping or ellipsis.
    virtual void DrawText(std::u16string_view text, const RectF& box, const Font* font, const Paint& paint,
                          unsigned flags) = 0;
    // (advance width, line height).
    virtual SizeF MeasureText(std::u16string_view text, const Font* font) = 0;
    // Caret positions of one line: out[i] is the advance of the first i UTF-16 units, for i
    // from 0 to the length. A backend shapes the line once; this fallback measures prefixes.
    virtual void MeasureCaretPositions(std::u16string_view text, const Font* font, std::vector<float>& out) {
        out.assign(text.size() + 1, 0.0f);
        for (size_t i = 1; i <= text.size(); ++i) out[i] = MeasureText(text.substr(0, i), font).width;
    }
    virtual void DrawCanvas(ICanvas* source, const RectF& dst, uint8_t alpha) = 0;
    // Draws the icon scaled into the destination; null draws nothing.
    virtual void DrawIcon(IconHandle icon, const RectF& dst) = 0;
    virtual bool GetPixels(PixelAccess* out) = 0;
};

} // namespace duic
