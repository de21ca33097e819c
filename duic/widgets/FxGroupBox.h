#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <optional>
#include <string>

namespace duic {

// A round frame with an optional title set into its top edge; the title's backing hides
// the frame line behind it. Children keep their own bounds.
class FxGroupBox : public Widget {
public:
    explicit FxGroupBox(Ref<Font> titleFont) : font(std::move(titleFont)) {}
    ~FxGroupBox() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    Ref<Font> font;
    std::u16string title;
    std::optional<Color> bg;    // the title's backing; "panel" when unset
    std::optional<Color> color; // the title's colour; "text2" when unset
};

} // namespace duic
