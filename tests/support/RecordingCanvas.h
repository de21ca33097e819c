/*
 * Records canvas calls as text lines and as Drawn entries instead of drawing, and keeps a stack of
 * states so clip queries and GetMatrix answer in a consistent way. Save and SaveLayerAlpha push a
 * copy of the top state, and Restore cuts the stack back. ClipRect, Translate and Scale change
 * only the top state. The clip is held in device units and mapped back through the top state's
 * translation and scale when it is asked for.
 */
#pragma once

#include "duic/render/Canvas.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

// A canvas that draws nothing and logs each call as one short line ("Save", "Translate 10 20",
// "Clip 0 0 50 40", "Layer 127", "Rect 0 0 10 10 #ff102030", "Restore 1"), so tests can compare
// call sequences. It keeps the save depth, translation, scale and an axis-aligned clip, so
// GetClipBounds answers as a real canvas does (without anti-aliasing outsets). Painters of
// test widgets add their own lines with Note.
class RecordingCanvas : public duic::ICanvas {
public:
    // The bottom state clips to the canvas size, so Depth() starts at 1 and Restore never removes
    // this state.
    RecordingCanvas(float width = 10000, float height = 10000) { m_state.push_back({{0, 0, width, height}}); }

    // One drawing call with its paint, for tests that check colours and widths.
    struct Drawn {
        std::string kind; // "Rect", "RoundRect", "Oval", "Arc", "Line", "Text", "Bitmap"
        duic::RectF rect; // a line's end points as left-top and right-bottom
        duic::Color color;
        float strokeWidth = 0; // 0 for fills
        unsigned flags = 0;    // text placement
        std::u16string text;
        float start = 0; // arcs: degrees
        float sweep = 0;
    };

    std::vector<std::string> calls;
    std::vector<std::u16string> texts; // every DrawText, in order
    std::vector<Drawn> drawn;
    size_t measuredUnits = 0; // units handed to MeasureText, what a real canvas would shape
    void Note(std::string line) { calls.push_back(std::move(line)); }
    int Depth() const { return static_cast<int>(m_state.size()); }

    static std::string Num(float v) { return platform::FormatGeneral(v); }
    static std::string Rect(const duic::RectF& r) {
        return Num(r.left) + " " + Num(r.top) + " " + Num(r.right) + " " + Num(r.bottom);
    }

    int Save() override {
        Note("Save");
        // Returns the depth before the push, so the first Save returns 1 and Restore with that
        // value undoes it.
        return Push();
    }
    int SaveLayerAlpha(const duic::RectF*, uint8_t alpha) override {
        Note("Layer " + std::to_string(alpha));
        return Push();
    }
    void Restore(int depth) override {
        Note("Restore " + std::to_string(depth));
        // A negative depth pops one state; otherwise the stack is cut to depth, but never below 1.
        // Nothing changes when the cut would not shrink the stack, as with Restore(5) on 3 states
        // or Restore(-1) on the bottom state alone.
        const size_t keep = depth < 0 ? m_state.size() - 1 : static_cast<size_t>(std::max(depth, 1));
        if (keep >= 1 && keep < m_state.size()) m_state.resize(keep);
    }

    void ClipRect(const duic::RectF& r, bool difference, bool antiAlias) override {
        Note("Clip " + Rect(r) + (difference ? " diff" : "") + (antiAlias ? " aa" : ""));
        // A difference clip is noted but leaves the tracked clip as it was.
        if (difference) return;
        State& s = m_state.back();
        // The rectangle is mapped to device units through the top state: after Translate 10 20,
        // Clip 0 0 50 40 becomes 10 20 60 60, which is then intersected with the current clip.
        const duic::RectF d{r.left * s.sx + s.tx, r.top * s.sy + s.ty, r.right * s.sx + s.tx,
                            r.bottom * s.sy + s.ty};
        s.clip = {std::max(s.clip.left, d.left), std::max(s.clip.top, d.top), std::min(s.clip.right, d.right),
                  std::min(s.clip.bottom, d.bottom)};
    }
    // These three clips are only noted and leave the tracked clip unchanged.
    void ClipRoundRect(const duic::RectF& r, float, float, bool) override { Note("ClipRound " + Rect(r)); }
    void ClipPath(const duic::Path*, bool) override { Note("ClipPath"); }
    void ClipRegion(const duic::Region*, bool) override { Note("ClipRegion"); }
    duic::RectF GetClipBounds() override {
        const State& s = m_state.back();
        // Maps the device clip back through the top state, so after the clip above it reports 0 0
        // 50 40.
        return {(s.clip.left - s.tx) / s.sx, (s.clip.top - s.ty) / s.sy, (s.clip.right - s.tx) / s.sx,
                (s.clip.bottom - s.ty) / s.sy};
    }

    void Translate(float dx, float dy) override {
        Note("Translate " + Num(dx) + " " + Num(dy));
        State& s = m_state.back();
        // dx is in current user units, so after Scale 2 2, Translate 5 5 moves the origin by 10
        // device units.
        s.tx += dx * s.sx;
        s.ty += dy * s.sy;
    }
    void Scale(float sx, float sy) override {
        Note("Scale " + Num(sx) + " " + Num(sy));
        m_state.back().sx *= sx;
        m_state.back().sy *= sy;
    }
    // Rotate and Concat are only noted; neither GetMatrix nor the clip reflects them.
    void Rotate(float degrees) override { Note("Rotate " + Num(degrees)); }
    void Concat(const duic::Matrix3&) override { Note("Concat"); }
    duic::Matrix3 GetMatrix() override {
        const State& s = m_state.back();
        duic::Matrix3 m;
        // Only the scale and translation entries are set; the others stay as a default Matrix3 has
        // them.
        m.m[0] = s.sx;
        m.m[2] = s.tx;
        m.m[4] = s.sy;
        m.m[5] = s.ty;
        return m;
    }

    void Clear(duic::Color) override { Note("Clear"); }
    void DrawRect(const duic::RectF& r, const duic::Paint& p) override {
        Note("Rect " + Rect(r) + " " + Hex(p.color));
        Record("Rect", r, p);
    }
    void DrawRoundRect(const duic::RectF& r, float, float, const duic::Paint& p) override {
        Note("RoundRect " + Rect(r));
        Record("RoundRect", r, p);
    }
    void DrawOval(const duic::RectF& r, const duic::Paint& p) override {
        Note("Oval " + Rect(r));
        Record("Oval", r, p);
    }
    void DrawArc(const duic::RectF& r, float start, float sweep, bool, const duic::Paint& p) override {
        Note("Arc " + Rect(r));
        Record("Arc", r, p);
        // Record has just appended this entry, so back() is this arc.
        drawn.back().start = start;
        drawn.back().sweep = sweep;
    }
    void DrawLine(duic::PointF a, duic::PointF b, const duic::Paint& p) override {
        Note("Line " + Num(a.x) + " " + Num(a.y) + " " + Num(b.x) + " " + Num(b.y));
        Record("Line", {a.x, a.y, b.x, b.y}, p);
    }
    void DrawPath(const duic::Path*, const duic::Paint&) override { Note("Path"); }
    void FillGradientRect(const duic::RectF& r, bool, duic::Color, duic::Color, uint8_t) override {
        Note("Gradient " + Rect(r));
    }
    void DrawBitmap(const duic::Bitmap*, const duic::RectF& dst, const duic::RectF&,
                    const duic::Paint& p) override {
        Note("Bitmap " + Rect(dst));
        Record("Bitmap", dst, p);
    }
    void DrawBitmapNine(const duic::Bitmap*, const duic::RectF& dst, const duic::RectF&,
                        const duic::Paint&) override {
        Note("Nine " + Rect(dst));
    }
    void DrawText(std::u16string_view text, const duic::RectF& box, const duic::Font*, const duic::Paint& p,
                  unsigned flags) override {
        // The line gives only the text's length in UTF-16 units; the text itself goes to texts and
        // drawn.
        Note("Text " + std::to_string(text.size()) + " " + Rect(box));
        texts.emplace_back(text);
        Record("Text", box, p);
        drawn.back().flags = flags;
        drawn.back().text = text;
    }
    // Fixed metrics: 7 units per UTF-16 unit, 16 high.
    duic::SizeF MeasureText(std::u16string_view text, const duic::Font*) override {
        measuredUnits += text.size();
        // For example, "Hello" measures 35 by 16 and adds 5 to measuredUnits.
        return {7.0f * static_cast<float>(text.size()), 16.0f};
    }
    void DrawCanvas(ICanvas*, const duic::RectF& dst, uint8_t) override { Note("Canvas " + Rect(dst)); }
    void DrawIcon(duic::IconHandle, const duic::RectF& dst) override { Note("Icon " + Rect(dst)); }
    // There are no pixels to give, so every read fails.
    bool GetPixels(duic::PixelAccess*) override { return false; }

private:
    struct State {
        duic::RectF clip; // device units
        float sx = 1, sy = 1, tx = 0, ty = 0;
    };

    static std::string Hex(duic::Color c) {
        static const char digits[] = "0123456789abcdef";
        std::string s = "#";
        // Alpha comes first, with two lowercase digits per channel: a 255, r 16, g 32, b 48 gives
        // "#ff102030".
        for (uint8_t b : {c.a, c.r, c.g, c.b}) {
            s += digits[b >> 4];
            s += digits[b & 15];
        }
        return s;
    }
    void Record(const char* kind, const duic::RectF& r, const duic::Paint& p) {
        Drawn d;
        d.kind = kind;
        d.rect = r;
        d.color = p.color;
        // Fills record 0, so a stroke width appears only for stroked shapes.
        d.strokeWidth = p.style == duic::StyleFill ? 0.0f : p.strokeWidth;
        drawn.push_back(std::move(d));
    }
    int Push() {
        const int before = Depth();
        // The new state starts as a copy, so the clip and transform carry into the saved level.
        m_state.push_back(m_state.back());
        return before;
    }

    std::vector<State> m_state;
};

} // namespace testing_support
