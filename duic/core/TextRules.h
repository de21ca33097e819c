#pragma once

#include "duic/core/CodePoints.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// Caret and word rules shared by every text control. Positions count UTF-16 units, but a
// caret never rests between the halves of a surrogate pair: an edit there would leave two
// lone surrogates and corrupt the text. Stepping and deleting go by code point.
namespace duic {

// Position i lies between a high and a low surrogate.
inline bool SplitsPair(std::u16string_view text, int64_t i) {
    return i > 0 && uint64_t(i) < text.size() && (text[size_t(i) - 1] & 0xFC00) == 0xD800 &&
           (text[size_t(i)] & 0xFC00) == 0xDC00;
}

// Inside [0, length], moved back to the start of a pair it would split. Positions taken
// from caches of an older text go through here.
inline int32_t ClampCaret(std::u16string_view text, int64_t i) {
    const int64_t c = std::clamp<int64_t>(i, 0, int64_t(text.size()));
    return int32_t(SplitsPair(text, c) ? c - 1 : c);
}

// One code point back; 0 stays 0.
inline int32_t PrevCaret(std::u16string_view text, int64_t i) {
    const int32_t c = ClampCaret(text, i);
    if (c == 0) return 0;
    return SplitsPair(text, c - 1) ? c - 2 : c - 1;
}

// One code point on; the end stays the end.
inline int32_t NextCaret(std::u16string_view text, int64_t i) {
    const int32_t c = ClampCaret(text, i);
    return c + int32_t(CodePointUnits(text, size_t(c)));
}

// The cluster at i whose first code point takes baseUnits units, from the character tables.
size_t ClusterUnitsAfter(std::u16string_view text, size_t i, size_t baseUnits);

// Units of the grapheme cluster starting at index i, the piece a wrap keeps together and
// measures as one: a code point with the marks, joiners, variation selectors and emoji
// modifiers after it, a pictograph joined on by a zero-width joiner, a pair of regional
// indicators, a Hangul syllable of conjoining jamo. A lone mark would be shaped on a dotted
// circle, far wider than it shows beside its base. 0 at or past the end.
inline size_t ClusterUnits(std::u16string_view text, size_t i) {
    const size_t n = CodePointUnits(text, i);
    // Nothing below U+0300 joins what comes before it: plain text looks at one unit more.
    if (i + n >= text.size() || text[i + n] < 0x300) return n;
    return ClusterUnitsAfter(text, i, n);
}

// Units a double click takes as part of a word: ASCII letters and digits, '_', and
// everything from the CJK radicals up (both halves of a pair included, so words never
// split one).
inline bool IsWordUnit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
           c >= 0x2E80;
}

struct TextSpan {
    int32_t start = 0;
    int32_t end = 0;

    bool empty() const { return start >= end; }
    friend constexpr bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The run of word units touching position i (clamped); empty at i when there is none.
inline TextSpan WordAround(std::u16string_view text, int64_t i) {
    const int32_t p = ClampCaret(text, i);
    int32_t s = p, e = p;
    while (s > 0 && IsWordUnit(text[size_t(s) - 1])) --s;
    while (size_t(e) < text.size() && IsWordUnit(text[size_t(e)])) ++e;
    return {s, e};
}

// The selection between caret and anchor, clamped to the text.
inline TextSpan SelectionSpan(std::u16string_view text, int64_t caret, int64_t anchor) {
    return {ClampCaret(text, std::min(caret, anchor)), ClampCaret(text, std::max(caret, anchor))};
}

// Removes the selection, caret and anchor meeting at its start; false when there is none.
inline bool EraseSelection(std::u16string& text, int32_t& caret, int32_t& anchor) {
    const TextSpan s = SelectionSpan(text, caret, anchor);
    caret = anchor = s.start;
    if (s.empty()) return false;
    text.erase(size_t(s.start), size_t(s.end - s.start));
    return true;
}

// Backspace (forward false) or Delete: the selection, else the code point before or after
// the caret. False when the text is unchanged.
inline bool EraseAtCaret(std::u16string& text, int32_t& caret, int32_t& anchor, bool forward) {
    caret = ClampCaret(text, caret);
    anchor = ClampCaret(text, anchor);
    if (EraseSelection(text, caret, anchor)) return true;
    const int32_t from = forward ? caret : PrevCaret(text, caret);
    const int32_t to = forward ? NextCaret(text, caret) : caret;
    if (from == to) return false;
    text.erase(size_t(from), size_t(to - from));
    caret = anchor = from;
    return true;
}

// Puts insert in place of the selection, the caret after it.
inline void ReplaceSelection(std::u16string& text, int32_t& caret, int32_t& anchor,
                             std::u16string_view insert) {
    EraseSelection(text, caret, anchor);
    text.insert(size_t(caret), insert);
    caret = anchor = caret + int32_t(insert.size());
}

} // namespace duic
