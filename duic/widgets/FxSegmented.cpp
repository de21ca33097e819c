/*
 * Implements a segmented selector. SetAttribute parses items and sizes, SetItems rebuilds the
 * Segment list, and SegmentRect and SegmentAt share the equal-width geometry from SegmentWidth.
 * Hover, press and selection are kept as indexes, with -1 for none. A press stores pressIndex, and
 * the release selects it through SetSelectedIndex, which the arrow keys also use and which calls a
 * copy of onChange. Paint draws the track, the selected segment's shadow and fill, the hover
 * tints, each segment's centred icon and text, and the focus frame.
 */
#include "duic/widgets/FxSegmented.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/ItemsAttribute.h"
#include "duic/widgets/PressRule.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

// The selected segment's shadow: one unit down, faint black.
constexpr float kShadowDrop = 1;
constexpr uint8_t kShadowAlpha = 30;
constexpr uint8_t kHoverAlpha = 16;

} // namespace

FxSegmented::FxSegmented(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxSegmented::~FxSegmented() = default;

bool FxSegmented::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "items")
        SetItems(SplitSegmentItems(value));
    else if (attrName == "selected")
        selected = platform::ParseLong32(value); // no range test: out of range shows none
    else if (attrName == "padding")
        padding = ParseFloat(value);
    else if (attrName == "segGap")
        segGap = ParseFloat(value);
    else if (attrName == "iconSize")
        iconSize = ParseFloat(value);
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

void FxSegmented::SetItems(std::vector<std::u16string> texts) {
    items.clear();
    // Segments made from text carry no picture.
    for (std::u16string& text : texts) items.push_back({std::move(text), nullptr});
    const int n = int(items.size());
    // Indexes into the previous segments mean nothing now.
    if (selected >= n) selected = -1;
    if (hoverIndex >= n) hoverIndex = -1;
    if (pressIndex >= n) pressIndex = -1;
    // This runs after the reset, so a selection lost to a shorter list falls back to the first
    // segment; an empty list leaves -1.
    if (selected < 0 && n > 0) selected = 0;
}

void FxSegmented::SetSelectedIndex(int index) {
    if (index < 0 || index >= int(items.size()) || index == selected) return;
    selected = index;
    // Copied before Invalidate and the call, so the callback may replace onChange.
    const std::function<void(int)> fn = onChange;
    Invalidate();
    if (fn) fn(index);
}

float FxSegmented::SegmentWidth() const {
    const float n = float(items.size());
    // Example: width 200, padding 3, no gap and four items give (200 - 6) / 4 = 48.5.
    return (Width() - 2 * padding - (n - 1) * segGap) / n;
}

RectF FxSegmented::SegmentRect(int index) const {
    const float w = SegmentWidth();
    const float left = padding + (segGap + w) * float(index);
    return {left, padding, left + w, Height() - padding};
}

int FxSegmented::SegmentAt(PointF point) const {
    // Points in the top or bottom padding belong to no segment; when segGap is above 0, neither do
    // points between segments.
    if (items.empty() || point.y < padding || point.y >= Height() - padding) return -1;
    for (int i = 0; i < int(items.size()); ++i) {
        const RectF r = SegmentRect(i);
        if (point.x >= r.left && point.x < r.right) return i;
    }
    return -1;
}

void FxSegmented::OnMouseMove(PointF local) {
    const int i = SegmentAt(local);
    if (i == hoverIndex) return;
    hoverIndex = i;
    Invalidate();
}

void FxSegmented::OnMouseLeave() {
    if (hoverIndex == -1) return;
    hoverIndex = -1;
    Invalidate();
}

void FxSegmented::OnMouseDown(PointF local, MouseButton button) {
    if (button == MouseButton::Left) pressIndex = SegmentAt(local);
}

void FxSegmented::OnMouseUp(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    const int pressedItem = pressIndex;
    pressIndex = -1;
    // pressIndex is cleared first, so every release ends the press; a press off all segments
    // leaves -1, which SetSelectedIndex ignores.
    if (ReleaseHitsPressedItem(pressedItem, SegmentAt(local))) SetSelectedIndex(pressedItem);
}

CursorId FxSegmented::GetCursor(PointF local) {
    return SegmentAt(local) >= 0 ? CursorId::Hand : CursorId::Arrow;
}

// Only repaints, because Paint draws the frame from focused.
void FxSegmented::OnFocusIn() {
    Invalidate();
}

void FxSegmented::OnFocusOut() {
    Invalidate();
}

void FxSegmented::OnKeyDown(Key key, int) {
    const int n = int(items.size());
    if (n == 0) return;
    // The ends stop the selection. With selected at -1 from an out-of-range attribute, Left gives
    // max(-2, 0) = 0 and Right gives min(0, n - 1) = 0, so both select the first segment.
    if (key == Key::Left)
        SetSelectedIndex(std::max(selected - 1, 0));
    else if (key == Key::Right)
        SetSelectedIndex(std::min(selected + 1, n - 1));
}

void FxSegmented::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const Color track = useCustomColors ? trackColor : theme.windowBg;
    const Color selectedBack = useCustomColors ? selectedBackColor : theme.panel;
    const Color selectedText = useCustomColors ? selectedTextColor : theme.accent;
    const Color plainText = useCustomColors ? textColor : theme.text2;
    FillRoundRect(canvas, {0, 0, Width(), Height()}, trackRadius, track);
    for (int i = 0; i < int(items.size()); ++i) {
        const Segment& item = items[size_t(i)];
        const RectF r = SegmentRect(i);
        if (i == selected) {
            // The shadow is the segment's shape drawn one unit lower before the fill, so only its
            // bottom edge shows.
            FillRoundRect(canvas, {r.left, r.top + kShadowDrop, r.right, r.bottom + kShadowDrop},
                          segmentRadius, Color::Rgb(0, 0, 0, kShadowAlpha));
            FillRoundRect(canvas, r, segmentRadius, selectedBack);
        } else if (i == hoverIndex) {
            FillRoundRect(canvas, r, segmentRadius, theme.accent.WithAlpha(kHoverAlpha));
        }
        const Color color = i == selected ? selectedText : plainText;
        const bool icon = iconPainter || item.picture;
        const float iconWidth = icon ? iconSize : 0;
        const bool hasText = font && !item.text.empty();
        const SizeF t = hasText ? canvas.MeasureText(item.text, font.get()) : SizeF{};
        const float gap = icon && hasText ? kIconTextGap : 0;
        // Icon, gap and text are centred as one block: a 48.5-wide segment with an 18 icon, a 7
        // gap and 20-wide text starts at left + 1.75.
        float x = r.left + (r.Width() - (gap + iconWidth + t.width)) / 2;
        const float m = (r.top + r.bottom) / 2;
        if (icon) {
            const RectF iconRect{x, m - iconSize / 2, x + iconSize, m + iconSize / 2};
            // iconPainter takes precedence over a segment's picture.
            if (iconPainter) {
                iconPainter(canvas, i, iconRect, color);
            } else {
                const Bitmap* b = item.picture.get();
                // The whole bitmap is scaled into the icon square.
                canvas.DrawBitmap(b, iconRect, {0, 0, float(b->Width()), float(b->Height())}, duic::Paint{});
            }
            x += gap + iconSize;
        }
        DrawTextIn(canvas, item.text, {x, m - t.height / 2, x + t.width, m + t.height / 2}, font.get(), color,
                   kTextCentered);
    }
    if (focused) {
        // Half the stroke inside the edge, so the whole frame shows; clear of the segments
        // within the padding.
        const float half = kFocusFrameWidth / 2;
        // The corner radius shrinks by the same half stroke so the frame follows the track, and
        // never goes below 0.
        PaintFocusFrame(canvas,
                        {GrownBy({0, 0, Width(), Height()}, -half), std::max(trackRadius - half, 0.0f)});
    }
}

} // namespace duic
