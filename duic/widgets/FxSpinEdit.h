#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace duic {

// Digits after the point a spin edit shows at most: 10^15 still fits the integer path of
// the formatting, and more digits than a double holds would only show noise.
inline constexpr int kSpinMaxDecimals = 15;

// The value rounded half up to the decimals (held to 0..kSpinMaxDecimals), in plain digits
// with a "." and never an exponent or a locale separator. A negative value keeps its "-"
// even when every digit is 0 ("-0.00"). Magnitudes whose scaled value would not fit 64 bits
// are written from the double's exact decimal expansion instead.
std::u16string FormatSpinValue(double value, int decimals);

// A number field: a value kept inside [min, max] with a fixed count of decimals, stepped by
// two arrow buttons at the right edge, Up and Down, or the wheel, or typed. While focused
// the text is the user's: digits, one leading "-" and one "." (with decimals) are appended
// at the end, and the value follows the text live; Enter or leaving the field reads the
// text back, clamps and reformats it. onChange follows every change of the value.
class FxSpinEdit : public Widget {
public:
    // The step buttons: the right 18 units, the upper half steps up.
    static constexpr float kButtonsWidth = 18;
    static constexpr float kTextLeft = 10;

    explicit FxSpinEdit(Ref<Font> textFont);
    ~FxSpinEdit() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    bool OnMouseWheel(float notches) override;
    CursorId GetCursor(PointF local) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;

    void SetOnChange(std::function<void(double)> fn) { onChange = std::move(fn); }
    // Limited to max, then raised to min; reformats the text unless editing; onChange when
    // the value changed; repaints.
    void SetValue(double x);
    std::u16string FormatValue() const { return FormatSpinValue(value, decimals); }
    // Reads the text (an empty one keeps the value), sets and reformats.
    void Commit();
    // The value follows the typed text (empty reads as 0); the text stays as typed.
    void ApplyText();
    // Whether a typed character would be appended to the text now.
    bool Accepts(char16_t ch) const;

    Ref<Font> font;
    double min = 0;
    double max = 100;
    double value = 0;
    double step = 1;
    int32_t decimals = 0;
    bool editing = false;
    std::u16string text = u"0";
    std::function<void(double)> onChange;

private:
    void Step(double delta);
    void ReportChange();
};

} // namespace duic
