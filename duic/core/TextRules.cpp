// Grapheme clusters for the text rules, from GLib's character tables.
#include "duic/core/TextRules.h"

#include <glib.h>

namespace duic {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

char32_t CodePointAt(std::u16string_view text, size_t i, size_t units) {
    if (units == 2) return 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    return text[i];
}

// Characters that never start a cluster of their own after a base (Grapheme_Extend and
// SpacingMark, and the joiners and emoji modifiers that behave as they do).
bool Extends(char32_t c) {
    return g_unichar_ismark(gunichar(c)) || c == kZeroWidthJoiner || c == 0x200C ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

bool IsPictograph(char32_t c) {
    const GUnicodeType type = g_unichar_type(gunichar(c));
    // Emoji newer than the tables are still unassigned there.
    return type == G_UNICODE_OTHER_SYMBOL || (c >= 0x1F000 && c <= 0x1FFFD && type == G_UNICODE_UNASSIGNED);
}

// Conjoining jamo and precomposed syllables.
bool IsHangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
}

bool IsRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether a conjoining jamo or syllable of kind next continues one of kind prev.
bool JoinsHangul(GUnicodeBreakType prev, GUnicodeBreakType next) {
    switch (prev) {
    case G_UNICODE_BREAK_HANGUL_L_JAMO:
        return next == G_UNICODE_BREAK_HANGUL_L_JAMO || next == G_UNICODE_BREAK_HANGUL_V_JAMO ||
               next == G_UNICODE_BREAK_HANGUL_LV_SYLLABLE || next == G_UNICODE_BREAK_HANGUL_LVT_SYLLABLE;
    case G_UNICODE_BREAK_HANGUL_V_JAMO:
    case G_UNICODE_BREAK_HANGUL_LV_SYLLABLE:
        return next == G_UNICODE_BREAK_HANGUL_V_JAMO || next == G_UNICODE_BREAK_HANGUL_T_JAMO;
    case G_UNICODE_BREAK_HANGUL_T_JAMO:
    case G_UNICODE_BREAK_HANGUL_LVT_SYLLABLE:
        return next == G_UNICODE_BREAK_HANGUL_T_JAMO;
    default:
        return false;
    }
}

} // namespace

// The units of the cluster whose first code point takes baseUnits units at i.
size_t ClusterUnitsAfter(std::u16string_view text, size_t i, size_t baseUnits) {
    size_t n = baseUnits;
    const char32_t base = CodePointAt(text, i, n);
    if (base < 0x20) return n; // nothing joins a control character
    char32_t prev = base;
    GUnicodeBreakType prevHangul =
        IsHangul(base) ? g_unichar_break_type(gunichar(base)) : G_UNICODE_BREAK_UNKNOWN;
    bool riPair = false; // a regional indicator already has its partner
    while (i + n < text.size()) {
        const size_t units = CodePointUnits(text, i + n);
        const char32_t c = CodePointAt(text, i + n, units);
        const GUnicodeBreakType hangul =
            IsHangul(c) ? g_unichar_break_type(gunichar(c)) : G_UNICODE_BREAK_UNKNOWN;
        bool joins = c >= 0x300 && (Extends(c) || (prev == kZeroWidthJoiner && IsPictograph(c)) ||
                                    JoinsHangul(prevHangul, hangul));
        if (!joins && !riPair && IsRegionalIndicator(prev) && IsRegionalIndicator(c)) {
            joins = true;
            riPair = true;
        }
        if (!joins) break;
        n += units;
        prev = c;
        prevHangul = hangul;
    }
    return n;
}

} // namespace duic
