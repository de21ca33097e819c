#pragma once

#include "duic/render/Resources.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace duic {

class ICanvas;

// A line of text fitted to a width: the text itself when it fits, else its longest start that
// fits with a "…" after it, cut between grapheme clusters, so no letter is clipped in half
// and no surrogate pair is split. Only "…" is left when not even one cluster fits beside it.
std::u16string FitWithEllipsis(ICanvas& canvas, std::u16string_view text, const Font* font, float width);

// How many units of the text FitWithEllipsis keeps before the "…": the whole length when the
// text fits, so a painter that finds its text fits makes no copy of it.
size_t FitLength(ICanvas& canvas, std::u16string_view text, const Font* font, float width);

inline constexpr std::u16string_view kEllipsis = u"\u2026";

// FitLength for a painter that fits the same texts at every paint, as the rows of a list:
// each text is measured and cut once for its font and width, then found by its text. The
// fonts are told apart by their description, since painters make them afresh; the cache
// serves one kind of canvas. Emptied when it would grow past kMaxEntries; a text longer
// than kMaxUnits is fitted afresh every time.
class FitCache {
public:
    static constexpr size_t kMaxEntries = 4096;
    static constexpr size_t kMaxUnits = 1024;

    size_t Length(ICanvas& canvas, std::u16string_view text, const Font* font, float width);
    size_t size() const { return m_entries.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
    };
    struct Entry {
        float width;
        size_t keep;
    };
    std::unordered_map<std::u16string, Entry, Hash, std::equal_to<>> m_entries;
    FontDesc m_desc; // of the font the entries were fitted with
};

} // namespace duic
