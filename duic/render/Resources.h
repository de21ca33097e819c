#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Types.h"

#include <cstdint>
#include <string>

// Drawing resources. They come from the one render device and are used only with canvases
// of that device.
namespace duic {

// 32-bit premultiplied pixels, bytes blue, green, red, alpha in memory, rows 4 x width
// bytes apart.
class Bitmap : public RefCounted {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual uint8_t* Pixels() = 0;
    // Call after writing into Pixels, before the bitmap is drawn again.
    virtual void MarkPixelsChanged() = 0;
    // A scaled copy; sampling 0 nearest, 1 and 2 linear, 3 bicubic, others nearest.
    virtual Ref<Bitmap> ResizedCopy(int width, int height, int sampling) const = 0;
};

struct FontDesc {
    std::u16string family;
    int32_t size = 0; // canvas units
    bool bold = false;
    bool italic = false;
    // Kept with the font; no drawing operation reads them.
    bool underline = false;
    bool strikeout = false;
};

class Font : public RefCounted {
public:
    // The family as it was asked for, whatever face was resolved.
    virtual const std::u16string& FamilyName() const = 0;
    // The whole description the font was made from (layouts derive sizes from it).
    virtual const FontDesc& Desc() const = 0;
};

class Path : public RefCounted {
public:
    // 1 selects even-odd filling and returns true; anything else selects winding, false.
    virtual bool SetFillType(int type) = 0;
    virtual void Reset() = 0;
    virtual void MoveTo(float x, float y) = 0;
    virtual void LineTo(float x, float y) = 0;
    virtual void QuadTo(float x1, float y1, float x2, float y2) = 0;
    virtual void CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) = 0;
    virtual void ArcTo(const RectF& oval, float startDegrees, float sweepDegrees, bool forceMoveTo) = 0;
    virtual void AddRect(const RectF& rect) = 0;
    virtual void AddRoundRect(const RectF& rect, float rx, float ry) = 0;
    virtual void AddOval(const RectF& oval) = 0;
    virtual void Close() = 0;
    // Bounds of every point, control points included.
    virtual RectF GetBounds() const = 0;
};

// Region operations; any other value acts as union.
enum RegionOp : int {
    RegionReplace = 0,
    RegionUnion = 1,
    RegionIntersect = 2,
    RegionDifference = 3, // this minus the operand
    RegionXor = 4,
};

// An integer region; rectangles are truncated toward zero.
class Region : public RefCounted {
public:
    virtual void SetEmpty() = 0;
    // Both return whether the result is non-empty.
    virtual bool OpRect(const RectF& rect, int op) = 0;
    virtual bool OpRegion(const Region& other, int op) = 0;
    virtual bool Contains(PointF point) const = 0;
    virtual RectF GetBounds() const = 0;
    virtual bool IsEmpty() const = 0;
};

class Shader : public RefCounted {};

class MaskFilter : public RefCounted {};

} // namespace duic
