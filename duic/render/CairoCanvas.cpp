/*
 * Draws through a Cairo context onto an image surface: save levels and layers, affine transforms,
 * clips, shapes, bitmaps and Pango-shaped text. Beside the context it keeps its own record of
 * every open level (levels_), every clip applied (clips_) and the current matrix (state_).
 * ResetContext uses that record to build a fresh context that matches the old one, and CanDraw
 * does this whenever the old one is in error. A transform that Cairo would reject is never passed
 * on; instead it marks the state degenerate, and nothing draws until that level is restored. Shape
 * drawing goes through DrawGeometry, which picks a plain fill or stroke, a clip-and-paint route, a
 * coverage mask, or a blurred mask. Text layouts and widths are cached per face id and font
 * serial.
 */
#include "duic/render/CairoCanvas.h"

#include "duic/render/Blur.h"
#include "duic/render/CairoBitmap.h"
#include "duic/render/CairoFont.h"
#include "duic/render/CairoPath.h"
#include "duic/render/CairoRegion.h"
#include "duic/render/CairoShader.h"
#include "duic/render/ImageDecoder.h"
#include "duic/render/NinePatch.h"
#include "duic/render/PathGeometry.h"
#include "duic/render/Saturate.h"

#include "platform/Log.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace duic {

namespace {

// Used by Rotate and DrawArc, whose callers give angles in degrees.
constexpr double kDegToRad = std::numbers::pi / 180.0;

// Maps the toolkit's blend code to a Cairo operator. Any code not listed, source-over included,
// falls through to CAIRO_OPERATOR_OVER.
cairo_operator_t OperatorFor(int blendMode) {
    switch (blendMode) {
    case BlendClear:
        return CAIRO_OPERATOR_CLEAR;
    case BlendSrc:
        return CAIRO_OPERATOR_SOURCE;
    case BlendDst:
        return CAIRO_OPERATOR_DEST;
    case BlendDstOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case BlendSrcIn:
        return CAIRO_OPERATOR_IN;
    case BlendDstIn:
        return CAIRO_OPERATOR_DEST_IN;
    case BlendSrcOut:
        return CAIRO_OPERATOR_OUT;
    case BlendDstOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendSrcATop:
        return CAIRO_OPERATOR_ATOP;
    case BlendDstATop:
        return CAIRO_OPERATOR_DEST_ATOP;
    case BlendXor:
        return CAIRO_OPERATOR_XOR;
    case BlendPlus:
        return CAIRO_OPERATOR_ADD;
    case BlendModulate:
        return CAIRO_OPERATOR_MULTIPLY; // the same for opaque pixels
    case BlendScreen:
        return CAIRO_OPERATOR_SCREEN;
    case BlendOverlay:
        return CAIRO_OPERATOR_OVERLAY;
    case BlendDarken:
        return CAIRO_OPERATOR_DARKEN;
    case BlendLighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case BlendMultiply:
        return CAIRO_OPERATOR_MULTIPLY;
    default:
        return CAIRO_OPERATOR_OVER;
    }
}

// Cairo lets these change pixels outside the shape; every mode must stay inside it.
bool IsUnbounded(cairo_operator_t op) {
    // DrawGeometry and DrawSurface check this to choose the route that clips to the shape before
    // painting.
    return op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_IN ||
           op == CAIRO_OPERATOR_DEST_ATOP;
}

// Colour alpha times opacity, in integers as the paint conversion defines it.
int PaintAlpha(const Paint& paint) {
    // Worked example: colour alpha 200 and opacity 128 give 128 * 200 / 255 = 100 after integer
    // division. Opacity 255 is skipped so the colour's alpha passes through exactly.
    int a = paint.color.a;
    if (paint.opacity != 255) a = paint.opacity * a / 255;
    return a;
}

void SetSourceColor(cairo_t* cr, Color c, int alpha) {
    // Channels are scaled from 0..255 to 0..1. Alpha is a separate argument so callers can pass
    // PaintAlpha rather than the colour's own alpha.
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha / 255.0);
}

// A non-finite or non-invertible matrix puts a Cairo context into error. The 1 / det test also
// rejects a determinant so tiny that its inverse overflows; for example, det 1e-320 gives an
// infinite 1 / det.
bool IsUsableMatrix(const cairo_matrix_t& m) {
    const double v[] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    for (double d : v) {
        if (!std::isfinite(d)) return false;
    }
    const double det = m.xx * m.yy - m.yx * m.xy;
    return det != 0 && std::isfinite(det) && std::isfinite(1 / det);
}

// The negated test also sends NaN widths to the hairline branch, along with zero and negative
// widths.
void SetStroke(cairo_t* cr, const Paint& paint) {
    double width = paint.strokeWidth;
    if (!(width > 0) || !std::isfinite(width)) {
        // A hairline: one device pixel whatever the transform.
        double ux = 1, uy = 0;
        // Maps one device pixel along x back into user units. For example, under a uniform scale
        // of 2 the width becomes 0.5.
        cairo_device_to_user_distance(cr, &ux, &uy);
        width = std::hypot(ux, uy);
    }
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, paint.cap == CapRound    ? CAIRO_LINE_CAP_ROUND
                           : paint.cap == CapSquare ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, paint.join == JoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : paint.join == JoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4); // the toolkit's miter limit; Cairo's default is 10
}

// Starts at the rightmost point (angle 0) so the cubic pieces of the full turn join the first
// point. The midpoint is summed in double.
void AddOvalPath(cairo_t* cr, const RectF& oval) {
    cairo_move_to(cr, oval.right, (double(oval.top) + oval.bottom) / 2);
    ForEachArcCubic(oval, 0, 2 * std::numbers::pi,
                    [cr](double a, double b, double c, double d, double e, double f) {
                        cairo_curve_to(cr, a, b, c, d, e, f);
                    });
    cairo_close_path(cr);
}

// The radii go through ClampRoundRectRadii first. If either radius is then zero or below, a plain
// rectangle is drawn.
void AddRoundRectPath(cairo_t* cr, const RectF& r, float rx, float ry) {
    ClampRoundRectRadii(r, rx, ry);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        return;
    }
    // Sorts the edges so a rectangle given with left > right or top > bottom still gives correct
    // corners.
    const RectF rect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                     std::max(r.top, r.bottom)};
    auto curve = [cr](double a, double b, double c, double d, double e, double f) {
        cairo_curve_to(cr, a, b, c, d, e, f);
    };
    constexpr double kHalfPi = std::numbers::pi / 2;
    cairo_move_to(cr, rect.left + rx, rect.top);
    cairo_line_to(cr, rect.right - rx, rect.top);
    // Each corner is a quarter of an ellipse 2rx by 2ry sitting in that corner. The start angles
    // are -90, 0, 90 and 180 degrees, each with a +90 sweep, so the outline runs in one direction
    // and meets the straight edges.
    ForEachArcCubic({rect.right - 2 * rx, rect.top, rect.right, rect.top + 2 * ry}, -kHalfPi, kHalfPi, curve);
    cairo_line_to(cr, rect.right, rect.bottom - ry);
    ForEachArcCubic({rect.right - 2 * rx, rect.bottom - 2 * ry, rect.right, rect.bottom}, 0, kHalfPi, curve);
    cairo_line_to(cr, rect.left + rx, rect.bottom);
    ForEachArcCubic({rect.left, rect.bottom - 2 * ry, rect.left + 2 * rx, rect.bottom}, kHalfPi, kHalfPi,
                    curve);
    cairo_line_to(cr, rect.left, rect.top + ry);
    ForEachArcCubic({rect.left, rect.top, rect.left + 2 * rx, rect.top + 2 * ry}, std::numbers::pi, kHalfPi,
                    curve);
    cairo_close_path(cr);
}

// Uses the logical width in Pango units, divided by PANGO_SCALE to get pixels.
float LineWidth(PangoLayoutLine* line) {
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    return float(logical.width) / PANGO_SCALE;
}

// Every Font handed to this canvas is treated as a CairoFont.
const CairoFont* AsFont(const Font* font) {
    return static_cast<const CairoFont*>(font);
}

} // namespace

// Builds the first context at once. With no levels and no clips yet, ResetContext only sets the
// default matrix.
CairoCanvas::CairoCanvas(CairoSurfacePtr surface, std::shared_ptr<TextShaper> shaper)
    : surface_(std::move(surface)), shaper_(std::move(shaper)) {
    ResetContext();
}

// Empties the layout cache and releases the context while the surface is still held.
CairoCanvas::~CairoCanvas() {
    cache_.Clear();
    cr_.reset();
}

// Replaces the context and replays the recorded state into it. Worked example: with three kept
// clips and levels [Plain opened at 1 clip, Layer opened at 2 clips], the order is clip 0, save,
// clip 1, save plus push group, clip 2, and then the current matrix.
void CairoCanvas::ResetContext() {
    cr_.reset(cairo_create(surface_.get()));
    cairo_t* cr = cr_.get();
    // Every level is opened again with the clips and matrix it was opened with, so what is
    // drawn after a failed call lands where it belongs. What a layer held is lost with the
    // old context; the layer's group starts again empty.
    size_t applied = 0;
    // Applies the kept clips from the next one not yet applied up to end. Each clip is applied
    // under its own recorded matrix, fill rule and antialias, because its path was copied in those
    // user coordinates.
    const auto clipUpTo = [&](size_t end) {
        for (; applied < end; ++applied) {
            const KeptClip& c = clips_[applied];
            cairo_set_matrix(cr, &c.matrix);
            cairo_new_path(cr);
            cairo_append_path(cr, c.path.get());
            cairo_set_fill_rule(cr, c.rule);
            cairo_set_antialias(cr, c.antialias);
            cairo_clip(cr);
        }
    };
    for (const Level& level : levels_) {
        clipUpTo(level.clips);
        // The level's saved matrix is set before cairo_save, so the later cairo_restore brings it
        // back.
        cairo_set_matrix(cr, &level.saved.matrix);
        cairo_save(cr);
        if (level.kind == Level::Layer) cairo_push_group(cr);
    }
    clipUpTo(clips_.size());
    cairo_set_matrix(cr, &state_.matrix);
    // Winding is the fill rule the drawing code assumes unless it sets another.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// cairo_clip consumes the path, so the path is copied first, together with the matrix it is in,
// for ResetContext to replay.
void CairoCanvas::ClipAndKeep() {
    cairo_t* cr = cr_.get();
    KeptClip kept{CairoPathPtr(cairo_copy_path(cr)), {}, cairo_get_fill_rule(cr), cairo_get_antialias(cr)};
    cairo_get_matrix(cr, &kept.matrix);
    cairo_clip(cr);
    // A clip that broke the context is not made again on the next one.
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS && kept.path->status == CAIRO_STATUS_SUCCESS)
        clips_.push_back(std::move(kept));
}

// Returns false in a degenerate state or when there is no context (after SetSurface with null). A
// context in error is rebuilt, and the caller goes on drawing into the new one.
bool CairoCanvas::CanDraw() {
    if (state_.degenerate || !cr_) return false;
    if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) {
        platform::DebugLog(std::string("canvas: replacing a context in error: ") +
                           cairo_status_to_string(cairo_status(cr_.get())));
        ResetContext();
    }
    return true;
}

// Drops every level, clip and transform left from the previous frame, so each frame starts from
// one fresh context.
void CairoCanvas::BeginFrame() {
    levels_.clear();
    clips_.clear();
    state_ = {};
    ResetContext();
}

// The old context is released before the surface it draws on is replaced. With a null surface, cr_
// stays empty and CanDraw refuses to draw.
void CairoCanvas::SetSurface(CairoSurfacePtr surface) {
    cr_.reset();
    surface_ = std::move(surface);
    levels_.clear();
    clips_.clear();
    state_ = {};
    if (surface_) ResetContext();
}

// ---- save levels ----

int CairoCanvas::Save() {
    // Returns the depth before saving, counting the base as 1. Restore with that value pops back
    // to it: after the first Save there is one level, 1 + 1 > 1, so exactly that level is popped.
    const int depth = int(levels_.size()) + 1;
    cairo_save(cr_.get());
    // The level keeps a copy of state_ and the clip count, which PopLevel uses to roll back both.
    levels_.push_back({Level::Plain, 255, state_, clips_.size()});
    return depth;
}

// The bounds clip is made after the level records its clip count, so PopLevel drops it with the
// level. In a degenerate state no clip is made, but the group is still pushed so that PopLevel has
// one to pop.
int CairoCanvas::SaveLayerAlpha(const RectF* bounds, uint8_t alpha) {
    const int depth = int(levels_.size()) + 1;
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    levels_.push_back({Level::Layer, alpha, state_, clips_.size()});
    if (bounds && !state_.degenerate) {
        cairo_new_path(cr);
        cairo_rectangle(cr, bounds->left, bounds->top, bounds->Width(), bounds->Height());
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        ClipAndKeep();
    }
    cairo_push_group(cr);
    return depth;
}

void CairoCanvas::PopLevel() {
    // Copied, because pop_back destroys the element.
    const Level level = levels_.back();
    levels_.pop_back();
    // Rolls the shadow matrix and the clip list back to how they were when this level opened.
    state_ = level.saved;
    clips_.resize(level.clips);
    cairo_t* cr = cr_.get();
    switch (level.kind) {
    case Level::Plain:
        cairo_restore(cr);
        break;
    case Level::Layer:
        // A group is closed with pop_group; cairo_restore on it would break the context.
        cairo_pop_group_to_source(cr);
        // The group is composited onto the outer target with the layer's alpha. With alpha 0, or
        // in a degenerate state, the group is dropped unpainted. The cairo_restore then undoes the
        // save made when the layer opened.
        if (!state_.degenerate && level.alpha != 0) {
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            cairo_paint_with_alpha(cr, level.alpha / 255.0);
        }
        cairo_restore(cr);
        break;
    }
}

// A negative depth pops one level; a depth of 0 or 1 pops them all. Example with three levels
// (count 4): Restore(-1) targets 3 and pops one; Restore(2) pops two.
void CairoCanvas::Restore(int depth) {
    const int count = int(levels_.size()) + 1;
    const int target = depth < 0 ? count - 1 : std::max(depth, 1);
    while (int(levels_.size()) + 1 > target && !levels_.empty()) PopLevel();
    // Only once every level is gone can a context in error be rebuilt without replaying any
    // levels.
    if (levels_.empty() && cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) ResetContext();
}

// ---- transforms ----

cairo_matrix_t CairoCanvas::TotalMatrix() const {
    // In a degenerate state Cairo's matrix stays frozen, and the product of the later transforms
    // is held in singular instead.
    return state_.degenerate ? state_.singular : state_.matrix;
}

void CairoCanvas::ApplyTransform(const cairo_matrix_t& m) {
    const cairo_matrix_t current = TotalMatrix();
    cairo_matrix_t result;
    // The product applies m first and the current matrix after, which is what cairo_transform
    // does. That keeps state_.matrix equal to Cairo's matrix.
    cairo_matrix_multiply(&result, &m, &current);
    if (!state_.degenerate && IsUsableMatrix(m) && IsUsableMatrix(result)) {
        cairo_transform(cr_.get(), &m);
        state_.matrix = result; // the product Cairo forms
        return;
    }
    // Cairo would put the context into a permanent error state; keep the matrix here and
    // draw nothing until this level is restored.
    state_.degenerate = true;
    // Later transforms keep composing into singular, so GetMatrix still reports them. Restore
    // brings back the saved state, which clears the flag.
    state_.singular = result;
}

void CairoCanvas::Translate(float dx, float dy) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, dx, dy);
    ApplyTransform(m);
}

void CairoCanvas::Scale(float sx, float sy) {
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, sx, sy);
    ApplyTransform(m);
}

void CairoCanvas::Rotate(float degrees) {
    cairo_matrix_t m;
    cairo_matrix_init_rotate(&m, degrees * kDegToRad);
    ApplyTransform(m);
}

void CairoCanvas::Concat(const Matrix3& x) {
    // The perspective row has no Cairo equivalent.
    cairo_matrix_t m;
    // Matrix3 is read row-major: m[0] m[1] m[2] are xx xy x0 and m[3] m[4] m[5] are yx yy y0.
    // cairo_matrix_init takes the order xx, yx, xy, yy, x0, y0.
    cairo_matrix_init(&m, x.m[0], x.m[3], x.m[1], x.m[4], x.m[2], x.m[5]);
    ApplyTransform(m);
}

Matrix3 CairoCanvas::GetMatrix() {
    const cairo_matrix_t m = TotalMatrix();
    // Written back row-major, with the perspective row fixed at 0 0 1.
    return Matrix3{{float(m.xx), float(m.xy), float(m.x0), float(m.yx), float(m.yy), float(m.y0), 0, 0, 1}};
}

// ---- clips ----

void CairoCanvas::ClipRect(const RectF& rect, bool difference, bool antiAlias) {
    // The antialias set here also applies to the difference route, because ClipAndKeep records it.
    if (!CanDraw()) return;
    cairo_t* cr = cr_.get();
    cairo_set_antialias(cr, antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (!difference) {
        cairo_new_path(cr);
        cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
        ClipAndKeep();
        return;
    }
    // Cutting out an empty rectangle removes nothing, so the clip is left as it is.
    if (rect.Width() == 0 || rect.Height() == 0) return;
    ClipOutside({{rect.left, rect.top, rect.Width(), rect.Height()}});
}

// Cairo has no difference clip: clip to (a rectangle around the clip and the shapes) with
// the shapes cut out by the even-odd rule.
void CairoCanvas::ClipOutside(const std::vector<cairo_rectangle_t>& rects) {
    // Worked example: clip extents 0,0 to 100,100 and a cut rectangle 20,20 10x10 give an outer
    // rectangle -1,-1 102x102 plus the inner one. Even-odd keeps the frame between them. The
    // 1-unit outset keeps the outer edge from trimming the existing clip.
    cairo_t* cr = cr_.get();
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    for (const auto& r : rects) {
        x1 = std::min({x1, r.x, r.x + r.width});
        y1 = std::min({y1, r.y, r.y + r.height});
        x2 = std::max({x2, r.x, r.x + r.width});
        y2 = std::max({y2, r.y, r.y + r.height});
    }
    cairo_new_path(cr);
    cairo_rectangle(cr, x1 - 1, y1 - 1, x2 - x1 + 2, y2 - y1 + 2);
    for (const auto& r : rects) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    ClipAndKeep();
    // Reset after ClipAndKeep has recorded even-odd with this clip, so later fills are not
    // affected.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void CairoCanvas::ClipRoundRect(const RectF& rect, float rx, float ry, bool antiAlias) {
    if (!CanDraw()) return;
    cairo_t* cr = cr_.get();
    cairo_new_path(cr);
    AddRoundRectPath(cr, rect, rx, ry);
    cairo_set_antialias(cr, antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    ClipAndKeep();
}

void CairoCanvas::ClipPath(const Path* path, bool antiAlias) {
    if (!CanDraw() || !path) return;
    const auto* p = static_cast<const CairoPath*>(path);
    cairo_t* cr = cr_.get();
    cairo_new_path(cr);
    p->Replay(cr);
    cairo_set_fill_rule(cr, p->FillRule());
    cairo_set_antialias(cr, antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    ClipAndKeep();
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void CairoCanvas::ClipRegion(const Region* region, bool difference) {
    if (!CanDraw() || !region) return;
    // Region rectangles are in device pixels, so the path is built under the identity matrix. The
    // kept clip records that identity, and the matrix is put back afterwards.
    const cairo_region_t* rgn = static_cast<const CairoRegion*>(region)->Get();
    cairo_t* cr = cr_.get();
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_identity_matrix(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const int n = cairo_region_num_rectangles(rgn);
    if (!difference) {
        cairo_new_path(cr);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(rgn, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        // With an empty region, the empty path clips everything away. With difference, an empty
        // region changes nothing.
        ClipAndKeep();
    } else if (n > 0) {
        // Region rectangles never overlap, so the even-odd cut-out removes each once.
        std::vector<cairo_rectangle_t> rects(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(rgn, i, &r);
            rects[size_t(i)] = {double(r.x), double(r.y), double(r.width), double(r.height)};
        }
        ClipOutside(rects);
    }
    cairo_set_matrix(cr, &saved);
}

RectF CairoCanvas::GetClipBounds() {
    // The extents are read in device space. The four corners are mapped back to user space and
    // bounded, so under a rotation the result is the box around the rotated clip. Example: device
    // clip 10..20 under scale 2 is outset to 9..21 and becomes 4.5..10.5. An empty clip gives an
    // empty rectangle.
    if (!CanDraw()) return {};
    cairo_t* cr = cr_.get();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_set_matrix(cr, &m);
    if (x2 <= x1 || y2 <= y1) return {};
    // Outset by a device pixel for anti-aliased edges, then back into local coordinates.
    x1 -= 1, y1 -= 1, x2 += 1, y2 += 1;
    const double xs[] = {x1, x2, x2, x1}, ys[] = {y1, y1, y2, y2};
    RectF out{};
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_device_to_user(cr, &x, &y);
        if (i == 0) out = {float(x), float(y), float(x), float(y)};
        out.left = std::min(out.left, float(x));
        out.top = std::min(out.top, float(y));
        out.right = std::max(out.right, float(x));
        out.bottom = std::max(out.bottom, float(y));
    }
    return out;
}

// ---- drawing ----

void CairoCanvas::Clear(Color color) {
    // SOURCE replaces the pixels inside the clip, alpha included. Save and restore keep the
    // operator and source from leaking into later draws.
    if (!CanDraw()) return;
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(cr, color, color.a);
    cairo_paint(cr);
    cairo_restore(cr);
}

CairoCanvas::Geometry CairoCanvas::GeometryOf(const Paint& paint) {
    // Styles other than stroke and stroke-and-fill draw as fill.
    if (paint.style == StyleStroke) return Geometry::Stroke;
    if (paint.style == StyleStrokeAndFill) return Geometry::FillAndStroke;
    return Geometry::Fill;
}

// Passing nullptr selects, at compile time, the generic fill or stroke in the fast route.
template <typename AddPath>
void CairoCanvas::DrawGeometry(const Paint& paint, Geometry geometry, AddPath&& addPath) {
    DrawGeometry(paint, geometry, addPath, nullptr);
}

template <typename AddPath, typename Fast>
void CairoCanvas::DrawGeometry(const Paint& paint, Geometry geometry, AddPath&& addPath, Fast&& fast) {
    if (!CanDraw()) return;
    cairo_t* cr = cr_.get();
    const int alpha = PaintAlpha(paint);
    const cairo_operator_t op = OperatorFor(paint.blendMode);
    const auto* shader = static_cast<const CairoShader*>(paint.shader.get());
    // Only transparent source-over is skipped. Other operators, such as CLEAR or SOURCE, still
    // change pixels with zero alpha.
    if (!shader && alpha == 0 && op == CAIRO_OPERATOR_OVER) return;

    // A shader is modulated by the paint's alpha; a colour carries it.
    double modulate = 1.0;
    if (shader) {
        cairo_set_source(cr, shader->Pattern());
        // A shader keeps its own colours; its alpha is applied later through paint_with_alpha or
        // the mask.
        modulate = alpha / 255.0;
    } else {
        SetSourceColor(cr, paint.color, alpha);
    }
    cairo_set_operator(cr, op);
    cairo_set_antialias(cr, paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (geometry != Geometry::Fill) SetStroke(cr, paint);

    // The blur route uses the source, operator and stroke settings already set above, then
    // returns.
    if (paint.maskFilter) {
        const double sigma = static_cast<const CairoMaskFilter*>(paint.maskFilter.get())->Sigma();
        DrawBlurred(paint, geometry, sigma, modulate, addPath);
        return;
    }

    const bool unbounded = IsUnbounded(op);
    // The fast route is taken only for a bounded operator, full alpha and a single geometry. There
    // a plain fill or stroke, or the caller's fast drawer, gives the same pixels.
    if (!unbounded && modulate == 1.0 && geometry != Geometry::FillAndStroke) {
        if constexpr (!std::is_same_v<std::decay_t<Fast>, std::nullptr_t>) {
            fast(cr);
        } else {
            cairo_new_path(cr);
            addPath(cr);
            if (geometry == Geometry::Fill) {
                cairo_fill(cr);
            } else {
                cairo_stroke(cr);
            }
        }
        return;
    }

    // The save undoes the clip and stroke extents clip below.
    cairo_save(cr);
    if (geometry == Geometry::Fill) {
        // The shape as the clip bounds every operator and lets the paint's alpha apply.
        cairo_new_path(cr);
        addPath(cr);
        cairo_clip(cr);
        // The alpha multiplier is applied here.
        cairo_paint_with_alpha(cr, modulate);
    } else {
        cairo_new_path(cr);
        addPath(cr);
        if (unbounded) {
            // A stroke cannot become a clip; its extents bound the operator instead.
            double x1, y1, x2, y2;
            cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
            cairo_new_path(cr);
            cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
            cairo_clip(cr);
        }
        // Coverage of the stroke (and fill) as one mask, so overlaps are covered once.
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 0, 0, 0, modulate);
        cairo_new_path(cr);
        addPath(cr);
        if (geometry == Geometry::FillAndStroke) cairo_fill_preserve(cr);
        cairo_stroke(cr);
        // cairo_pop_group restores the state saved by the push, so cairo_mask paints the source
        // with the caller's operator. The alpha multiplier is already baked into the mask.
        CairoPatternPtr mask(cairo_pop_group(cr));
        cairo_mask(cr, mask.get());
    }
    cairo_restore(cr);
}

template <typename AddPath>
void CairoCanvas::DrawBlurred(const Paint& paint, Geometry geometry, double sigma, double alpha,
                              AddPath&& addPath) {
    // Worked example for the device sigma: under a scale of 2 on both axes |det| is 4, so sigma 3
    // becomes 6. The box is spread by BlurRadius of that plus one pixel.
    cairo_t* cr = cr_.get();
    cairo_new_path(cr);
    addPath(cr);
    double x1, y1, x2, y2;
    if (geometry == Geometry::Fill) {
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    } else {
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    }
    cairo_new_path(cr);
    // A shape with no area draws nothing.
    if (x2 <= x1 || y2 <= y1) return;
    // The shape's device bounds, spread by the blur and cut to the clip.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const double sigmaDev = sigma * std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
    const int spread = BlurRadius(sigmaDev) + 1;
    // The bounds start inverted so the first mapped corner sets them.
    double dx1 = 1e300, dy1 = 1e300, dx2 = -1e300, dy2 = -1e300;
    const double xs[] = {x1, x2, x2, x1}, ys[] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        dx1 = std::min(dx1, x), dy1 = std::min(dy1, y), dx2 = std::max(dx2, x), dy2 = std::max(dy2, y);
    }
    // The clip extents are read in device space, to match the mapped corners.
    cairo_identity_matrix(cr);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    cairo_set_matrix(cr, &ctm);
    // Example: shape device bounds 10..50, spread 8 and clip 0..100 give the box 2..58.
    const int ix1 = TruncateToInt(std::floor(std::max(dx1 - spread, cx1)));
    const int iy1 = TruncateToInt(std::floor(std::max(dy1 - spread, cy1)));
    const int ix2 = TruncateToInt(std::ceil(std::min(dx2 + spread, cx2)));
    const int iy2 = TruncateToInt(std::ceil(std::min(dy2 + spread, cy2)));
    if (ix2 <= ix1 || iy2 <= iy1) return;

    // The A8 mask covers only that box. If its allocation fails, the draw is skipped.
    CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, ix2 - ix1, iy2 - iy1));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
    {
        // The mask context applies the canvas transform shifted by the box origin, so the shape
        // lands on the same device pixels. The context is scoped so it is released before the
        // flush.
        CairoContextPtr m(cairo_create(mask.get()));
        cairo_translate(m.get(), -ix1, -iy1);
        cairo_transform(m.get(), &ctm);
        cairo_set_antialias(m.get(), paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgba(m.get(), 0, 0, 0, alpha);
        if (geometry != Geometry::Fill) SetStroke(m.get(), paint);
        addPath(m.get());
        if (geometry == Geometry::FillAndStroke) cairo_fill_preserve(m.get());
        if (geometry == Geometry::Fill) {
            cairo_fill(m.get());
        } else {
            cairo_stroke(m.get());
        }
    }
    // Flush before touching the raw data, and mark dirty after, so Cairo sees the blurred bytes.
    cairo_surface_flush(mask.get());
    BlurAlpha8(cairo_image_surface_get_data(mask.get()), ix2 - ix1, iy2 - iy1,
               cairo_image_surface_get_stride(mask.get()), sigmaDev);
    cairo_surface_mark_dirty(mask.get());

    // The mask is painted at its device origin with the source and operator set by DrawGeometry.
    // The box clip stops unbounded operators from changing pixels outside it.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, ix1, iy1, ix2 - ix1, iy2 - iy1);
    cairo_clip(cr);
    cairo_mask_surface(cr, mask.get(), ix1, iy1);
    cairo_restore(cr);
}

void CairoCanvas::DrawRect(const RectF& r, const Paint& paint) {
    const Geometry g = GeometryOf(paint);
    DrawGeometry(paint, g, [&](cairo_t* cr) { cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height()); });
}

void CairoCanvas::DrawRoundRect(const RectF& r, float rx, float ry, const Paint& paint) {
    const Geometry g = GeometryOf(paint);
    DrawGeometry(paint, g, [&](cairo_t* cr) { AddRoundRectPath(cr, r, rx, ry); });
}

void CairoCanvas::DrawOval(const RectF& oval, const Paint& paint) {
    const Geometry g = GeometryOf(paint);
    DrawGeometry(paint, g, [&](cairo_t* cr) { AddOvalPath(cr, oval); });
}

void CairoCanvas::DrawArc(const RectF& oval, float startDegrees, float sweepDegrees, bool useCenter,
                          const Paint& paint) {
    // An empty oval, or a zero or non-finite sweep, draws nothing. A sweep of 360 degrees or more
    // draws the whole oval.
    if (oval.Width() <= 0 || oval.Height() <= 0 || sweepDegrees == 0 || !std::isfinite(sweepDegrees)) return;
    const Geometry g = GeometryOf(paint);
    if (std::fabs(sweepDegrees) >= 360) {
        DrawGeometry(paint, g, [&](cairo_t* cr) { AddOvalPath(cr, oval); });
        return;
    }
    const double start = startDegrees * kDegToRad, sweep = sweepDegrees * kDegToRad;
    // Angle 0 is the rightmost point, and positive angles go toward +y. A wedge (useCenter) starts
    // at the centre and closes back to it.
    DrawGeometry(paint, g, [&](cairo_t* cr) {
        const double cx = (double(oval.left) + oval.right) / 2, cy = (double(oval.top) + oval.bottom) / 2;
        const double sx = cx + oval.Width() / 2.0 * std::cos(start),
                     sy = cy + oval.Height() / 2.0 * std::sin(start);
        if (useCenter) {
            cairo_move_to(cr, cx, cy);
            cairo_line_to(cr, sx, sy);
        } else {
            cairo_move_to(cr, sx, sy);
        }
        ForEachArcCubic(oval, start, sweep, [cr](double a, double b, double c, double d, double e, double f) {
            cairo_curve_to(cr, a, b, c, d, e, f);
        });
        if (useCenter) cairo_close_path(cr);
    });
}

void CairoCanvas::DrawLine(PointF from, PointF to, const Paint& paint) {
    // Lines are stroked whatever the style.
    DrawGeometry(paint, Geometry::Stroke, [&](cairo_t* cr) {
        cairo_move_to(cr, from.x, from.y);
        cairo_line_to(cr, to.x, to.y);
    });
}

// The path's own fill rule is set after its replay, which overrides the winding rule DrawGeometry
// set before calling addPath.
void CairoCanvas::DrawPath(const Path* path, const Paint& paint) {
    if (!path) return;
    const auto* p = static_cast<const CairoPath*>(path);
    if (p->IsEmpty()) return;
    const Geometry g = GeometryOf(paint);
    DrawGeometry(paint, g, [&](cairo_t* cr) {
        p->Replay(cr);
        cairo_set_fill_rule(cr, p->FillRule());
    });
}

// The gradient runs top to bottom when vertical and left to right otherwise. PAD holds the end
// colours past the ends. With alpha below 255, the rectangle becomes a clip and the gradient is
// painted with that alpha.
void CairoCanvas::FillGradientRect(const RectF& r, bool vertical, Color from, Color to, uint8_t alpha) {
    if (!CanDraw() || !std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) ||
        !std::isfinite(r.bottom))
        return;
    CairoPatternPtr pattern(vertical ? cairo_pattern_create_linear(r.left, r.top, r.left, r.bottom)
                                     : cairo_pattern_create_linear(r.left, r.top, r.right, r.top));
    cairo_pattern_add_color_stop_rgba(pattern.get(), 0, from.r / 255.0, from.g / 255.0, from.b / 255.0,
                                      from.a / 255.0);
    cairo_pattern_add_color_stop_rgba(pattern.get(), 1, to.r / 255.0, to.g / 255.0, to.b / 255.0,
                                      to.a / 255.0);
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_set_source(cr, pattern.get());
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    if (alpha == 255) {
        cairo_fill(cr);
    } else {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha / 255.0);
    }
    cairo_restore(cr);
}

// Draws the source rectangle of the surface into the destination, never sampling outside
// the source rectangle.
void CairoCanvas::DrawSurface(cairo_surface_t* surface, const RectF& dst, RectF src, cairo_filter_t filter,
                              int blendMode, uint8_t alpha) {
    // Worked example of trimming: src -10..90 (width 100) into dst 0..200 gives sx = 2. The left
    // overhang of 10 source pixels moves d.left to 20, and src.left becomes 0.
    if (!CanDraw() || alpha == 0) return;
    if (!(dst.Width() > 0) || !(dst.Height() > 0) || !(src.Width() > 0) || !(src.Height() > 0)) return;
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // A source reaching past the image is cut to it, the destination in proportion.
    const double sx = dst.Width() / double(src.Width()), sy = dst.Height() / double(src.Height());
    RectF d = dst;
    if (src.left < 0) d.left -= float(src.left * sx), src.left = 0;
    if (src.top < 0) d.top -= float(src.top * sy), src.top = 0;
    if (src.right > float(w)) d.right -= float((src.right - w) * sx), src.right = float(w);
    if (src.bottom > float(h)) d.bottom -= float((src.bottom - h) * sy), src.bottom = float(h);
    if (!(d.Width() > 0) || !(d.Height() > 0) || !(src.Width() > 0) || !(src.Height() > 0)) return;

    // An integer sub-surface covers the source rectangle, so PAD repeats its edge pixels rather
    // than filtering in pixels outside it. The fractional part stays in the pattern matrix.
    const int ix = int(std::floor(src.left)), iy = int(std::floor(src.top));
    const int iw = int(std::ceil(src.right)) - ix, ih = int(std::ceil(src.bottom)) - iy;
    CairoSurfacePtr sub;
    cairo_surface_t* source = surface;
    if (ix != 0 || iy != 0 || iw != w || ih != h) {
        sub.reset(cairo_surface_create_for_rectangle(surface, ix, iy, iw, ih));
        source = sub.get();
    }
    CairoPatternPtr pattern(cairo_pattern_create_for_surface(source));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern.get(), filter);
    cairo_matrix_t m;
    // The pattern matrix maps destination user space to sub-surface pixels: u = px * x + (src.left
    // - ix) - d.left * px. Example: d.left 20, px 0.5 and src.left 0 send x = 20 to u = 0.
    const double px = src.Width() / double(d.Width()), py = src.Height() / double(d.Height());
    cairo_matrix_init(&m, px, 0, 0, py, (src.left - ix) - d.left * px, (src.top - iy) - d.top * py);
    if (!IsUsableMatrix(m)) return; // a pattern with it would break the context
    cairo_pattern_set_matrix(pattern.get(), &m);

    cairo_t* cr = cr_.get();
    const cairo_operator_t op = OperatorFor(blendMode);
    cairo_set_source(cr, pattern.get());
    cairo_set_operator(cr, op);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_new_path(cr);
    cairo_rectangle(cr, d.left, d.top, d.Width(), d.Height());
    // Full alpha with a bounded operator is a plain fill. Otherwise the rectangle becomes a clip,
    // so the alpha applies and the operator stays inside it.
    if (alpha == 255 && !IsUnbounded(op)) {
        cairo_fill(cr);
        return;
    }
    cairo_save(cr);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha / 255.0);
    cairo_restore(cr);
}

void CairoCanvas::DrawBitmap(const Bitmap* bitmap, const RectF& dst, const RectF& src, const Paint& paint) {
    if (!bitmap) return;
    const auto* b = static_cast<const CairoBitmap*>(bitmap);
    // The paint's sampling code picks the filter, and PaintAlpha, in 0..255, becomes the draw
    // alpha.
    DrawSurface(b->Surface(), dst, src, FilterForSampling(paint.sampling), paint.blendMode,
                uint8_t(PaintAlpha(paint)));
}

void CairoCanvas::DrawBitmapNine(const Bitmap* bitmap, const RectF& dst, const RectF& insets,
                                 const Paint& paint) {
    if (!bitmap || !CanDraw()) return;
    const auto* b = static_cast<const CairoBitmap*>(bitmap);
    const uint8_t alpha = uint8_t(PaintAlpha(paint));
    const int w = b->Width(), h = b->Height();
    // Piece edges land on device pixels, so neighbouring pieces leave no seams.
    const cairo_matrix_t m = TotalMatrix();
    // Snapping is done only for axis-aligned matrices, with no skew or rotation.
    const bool snap = m.xy == 0 && m.yx == 0;
    // Maps to device x, rounds, and maps back. Example: xx = 2, x0 = 0.3, x = 10.2 gives 20.7,
    // which rounds to 21 and maps back to 10.35.
    auto snapX = [&](float x) { return snap ? float((std::round(x * m.xx + m.x0) - m.x0) / m.xx) : x; };
    auto snapY = [&](float y) { return snap ? float((std::round(y * m.yy + m.y0) - m.y0) / m.yy) : y; };
    const RectF target{snapX(dst.left), snapY(dst.top), snapX(dst.right), snapY(dst.bottom)};
    // Every piece's edges are snapped with the same functions, so an edge shared by two pieces
    // lands on one device pixel.
    for (const NinePiece& piece : NinePatchPieces(w, h, target, insets)) {
        const RectF d{snapX(piece.dst.left), snapY(piece.dst.top), snapX(piece.dst.right),
                      snapY(piece.dst.bottom)};
        DrawSurface(b->Surface(), d, piece.src, CAIRO_FILTER_BILINEAR, paint.blendMode, alpha);
    }
}

void CairoCanvas::DrawCanvas(ICanvas* source, const RectF& dst, uint8_t alpha) {
    PixelAccess px;
    // GetPixels flushes the source and gives its size. The source is then treated as a
    // CairoCanvas.
    if (!source || !CanDraw() || alpha == 0 || !source->GetPixels(&px)) return;
    auto* src = static_cast<CairoCanvas*>(source);
    CairoSurfacePtr copy;
    cairo_surface_t* surface = src->Surface();
    if (src == this) {
        // Reading and writing the same pixels: draw from a snapshot.
        copy = CreateImageSurface(px.width, px.height);
        if (!copy) return;
        CairoContextPtr c(cairo_create(copy.get()));
        cairo_set_source_surface(c.get(), surface, 0, 0);
        cairo_set_operator(c.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(c.get());
        surface = copy.get();
    }
    DrawSurface(surface, dst, {0, 0, float(px.width), float(px.height)}, CAIRO_FILTER_BILINEAR, BlendSrcOver,
                alpha);
}

void CairoCanvas::DrawIcon(IconHandle icon, const RectF& dst) {
    if (!icon || !CanDraw()) return;
    // The icon is converted into a new surface on each call and drawn whole into dst.
    CairoSurfacePtr surface = SurfaceFromPixbuf(icon);
    if (!surface) return;
    const float w = float(cairo_image_surface_get_width(surface.get()));
    const float h = float(cairo_image_surface_get_height(surface.get()));
    DrawSurface(surface.get(), dst, {0, 0, w, h}, CAIRO_FILTER_BILINEAR, BlendSrcOver, 255);
}

// The flush puts pending Cairo drawing into memory before the pointer is handed out. A surface
// without image data reports false.
bool CairoCanvas::GetPixels(PixelAccess* out) {
    if (!out || !surface_) return false;
    cairo_surface_flush(surface_.get());
    out->pixels = cairo_image_surface_get_data(surface_.get());
    out->rowBytes = cairo_image_surface_get_stride(surface_.get());
    out->width = cairo_image_surface_get_width(surface_.get());
    out->height = cairo_image_surface_get_height(surface_.get());
    return out->pixels != nullptr;
}

// ---- text ----

PangoLayout* CairoCanvas::LayoutFor(const CairoFont& font, std::u16string_view text) {
    // Layouts are looked up by face id and text. On a miss the text is shaped by shaper_ and
    // stored, and the stored layout is returned.
    const FontFace& face = font.Face();
    if (PangoLayout* hit = cache_.FindLayout(face.id, text)) return hit;
    return cache_.StoreLayout(face.id, text, shaper_->Shape(text, face));
}

// The height is always ascent plus descent, even for empty or invisible text. Widths are cached by
// the font's serial, apart from the layout cache keyed by face id. measurements_ counts only
// widths actually measured.
SizeF CairoCanvas::MeasureText(std::u16string_view text, const Font* font) {
    if (!font) return {};
    const CairoFont& f = *AsFont(font);
    const FontFace& face = f.Face();
    const float lineHeight = face.ascent + face.descent;
    if (text.empty() || face.invisible) return {0, lineHeight};
    if (const float* width = cache_.FindWidth(f.Serial(), text)) return {*width, lineHeight};
    ++measurements_;
    const float width = LineWidth(pango_layout_get_line_readonly(LayoutFor(f, text), 0));
    cache_.StoreWidth(f.Serial(), text, width);
    return {width, lineHeight};
}

void CairoCanvas::MeasureCaretPositions(std::u16string_view text, const Font* font, std::vector<float>& out) {
    // The output always holds one position per UTF-16 unit plus the end. It stays all zeros for a
    // null font, empty text or an invisible face.
    out.assign(text.size() + 1, 0.0f);
    if (!font || text.empty() || AsFont(font)->Face().invisible) return;
    std::vector<uint32_t> byteToUnit;
    // byteToUnit maps each UTF-8 byte offset, plus the end, to a UTF-16 unit. A map of the wrong
    // size or an empty layout falls back to the base measurement.
    const std::string utf8 = TextShaper::PangoText(text, &byteToUnit);
    PangoLayout* layout = LayoutFor(*AsFont(font), text);
    if (byteToUnit.size() != utf8.size() + 1 || size_t(pango_layout_get_character_count(layout)) == 0) {
        ICanvas::MeasureCaretPositions(text, font, out);
        return;
    }
    // One pass over the shaped clusters (prefix measuring would shape the line n times). A
    // position is the width of the clusters before it in the text's order, so positions rise
    // with the index whatever the direction of the runs, and 0 to the end spans the line.
    // Summed in Pango units, exactly, however long the line.
    struct Cluster {
        uint32_t unit;
        int width;
    };
    std::vector<Cluster> clusters;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        // Iterator stops with no run, such as the line end, are skipped, and so are indices
        // outside the map.
        if (!pango_layout_iter_get_run_readonly(it)) continue;
        PangoRectangle logical;
        pango_layout_iter_get_cluster_extents(it, nullptr, &logical);
        const int index = pango_layout_iter_get_index(it);
        if (index < 0 || size_t(index) >= byteToUnit.size()) continue;
        clusters.push_back({byteToUnit[size_t(index)], logical.width});
    } while (pango_layout_iter_next_cluster(it));
    pango_layout_iter_free(it);
    // Clusters come in visual order. Sorting by text position restores logical order, and the
    // stable sort keeps the visual order of clusters that start at the same unit.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.unit < b.unit; });
    int64_t x = 0;
    for (size_t c = 0; c < clusters.size(); ++c) {
        const uint32_t begin = clusters[c].unit;
        const uint32_t end = c + 1 < clusters.size() ? clusters[c + 1].unit : uint32_t(text.size());
        // Units inside one cluster are spread evenly across its width. Example: a cluster at unit
        // 2, the next at 4, width 2048, x = 1024 gives out[2] = 1.0 and out[3] = 2.0.
        for (uint32_t u = begin; u < end && u < text.size(); ++u)
            out[u] =
                float((double(x) + double(clusters[c].width) * (u - begin) / (end - begin)) / PANGO_SCALE);
        x += clusters[c].width;
    }
    // The end position is the total width of all clusters.
    out[text.size()] = float(double(x) / PANGO_SCALE);
}

// Returns the baseline origin. Centring wins over right alignment, and vertical centring wins over
// bottom. Example: box top 0, height 30, ascent 12, descent 4 gives y = 0 + (30 - 16) / 2 + 12 =
// 19.
PointF CairoCanvas::TextOrigin(std::u16string_view text, const RectF& box, const Font* font, unsigned flags) {
    if (!font || text.empty()) return {box.left, box.top};
    const CairoFont& f = *AsFont(font);
    const FontFace& face = f.Face();
    const float total = LineWidth(pango_layout_get_line_readonly(LayoutFor(f, text), 0));
    PointF o;
    if (flags & TextCenter) {
        o.x = box.left + (box.Width() - total) / 2;
    } else if (flags & TextRight) {
        o.x = box.right - total;
    } else {
        o.x = box.left;
    }
    if (flags & TextVCenter) {
        o.y = box.top + (box.Height() - (face.ascent + face.descent)) / 2 + face.ascent;
    } else if (flags & TextBottom) {
        o.y = box.bottom - face.descent;
    } else {
        o.y = box.top + face.ascent;
    }
    return o;
}

void CairoCanvas::DrawText(std::u16string_view text, const RectF& box, const Font* font, const Paint& paint,
                           unsigned flags) {
    // Only the layout's first line is drawn.
    if (text.empty() || !font || !CanDraw() || AsFont(font)->Face().invisible) return;
    PangoLayoutLine* line = pango_layout_get_line_readonly(LayoutFor(*AsFont(font), text), 0);
    if (!line) return;
    const PointF o = TextOrigin(text, box, font, flags);
    // The first lambda gives the glyph outlines for the clip, mask and blur routes. The second
    // shows the glyphs directly when the fast route is taken.
    DrawGeometry(
        paint, Geometry::Fill,
        [&](cairo_t* cr) {
            cairo_move_to(cr, o.x, o.y);
            pango_cairo_layout_line_path(cr, line);
        },
        [&](cairo_t* cr) {
            cairo_move_to(cr, o.x, o.y);
            pango_cairo_show_layout_line(cr, line);
        });
}

// Pango byte offsets are converted to UTF-16 start and length through the same map the caret code
// uses.
std::vector<FontRun> CairoCanvas::BuildFontRuns(std::u16string_view text, const Font* font) {
    std::vector<FontRun> runs;
    if (!font || text.empty()) return runs;
    PangoLayoutLine* line = pango_layout_get_line_readonly(LayoutFor(*AsFont(font), text), 0);
    std::vector<uint32_t> byteToUnit;
    TextShaper::PangoText(text, &byteToUnit);
    for (GSList* l = line ? line->runs : nullptr; l; l = l->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(l->data);
        FontRun r;
        // Offsets are clamped to the last map entry, so a run reaching past the converted text
        // still indexes within it.
        const size_t begin = std::min(size_t(run->item->offset), byteToUnit.size() - 1);
        const size_t end = std::min(size_t(run->item->offset + run->item->length), byteToUnit.size() - 1);
        r.start = byteToUnit[begin];
        r.length = byteToUnit[end] - byteToUnit[begin];
        r.width = float(pango_glyph_string_get_width(run->glyphs)) / PANGO_SCALE;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            // Counts glyphs that carry Pango's unknown-glyph flag, meaning the run's font had no
            // glyph for those characters.
            if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) ++r.unknownGlyphs;
        }
        if (PangoFontDescription* d =
                run->item->analysis.font ? pango_font_describe(run->item->analysis.font) : nullptr) {
            if (const char* family = pango_font_description_get_family(d)) r.family = family;
            pango_font_description_free(d);
        }
        runs.push_back(std::move(r));
    }
    return runs;
}

} // namespace duic
