/*
 * Keeps a list of tags and an input line, and paints them as chips flowing left to right in rows,
 * followed by the input and its caret. Keys edit the input at its end: Enter or Tab moves it into
 * tags, and Backspace trims it or removes the last tag. Paint records each chip's cross rectangle
 * in tagHitRects, and a left press removes the tag whose rectangle it hits, so hit testing follows
 * the layout of the last paint. onChange runs after each added or removed tag.
 */
#include "duic/widgets/FxTager.h"

#include "duic/core/TextRules.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/CaretBlink.h"
#include "duic/widgets/FieldLooks.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

constexpr float kFrameRadius = 6;
constexpr char16_t kPlaceholder[] = u"输入标签后回车…";

} // namespace

FxTager::FxTager(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxTager::~FxTager() = default;

void FxTager::Changed() {
    // A copy: the callback may replace itself.
    if (const std::function<void()> notify = onChange) notify();
}

void FxTager::CommitInput() {
    // Input that is empty or made only of spaces is dropped without a change report.
    if (std::any_of(input.begin(), input.end(), [](char16_t c) { return c != u' '; })) {
        tags.push_back(input);
        input.clear();
        Changed();
    }
    input.clear();
}

void FxTager::RemoveTagAt(int index) {
    if (index < 0 || size_t(index) >= tags.size()) return;
    tags.erase(tags.begin() + index);
    // Removing the matching hit rectangle keeps later rectangles paired with their tags until the
    // next paint recomputes them.
    if (size_t(index) < tagHitRects.size()) tagHitRects.erase(tagHitRects.begin() + index);
    Changed();
    Invalidate();
}

int FxTager::CrossAt(PointF p) const {
    // Bounded by both sizes, since tags may have changed since the last paint recorded the
    // rectangles.
    for (size_t i = 0; i < tagHitRects.size() && i < tags.size(); ++i) {
        const RectF& r = tagHitRects[i];
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return int(i);
    }
    return -1;
}

void FxTager::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    // A miss gives -1, which RemoveTagAt's range check ignores.
    RemoveTagAt(CrossAt(local));
}

CursorId FxTager::GetCursor(PointF) {
    return CursorId::IBeam;
}

void FxTager::OnFocusIn() {
    ResetCaretBlink();
    Invalidate();
}

void FxTager::OnFocusOut() {
    Invalidate();
}

void FxTager::OnKeyDown(Key key, int) {
    if (key == Key::Enter || key == Key::Tab) {
        CommitInput();
    } else if (key == Key::Backspace) {
        if (!input.empty())
            input.erase(size_t(PrevCaret(input, int64_t(input.size()))));
        else
            RemoveTagAt(int(tags.size()) - 1);
    }
    ResetCaretBlink();
    Invalidate();
}

void FxTager::OnChar(char16_t ch) {
    // Control characters below 0x20 are ignored here; Enter, Tab and Backspace are handled in
    // OnKeyDown.
    if (ch >= 0x20) input.push_back(ch);
    ResetCaretBlink();
    Invalidate();
}

void FxTager::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    PaintFieldFill(canvas, w, h, kFrameRadius);
    PaintFocusFrame(canvas, w, h, focused, kFrameRadius);
    if (!font) {
        // Without a font nothing is laid out, so no cross can be hit.
        tagHitRects.clear();
        return;
    }

    tagHitRects.assign(tags.size(), RectF{});
    float x = kTagerPadding;
    float y = kTagerPadding;
    // A piece that would pass the right padding starts a new row, unless it is first on its row.
    auto place = [&](float width) {
        // Example: w = 200 gives a right limit of 193. At x = 150 a chip 70 wide would end at 220,
        // so it moves to x = 7 on a row 30 lower. A chip that is first on its row stays even when
        // wider than the field.
        if (x + width > w - kTagerPadding && x > kTagerPadding) {
            y += kTagerRowStep;
            x = kTagerPadding;
        }
    };
    for (size_t i = 0; i < tags.size(); ++i) {
        const float a = MeasureWidth(canvas, tags[i], font.get());
        // Chip width is the text plus 26: 9 of padding before the text and room for the cross
        // after it.
        const float c = a + kTagerChipExtra;
        place(c);
        const float bottom = y + kTagerChipHeight;
        FillRoundRect(canvas, {x, y, x + c, bottom}, 11, theme.accentWeak);
        DrawTextIn(canvas, tags[i], {x + 9, y, x + 11 + a, bottom}, font.get(), theme.accent,
                   kTextLeftMiddle);
        // The cross is centred 11 from the chip's right edge and 12 down, the middle of the
        // 24-unit chip.
        const float cx = x + c - 11, cy = y + 12;
        StrokeLine(canvas, {cx - 3, cy - 3}, {cx + 3, cy + 3}, theme.text2, 1.3f);
        StrokeLine(canvas, {cx + 3, cy - 3}, {cx - 3, cy + 3}, theme.text2, 1.3f);
        tagHitRects[i] = {x + c - kTagerCrossWidth, y, x + c, bottom};
        x += c + kTagerChipGap;
    }
    const float a = MeasureWidth(canvas, input, font.get());
    // The input is placed like one more chip of its own width, so it wraps onto a new row too.
    place(a);
    const float bottom = y + kTagerChipHeight;
    // The placeholder shows only when there are no tags, no input and no focus.
    if (!input.empty())
        DrawTextIn(canvas, input, {x, y, x + a + 4, bottom}, font.get(), theme.text, kTextLeftMiddle);
    else if (tags.empty() && !focused)
        DrawTextIn(canvas, kPlaceholder, {x, y, w - kTagerPadding, bottom}, font.get(), theme.text3,
                   kTextLeftMiddle);
    if (focused && IsCaretVisible())
        StrokeLine(canvas, {x + a + 1, y + 4}, {x + a + 1, y + 20}, theme.text, 1);
}

} // namespace duic
