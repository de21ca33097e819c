#pragma once

#include <string>
#include <string_view>

namespace duic {
class Font;
class ICanvas;
} // namespace duic

// A line of text fitted to a width for the view's names (the drive selector, the status
// bar and the drive list): the text itself when it fits, else its longest start that fits
// with a "…" after it, cut between grapheme clusters, so no letter is clipped in half.
std::u16string FitWithEllipsis(duic::ICanvas& canvas, std::u16string_view text, const duic::Font* font,
                               float width);
