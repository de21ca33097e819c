#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace duic {

// Chip geometry of the tag input: chips and the input flow from the padding corner, left to
// right, onto new rows; a chip's last units hold its removal cross.
inline constexpr float kTagerPadding = 7;
inline constexpr float kTagerChipHeight = 24;
inline constexpr float kTagerRowStep = 30;
inline constexpr float kTagerChipExtra = 26; // added to the text's width
inline constexpr float kTagerChipGap = 6;
inline constexpr float kTagerCrossWidth = 16;

// A tag input: typed text becomes a removable chip on Enter or Tab when it holds more than
// blanks. The input always edits at its end; Backspace on an empty input removes the last
// chip, and so does a press on a chip's cross. Tags come only from typing.
class FxTager : public Widget {
public:
    explicit FxTager(Ref<Font> textFont);
    ~FxTager() override;

    void Paint(ICanvas& canvas) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    CursorId GetCursor(PointF local) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;

    void SetOnChange(std::function<void()> fn) { onChange = std::move(fn); }
    // Adds the input as a tag when it has a unit other than a blank; clears it always.
    void CommitInput();
    // Out of range does nothing.
    void RemoveTagAt(int index);
    // The tag whose cross holds a local point, from the last paint; -1 for none.
    int CrossAt(PointF local) const;

    Ref<Font> font;
    std::vector<std::u16string> tags;
    std::u16string input;
    std::vector<RectF> tagHitRects; // the cross of each chip, from the last paint
    std::function<void()> onChange;

private:
    void Changed();
};

} // namespace duic
