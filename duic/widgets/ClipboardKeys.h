#pragma once

#include "duic/core/Hooks.h"
#include "duic/core/Input.h"
#include "duic/core/TextRules.h"

#include <cstdint>
#include <string>

namespace duic {

// Ctrl+A selects all, Ctrl+C copies the selection, Ctrl+X cuts it and Ctrl+V puts the
// clipboard's text in its place, for every text control. False for other keys and when
// the text is unchanged; true tells the control to drop what it derived from the text.
inline bool ApplyClipboardKey(Key key, std::u16string& text, int32_t& caret, int32_t& anchor) {
    switch (key) {
    case Key::A:
        anchor = 0;
        caret = int32_t(text.size());
        return false;
    case Key::C:
    case Key::X: {
        const TextSpan span = SelectionSpan(text, caret, anchor);
        if (span.empty()) return false;
        if (SetClipboardTextHook)
            SetClipboardTextHook(text.substr(size_t(span.start), size_t(span.end - span.start)));
        return key == Key::X && EraseSelection(text, caret, anchor);
    }
    case Key::V: {
        // The read may run a nested loop; the control keeps its state meanwhile.
        const std::u16string pasted = GetClipboardTextHook ? GetClipboardTextHook() : std::u16string();
        ReplaceSelection(text, caret, anchor, pasted);
        return true;
    }
    default:
        return false;
    }
}

} // namespace duic
