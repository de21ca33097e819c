#pragma once

#include "duic/render/CairoHandles.h"
#include "duic/render/Canvas.h"
#include "duic/render/Census.h"
#include "duic/render/TextCache.h"
#include "duic/render/TextShaper.h"

#include <memory>
#include <string>
#include <vector>

namespace duic {

class CairoFont;

// One run of text in one font, as Pango's itemization chose it.
struct FontRun {
    std::string family; // of the font Pango picked for the run
    uint32_t start = 0; // first UTF-16 unit
    uint32_t length = 0;
    float width = 0;
    int unknownGlyphs = 0; // characters no installed font covers
};

// The canvas on a persistent ARGB32 image surface. Cairo's sticky context errors are kept
// away: save levels and layers are tracked here, a transform that would make the matrix
// singular is not applied (drawing is skipped until the level is restored), and operators
// that Cairo does not bound to the shape are confined to it.
class CairoCanvas final : public ICanvas, diag::Counted<diag::CensusCanvas> {
public:
    CairoCanvas(CairoSurfacePtr surface, std::shared_ptr<TextShaper> shaper);
    ~CairoCanvas() override;

    int Save() override;
    int SaveLayerAlpha(const RectF* bounds, uint8_t alpha) override;
    void Restore(int depth) override;
    void ClipRect(const RectF& rect, bool difference, bool antiAlias) override;
    void ClipRoundRect(const RectF& rect, float rx, float ry, bool antiAlias) override;
    void ClipPath(const Path* path, bool antiAlias) override;
    void ClipRegion(const Region* region, bool difference) override;
    RectF GetClipBounds() override;
    void Translate(float dx, float dy) override;
    void Scale(float sx, float sy) override;
    void Rotate(float degrees) override;
    void Concat(const Matrix3& matrix) override;
    Matrix3 GetMatrix() override;
    void Clear(Color color) override;
    void DrawRect(const RectF& rect, const Paint& paint) override;
    void DrawRoundRect(const RectF& rect, float rx, float ry, const Paint& paint) override;
    void DrawOval(const RectF& oval, const Paint& paint) override;
    void DrawArc(const RectF& oval, float startDegrees, float sweepDegrees, bool useCenter,
                 const Paint& paint) override;
    void DrawLine(PointF from, PointF to, const Paint& paint) override;
    void DrawPath(const Path* path, const Paint& paint) override;
    void FillGradientRect(const RectF& rect, bool vertical, Color from, Color to, uint8_t alpha) override;
    void DrawBitmap(const Bitmap* bitmap, const RectF& dst, const RectF& src, const Paint& paint) override;
    void DrawBitmapNine(const Bitmap* bitmap, const RectF& dst, const RectF& insets,
                        const Paint& paint) override;
    void DrawText(std::u16string_view text, const RectF& box, const Font* font, const Paint& paint,
                  unsigned flags) override;
    SizeF MeasureText(std::u16string_view text, const Font* font) override;
    void MeasureCaretPositions(std::u16string_view text, const Font* font, std::vector<float>& out) override;
    void DrawCanvas(ICanvas* source, const RectF& dst, uint8_t alpha) override;
    void DrawIcon(IconHandle icon, const RectF& dst) override;
    bool GetPixels(PixelAccess* out) override;

    // Starts over on a fresh context: every save level, clip and transform is dropped.
    void BeginFrame();
    // Paints from now on into the surface, starting over as BeginFrame does; its device offset
    // places it in the canvas' coordinates. The text caches stay. Null lets the pixels go, and
    // nothing may be drawn until a surface comes again.
    void SetSurface(CairoSurfacePtr surface);
    cairo_surface_t* Surface() const { return surface_.get(); }

    // Text internals, public for painters that need them and for tests.
    std::vector<FontRun> BuildFontRuns(std::u16string_view text, const Font* font);
    // Start of the baseline of DrawText's line in the box.
    PointF TextOrigin(std::u16string_view text, const RectF& box, const Font* font, unsigned flags);
    const TextCache& Cache() const { return cache_; }
    // How many times MeasureText missed its cache.
    uint64_t Measurements() const { return measurements_; }

private:
    struct State {
        cairo_matrix_t matrix{1, 0, 0, 1, 0, 0}; // the context's
        bool degenerate = false;
        cairo_matrix_t singular{}; // the total matrix while degenerate
    };
    struct Level {
        enum Kind : uint8_t { Plain, Layer } kind;
        uint8_t alpha;
        State saved;
        size_t clips; // clips_ entries made before the level
    };
    // A clip in force, as it was made: the path in user space under its matrix.
    struct KeptClip {
        CairoPathPtr path;
        cairo_matrix_t matrix;
        cairo_fill_rule_t rule;
        cairo_antialias_t antialias;
    };
    enum class Geometry { Fill, Stroke, FillAndStroke };

    // False while the transform is degenerate. A context that Cairo put into an error state
    // anyway is replaced, so one bad call cannot blank every later frame.
    bool CanDraw();
    void ApplyTransform(const cairo_matrix_t& m);
    void PopLevel();
    // A new context with the levels, clips and matrix of the one it replaces.
    void ResetContext();
    // cairo_clip on the current path, kept for a context that replaces this one.
    void ClipAndKeep();
    cairo_matrix_t TotalMatrix() const;
    void ClipOutside(const std::vector<cairo_rectangle_t>& rects);
    static Geometry GeometryOf(const Paint& paint);

    template <typename AddPath> void DrawGeometry(const Paint& paint, Geometry geometry, AddPath&& addPath);
    template <typename AddPath, typename Fast>
    void DrawGeometry(const Paint& paint, Geometry geometry, AddPath&& addPath, Fast&& fast);
    template <typename AddPath>
    void DrawBlurred(const Paint& paint, Geometry geometry, double sigma, double alpha, AddPath&& addPath);
    void DrawSurface(cairo_surface_t* surface, const RectF& dst, RectF src, cairo_filter_t filter,
                     int blendMode, uint8_t alpha);
    PangoLayout* LayoutFor(const CairoFont& font, std::u16string_view text);

    CairoSurfacePtr surface_;
    CairoContextPtr cr_;
    std::shared_ptr<TextShaper> shaper_;
    std::vector<Level> levels_;
    std::vector<KeptClip> clips_;
    State state_;
    TextCache cache_;
    uint64_t measurements_ = 0;
};

} // namespace duic
