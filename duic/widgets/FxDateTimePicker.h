#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/PickerField.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace duic {

// A date held as year x 10000 + month x 100 + day, shown as year-month-day: the year with
// at least four digits, month and day with two, zero-padded and unchecked. A negative date
// shows as "-" and the text of its magnitude.
std::u16string DateText(int32_t date);

// The date and a calendar symbol; a click asks the date-picker hook (see PickerField).
class FxDateTimePicker : public PickerField<int> {
public:
    explicit FxDateTimePicker(Ref<Font> textFont);
    ~FxDateTimePicker() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;

    int32_t date = 20260101;

private:
    int& Held() override { return date; }
    void PaintValue(ICanvas& canvas) override;
};

} // namespace duic
