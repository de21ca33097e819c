#pragma once

#include "duic/core/Widget.h"
#include "duic/render/Resources.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace duic {

// The single-line text box: UTF-16 text with a caret and a selection, typed characters,
// editing and clipboard keys, IME composition and horizontal scrolling. Positions are UTF-16
// units. Children docked left or right are adornments that narrow the text.
class FxEdit : public Widget {
public:
    explicit FxEdit(Ref<Font> textFont);
    ~FxEdit() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    void OnDoubleClick(PointF local) override;
    CursorId GetCursor(PointF local) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;
    void SetCompositionText(std::u16string_view compositionText) override;
    RectF GetCaretRect() override;

    // Caret and anchor go to the end; onChange is not called.
    void SetText(std::u16string newText);
    void SetPlaceholder(std::u16string newPlaceholder) { placeholder = std::move(newPlaceholder); }
    void SetOnSubmit(std::function<void(const std::u16string&)> fn) { onSubmit = std::move(fn); }
    // Replaces the selection; returns the new caret. No callback, no repaint.
    int InsertText(std::u16string_view insert);
    bool DeleteSelection();
    void SetCaret(int index, bool extend);
    std::u16string GetSelectedText() const;
    // The caret index nearest to x (own coordinates) from the last paint's positions.
    int CaretIndexAtX(float x) const;
    RectF TextRect() const;

    Ref<Font> font;
    std::u16string text;
    std::u16string placeholder;
    std::u16string composition;
    int32_t caret = 0;
    int32_t anchor = 0;
    bool dragging = false;
    float padding = 6;
    float sideGap = 6;
    float scrollX = 0;
    float caretX = 4;
    std::vector<float> caretXs; // caretXs[i]: width of the first i units, as last painted
    std::function<void(const std::u16string&)> onChange;
    std::function<void(const std::u16string&)> onSubmit;

private:
    int32_t Length() const { return int32_t(text.size()); }
    void Changed();
};

} // namespace duic
