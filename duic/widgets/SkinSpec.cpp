/*
 * Turns skin texts from layouts into values: a state suffix into a button state index, and a
 * "file#width" sprite text into its path and cell width.
 */
#include "duic/widgets/SkinSpec.h"

#include "platform/Numbers.h"

namespace duic {

bool ParseSkinState(std::string_view suffix, int& state) {
    // Only ASCII letters are folded, so a suffix whose case differs in any other character never
    // matches.
    std::string lower(suffix);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower == "normal")
        state = kStateNormal;
    else if (lower == "hover")
        state = kStateHover;
    else if (lower == "down" || lower == "pressed")
        state = kStateDown;
    else if (lower == "disabled")
        state = kStateDisabled;
    else if (lower == "selected")
        state = kStateSelected;
    else
        return false;
    return true;
}

bool ParseSpriteSpec(std::string_view text, std::string& path, int& cellSize) {
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos) return false;
    path = text.substr(0, hash);
    // Everything after the first '#' is parsed as the width; path is set even when the width then
    // fails, so callers must check the result.
    cellSize = platform::ParseLong32(text.substr(hash + 1));
    return cellSize > 0;
}

} // namespace duic
