/*
 * Keeps a number field's value inside [min, max] and keeps two texts in step with it: the value
 * formatted to a fixed count of decimals, and the text typed while the field has focus. Typed
 * characters and Backspace change text first, and ApplyText then makes the value follow it without
 * rewriting the text. The arrow keys, buttons and wheel go through Step, which sets the value and
 * rewrites the text. Enter or losing focus runs Commit, which reads the text back and reformats
 * it. Every path that changes the value ends in ReportChange, which runs onChange.
 */
#include "duic/widgets/FxSpinEdit.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/CaretBlink.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/ValueRange.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace duic {

namespace {

// 2^63: a scaled value below it converts to int64 without overflow.
constexpr double kInt64Limit = 9223372036854775808.0;

// Locale-free, as the C library reads a wide decimal in the C locale: leading blanks, the
// longest number, 0 without one. Typed texts are ASCII.
double ParseTypedNumber(std::u16string_view text) {
    std::string ascii;
    ascii.reserve(text.size());
    // Non-ASCII units become '?', which ends the number at that point.
    for (char16_t c : text) ascii += c < 0x80 ? char(c) : '?';
    return platform::ParseDouble(ascii);
}

std::u16string Widen(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace

// Rounds by adding 0.5 to the scaled magnitude and truncating, then splits the integer into whole
// and fractional digits. Example: 0.0625 with 3 decimals gives f = 1000 and scaled = 62.5 + 0.5 =
// 63, so n = 63, with whole part 0 and fraction "63" padded to "063": "0.063".
std::u16string FormatSpinValue(double value, int decimals) {
    const int d = std::clamp(decimals, 0, kSpinMaxDecimals);
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    int64_t f = 1;
    for (int i = 0; i < d; ++i) f *= 10;
    const double scaled = double(f) * magnitude + 0.5;
    std::u16string out = negative ? u"-" : u"";
    if (!(scaled < kInt64Limit)) {
        // Too large for the integer path (or not a number): the exact expansion, rounded to
        // the decimals.
        return out + Widen(platform::FormatFixed(magnitude, d));
    }
    const auto n = static_cast<int64_t>(scaled);
    out += platform::FormatIntW(n / f);
    if (d > 0) {
        const std::u16string fraction = platform::FormatIntW(n % f);
        out += u'.';
        // As an integer, the fraction loses its leading zeros. Because n % f is below f, its
        // length is at most d, so the padding count never goes negative.
        out.append(size_t(d) - fraction.size(), u'0');
        out += fraction;
    }
    return out;
}

FxSpinEdit::FxSpinEdit(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxSpinEdit::~FxSpinEdit() = default;

// value and decimals also rewrite text, so the new form shows at once. min and max touch neither
// value nor text, so a value set before its bounds is not clamped again by them.
bool FxSpinEdit::SetAttribute(std::string_view attrName, std::string_view v) {
    // Numbers are read as floats, then widened, as every layout number is.
    if (attrName == "min") {
        min = ParseFloat(v);
    } else if (attrName == "max") {
        max = ParseFloat(v);
    } else if (attrName == "value") {
        SetValue(ParseFloat(v));
        text = FormatValue();
    } else if (attrName == "step") {
        step = ParseFloat(v);
    } else if (attrName == "decimals") {
        // The parsed count is held to 0..kSpinMaxDecimals, so "20" gives 15.
        decimals = std::clamp(ParseTruncatedInt(v), 0, kSpinMaxDecimals);
        text = FormatValue();
    } else {
        return Widget::SetAttribute(attrName, v);
    }
    return true;
}

void FxSpinEdit::ReportChange() {
    if (!onChange) return;
    // A copy: the callback may replace it.
    const std::function<void(double)> fn = onChange;
    fn(value);
}

// changed compares the clamped value. A request clamped to the value already held (150 with max
// 100 and value 100) reports nothing but still repaints. While editing, the text belongs to the
// user and is left alone.
void FxSpinEdit::SetValue(double x) {
    const double v = LimitToRange(x, min, max);
    const bool changed = v != value;
    value = v;
    if (!editing) text = FormatValue();
    if (changed) ReportChange();
    Invalidate();
}

void FxSpinEdit::Commit() {
    // An empty text keeps the current value. The reformat after it is needed because SetValue
    // skips the text while editing: "150" with max 100 becomes "100".
    SetValue(text.empty() ? value : ParseTypedNumber(text));
    text = FormatValue();
}

void FxSpinEdit::ApplyText() {
    // Runs after each keystroke. Typing "1", "15", "150" with range 0..100 sets 1, then 15, then
    // 100, while the text stays "150" until Commit. A lone "-" reads as 0.
    const double v = LimitToRange(text.empty() ? 0.0 : ParseTypedNumber(text), min, max);
    if (v == value) return;
    value = v;
    ReportChange();
}

bool FxSpinEdit::Accepts(char16_t ch) const {
    if (ch >= u'0' && ch <= u'9') return true;
    // A minus is accepted only as the first character, since characters are only appended at the
    // end.
    if (ch == u'-') return text.empty();
    // One point at most, and only when decimals allow a fraction.
    if (ch == u'.') return decimals > 0 && text.find(u'.') == std::u16string::npos;
    return false;
}

void FxSpinEdit::OnChar(char16_t ch) {
    if (!Accepts(ch)) return;
    text += ch;
    ApplyText();
    ResetCaretBlink();
    Invalidate();
}

// Rewrites the text even while editing, so a step replaces any typed digits with the stepped
// value.
void FxSpinEdit::Step(double delta) {
    SetValue(value + delta);
    text = FormatValue();
}

void FxSpinEdit::OnKeyDown(Key key, int) {
    switch (key) {
    case Key::Up:
        Step(step);
        break;
    case Key::Down:
        Step(-step);
        break;
    case Key::Backspace:
        if (text.empty()) break;
        text.pop_back();
        ApplyText();
        ResetCaretBlink();
        Invalidate();
        break;
    case Key::Enter:
        Commit();
        break;
    default:
        break;
    }
}

void FxSpinEdit::OnMouseDown(PointF local, MouseButton button) {
    // Only presses in the button column step: the top half steps up and the bottom half steps
    // down.
    if (button != MouseButton::Left || local.x < Width() - kButtonsWidth) return;
    Step(local.y < Height() / 2 ? step : -step);
}

bool FxSpinEdit::OnMouseWheel(float notches) {
    // Positive notches step up. Fractional notches give fractional steps: 0.5 notch with step 1
    // adds 0.5 before clamping.
    Step(double(notches) * step);
    return true;
}

CursorId FxSpinEdit::GetCursor(PointF local) {
    return local.x < Width() - kButtonsWidth ? CursorId::IBeam : CursorId::Arrow;
}

// Editing starts from the formatted value, so typed digits are appended to it.
void FxSpinEdit::OnFocusIn() {
    editing = true;
    text = FormatValue();
    ResetCaretBlink();
    Invalidate();
}

void FxSpinEdit::OnFocusOut() {
    // Commit runs while editing is still true, then Paint shows FormatValue once editing is false.
    Commit();
    editing = false;
    Invalidate();
}

void FxSpinEdit::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    PaintFieldFrame(canvas, w, h, focused, false);
    if (font) {
        // While editing, the typed text shows as it is; otherwise the value is formatted afresh.
        const std::u16string shown = editing ? text : FormatValue();
        const RectF box{kTextLeft, 0, w - 22, h};
        // A long typed number must not run over the buttons; the caret at the left edge of
        // an empty text stays whole.
        const int depth = canvas.Save();
        canvas.ClipRect({kTextLeft - 2, 0, w - kButtonsWidth - 1, h}, false, false);
        DrawTextIn(canvas, shown, box, font.get(), theme.text, kTextLeftMiddle);
        if (focused && IsCaretVisible()) {
            // The caret sits after the last character, since input is only appended.
            const float x = kTextLeft + MeasureWidth(canvas, shown, font.get());
            StrokeLine(canvas, {x, 6}, {x, h - 6}, theme.text);
        }
        canvas.Restore(depth);
    }
    // The button column: a divider, then an up chevron centred at a quarter of the height and a
    // down chevron at three quarters.
    const float bx = w - kButtonsWidth;
    StrokeLine(canvas, {bx, 3}, {bx, h - 3}, theme.border);
    const float cx = w - kButtonsWidth / 2;
    const float up = h / 4, down = 3 * h / 4;
    StrokeLine(canvas, {cx - 3, up + 2}, {cx, up - 2}, theme.text2, 1.3f);
    StrokeLine(canvas, {cx, up - 2}, {cx + 3, up + 2}, theme.text2, 1.3f);
    StrokeLine(canvas, {cx - 3, down - 2}, {cx, down + 2}, theme.text2, 1.3f);
    StrokeLine(canvas, {cx, down + 2}, {cx + 3, down - 2}, theme.text2, 1.3f);
}

} // namespace duic
