#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <optional>
#include <string>

namespace duic {

// One line of text, optionally a link: a link underlines itself while hovered. A left press
// followed by a left release inside runs onClick whether or not the label is a link (dialogs
// use plain labels as buttons too); a label takes no focus, so no key does. The colour is
// darkColor while the palette is dark, else the palette token, else color, else the
// palette's text. With ellipsis set, a text wider than the label ends in "…" at a whole
// character instead of being cut at the edge.
class FxLabel : public Widget {
public:
    explicit FxLabel(Ref<Font> textFont) : font(std::move(textFont)) {}
    ~FxLabel() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;

    void SetText(std::u16string newText);
    void SetOnClick(std::function<void()> fn) { onClick = std::move(fn); }
    Color TextColor() const;

    Ref<Font> font;
    std::u16string text;
    std::optional<Color> color;
    std::optional<Color> darkColor;
    std::string colorToken;
    unsigned align = 0x21; // TextFlags: left, vertically centred
    bool link = false;
    bool ellipsis = false;
    bool hovered = false;
    bool pressed = false;
    std::u16string linkUrl; // for the owner; the label never opens it
    std::function<void()> onClick;
};

} // namespace duic
