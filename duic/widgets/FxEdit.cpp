/*
 * Implements a single-line text edit holding the text, a caret and an anchor that mark the
 * selection, and an input-method composition drawn at the caret without entering the text. Paint
 * measures every caret position into caretXs in one call and scrolls so the caret plus the
 * composition stays inside TextRect. It also records caretX for GetCaretRect. CaretIndexAtX reads
 * the stored positions, so mouse hit-testing depends on an earlier paint. Keys, characters and
 * clipboard shortcuts edit through the text-rule helpers and report through Changed to onChange,
 * while Enter hands a copy of the text to onSubmit.
 */
#include "duic/widgets/FxEdit.h"

#include "duic/core/Hooks.h"
#include "duic/core/Parse.h"
#include "duic/core/TextRules.h"
#include "duic/core/Theme.h"
#include "duic/render/Canvas.h"
#include "duic/widgets/CaretBlink.h"
#include "duic/widgets/ClipboardKeys.h"
#include "duic/widgets/FieldLooks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duic {

FxEdit::FxEdit(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxEdit::~FxEdit() = default;

bool FxEdit::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "text") {
        SetText(DecodeUtf8(value));
    } else if (attrName == "placeholder") {
        placeholder = DecodeUtf8(value);
    } else if (attrName == "padding") {
        padding = ParseFloat(value);
    } else if (attrName == "sideGap") {
        sideGap = ParseFloat(value);
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

void FxEdit::SetText(std::u16string newText) {
    text = std::move(newText);
    // The caret and anchor both go to the end, so no selection survives a new text.
    caret = anchor = Length();
    // Positions of the old text must not outlive it.
    caretXs.clear();
    Invalidate();
}

int FxEdit::InsertText(std::u16string_view insert) {
    ReplaceSelection(text, caret, anchor, insert);
    return caret;
}

bool FxEdit::DeleteSelection() {
    return EraseSelection(text, caret, anchor);
}

void FxEdit::SetCaret(int index, bool extend) {
    caret = ClampCaret(text, index);
    if (!extend) anchor = caret;
}

std::u16string FxEdit::GetSelectedText() const {
    const TextSpan span = SelectionSpan(text, caret, anchor);
    return text.substr(size_t(span.start), size_t(span.end - span.start));
}

RectF FxEdit::TextRect() const {
    float left = padding;
    float right = Width() - padding;
    for (const auto& child : children) {
        if (!child->visible) continue;
        // Visible children with dock 3 push the text's left edge past their right edge plus
        // sideGap; those with dock 4 pull the right edge in the same way.
        if (child->dock == 3)
            left = std::max(left, child->bounds.right + sideGap);
        else if (child->dock == 4)
            right = std::min(right, child->bounds.left - sideGap);
    }
    // Side children that overlap leave an empty rect, never an inverted one.
    right = std::max(right, left);
    return RectF{left, 0, right, Height()};
}

int FxEdit::CaretIndexAtX(float x) const {
    // Before the first paint there are no positions, so a click keeps the caret where it is.
    if (caretXs.empty()) return caret;
    // The target is in text coordinates; for example a click at x = 50, with the text starting at
    // 8 and scrolled by 20, looks for the position nearest 62.
    const float target = x - TextRect().left + scrollX;
    size_t best = 0;
    float bestDist = std::fabs(caretXs[0] - target);
    for (size_t i = 1; i < caretXs.size(); ++i) {
        // Positions that SplitsPair reports are skipped, so a click never puts the caret on them.
        if (SplitsPair(text, int64_t(i))) continue;
        const float d = std::fabs(caretXs[i] - target);
        if (d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    // The positions may be of a longer text painted before a SetText.
    return std::clamp(int(best), 0, Length());
}

void FxEdit::Layout() {
    const float h = Height();
    auto place = [&](Widget& child, float x0, float x1) {
        float ch = child.Height();
        // A child with no height gets the inner height h - 2 * padding, never below zero; every
        // child is centred vertically.
        if (ch <= 0) ch = std::max(h - 2 * padding, 0.0f);
        const float top = (h - ch) / 2;
        child.bounds = RectF{x0, top, x1, top + ch};
    };
    float x = padding;
    for (auto& child : children) {
        if (child->dock != 3) continue;
        const float w = child->Width();
        place(*child, x, x + w);
        x += w + sideGap;
    }
    x = Width() - padding;
    // Walked backwards, so the last dock-4 child sits nearest the right edge.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Widget& child = **it;
        if (child.dock != 4) continue;
        const float w = child.Width();
        place(child, x - w, x);
        x -= w + sideGap;
    }
}

void FxEdit::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    if (!borderLess) {
        PaintFieldFill(canvas, w, h, kFieldRadius);
        PaintFocusFrame(canvas, w, h, focused, kFieldRadius);
    }
    if (!font) return;

    // One shaping of the whole line gives every caret position.
    canvas.MeasureCaretPositions(text, font.get(), caretXs);
    const int32_t len = Length();
    // Keeps caret and anchor within the text before they index caretXs below.
    caret = std::clamp(caret, 0, len);
    anchor = std::clamp(anchor, 0, len);
    const float c = composition.empty() ? 0.0f : canvas.MeasureText(composition, font.get()).width;

    const RectF tr = TextRect();
    const float avail = tr.right - tr.left;
    const float k = caretXs[size_t(caret)];
    // Scrolls only as far as needed. For example, with avail 100, the caret at 150 and no
    // composition, scrollX becomes 50 and the caret sits at the right edge. A caret left of the
    // view scrolls back to it.
    if (k + c - scrollX > avail) scrollX = k + c - avail;
    if (k - scrollX < 0) scrollX = k;
    if (scrollX < 0) scrollX = 0;
    // Rounded to the nearest half unit.
    caretX = std::round(2.0f * (tr.left + k + c - scrollX)) / 2.0f;

    const int depth = canvas.Save();
    canvas.ClipRect(tr, false, false);
    const float ox = tr.left - scrollX;
    // No selection highlight is drawn while composing.
    if (caret != anchor && composition.empty()) {
        const size_t lo = size_t(std::min(caret, anchor));
        const size_t hi = size_t(std::max(caret, anchor));
        canvas.DrawRect({ox + caretXs[lo], 3, ox + caretXs[hi], h - 3},
                        FillPaint(theme.accent.WithAlpha(70)));
    }
    const unsigned flags = TextLeft | TextVCenter;
    const duic::Paint textPaint = FillPaint(theme.text);
    const float total = caretXs[size_t(len)];
    if (text.empty() && composition.empty()) {
        if (!placeholder.empty()) canvas.DrawText(placeholder, tr, font.get(), FillPaint(theme.text3), flags);
    } else if (composition.empty()) {
        // The rect ends 10 units past the measured width of the whole text; the clip to tr still
        // trims whatever lies outside the view.
        canvas.DrawText(text, {ox, 0, ox + total + 10, h}, font.get(), textPaint, flags);
    } else {
        // While composing, the text splits at the caret: first the part before it, then the
        // underlined composition at g, then the rest shifted right by c, the composition's width.
        const float g = ox + k;
        if (caret > 0)
            canvas.DrawText(std::u16string_view(text).substr(0, size_t(caret)), {ox, 0, g + 6, h}, font.get(),
                            textPaint, flags);
        canvas.DrawText(composition, {g, 0, g + c + 6, h}, font.get(), textPaint, flags);
        canvas.DrawLine({g, h - 3.6f}, {g + c, h - 3.6f}, StrokePaint(theme.accent, 1.2f));
        if (caret < len)
            canvas.DrawText(std::u16string_view(text).substr(size_t(caret)),
                            {g + c, 0, g + c + total - k + 6, h}, font.get(), textPaint, flags);
    }
    if (focused && IsCaretVisible()) {
        // Held at least one unit inside the clip's left edge, so a caret at position 0 stays
        // visible.
        const float x = std::max(tr.left + 1, caretX);
        canvas.DrawLine({x, 6}, {x, h - 6}, StrokePaint(theme.accent, 1.5f));
    }
    canvas.Restore(depth);
}

void FxEdit::OnMouseMove(PointF local) {
    if (!dragging) return;
    caret = CaretIndexAtX(local.x);
    Invalidate();
}

void FxEdit::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    // A press collapses the selection at the hit position. Dragging then moves only the caret, so
    // the anchor stays where the press was.
    caret = anchor = CaretIndexAtX(local.x);
    dragging = true;
    ResetCaretBlink();
    Invalidate();
}

void FxEdit::OnMouseUp(PointF, MouseButton) {
    dragging = false;
}

void FxEdit::OnDoubleClick(PointF) {
    // Selects the word around the current caret; nothing changes when WordAround gives an empty
    // span.
    const TextSpan word = WordAround(text, caret);
    if (word.empty()) return;
    anchor = word.start;
    caret = word.end;
    ResetCaretBlink();
    Invalidate();
}

CursorId FxEdit::GetCursor(PointF) {
    return CursorId::IBeam;
}

void FxEdit::OnFocusIn() {
    ResetCaretBlink();
    Invalidate();
}

void FxEdit::OnFocusOut() {
    composition.clear();
    Invalidate();
}

void FxEdit::Changed() {
    if (onChange) {
        // A copy: the callback may replace the text or destroy the edit's tree.
        const std::u16string current = text;
        onChange(current);
    }
}

void FxEdit::OnKeyDown(Key key, int modifiers) {
    const bool shift = modifiers & ModShift;
    const bool ctrl = modifiers & ModCtrl;
    // Clamped so the helpers below get positions within the text.
    caret = std::clamp(caret, 0, Length());
    anchor = std::clamp(anchor, 0, Length());
    switch (key) {
    case Key::Left:
        SetCaret(PrevCaret(text, caret), shift);
        break;
    case Key::Right:
        SetCaret(NextCaret(text, caret), shift);
        break;
    case Key::Home:
        SetCaret(0, shift);
        break;
    case Key::End:
        caret = Length();
        if (!shift) anchor = caret;
        break;
    case Key::Backspace:
    case Key::Delete:
        // Changed runs after every Backspace or Delete, whether or not anything was erased.
        EraseAtCaret(text, caret, anchor, key == Key::Delete);
        Changed();
        break;
    case Key::Enter:
        if (onSubmit) {
            const std::u16string current = text;
            onSubmit(current);
        }
        break;
    case Key::A:
    case Key::C:
    case Key::X:
    case Key::V:
        // Ctrl with A, C, X or V goes to the clipboard helper, and onChange runs only when the
        // helper reports true.
        if (ctrl && ApplyClipboardKey(key, text, caret, anchor)) Changed();
        break;
    default:
        break;
    }
    ResetCaretBlink();
    Invalidate();
}

void FxEdit::OnChar(char16_t ch) {
    // Characters below U+0020 are ignored here; Enter is handled in OnKeyDown instead.
    if (ch < 0x20) return;
    InsertText(std::u16string_view(&ch, 1));
    Changed();
    ResetCaretBlink();
    Invalidate();
}

void FxEdit::SetCompositionText(std::u16string_view compositionText) {
    // Held apart from text. Paint draws it at the caret with an underline, and losing focus clears
    // it.
    composition = std::u16string(compositionText);
    ResetCaretBlink();
    Invalidate();
}

RectF FxEdit::GetCaretRect() {
    // Uses the caretX recorded by the last Paint, so it lags any caret move until the next paint.
    return RectF{caretX, 2, caretX + 1, Height() - 2};
}

} // namespace duic
