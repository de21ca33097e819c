/*
 * Converts between UTF-8 and UTF-16 one code point at a time. DecodeUtf8Sequence reads one
 * well-formed UTF-8 sequence, AppendUtf16 and AppendUtf8 write one code point, and the two
 * converters at the end loop over the text with them. Ill-formed UTF-8 becomes one U+FFFD per
 * maximal subpart, whose length MaximalSubpart finds with the same lead-byte table as the decoder.
 * An unpaired UTF-16 surrogate becomes U+FFFD in UTF-8, and the two surrogate helpers use the same
 * pairing rule within UTF-16.
 */
#include "platform/Utf.h"

namespace platform {

size_t DecodeUtf8Sequence(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t need;
    // lo and hi bound only the first continuation byte. The limits for E0, ED, F0 and F4 reject
    // overlong forms, surrogates and values past U+10FFFF. After the first continuation byte, the
    // loop resets the bounds to 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        // A sequence cut off by the end of the text fails just like a bad byte. For example, E2 82
        // AC gives cp = 0x2, then 0x82, then 0x20AC, with a length of 3.
        if (i + k >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return need + 1;
}

// Length of the maximal subpart of an ill-formed sequence at s[i]: the lead byte plus the
// continuation bytes that were still acceptable before the sequence broke off.
static size_t MaximalSubpart(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else return 1;
    size_t k = 1;
    // k counts the lead byte plus the continuation bytes that were accepted. Stopping at a bad
    // byte or at the end leaves that byte for the next round. E0 80 gives 1, because 80 is below
    // A0. E2 82 41 gives 2, and the 41 is decoded next.
    for (; k <= need && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) break;
        lo = 0x80;
        hi = 0xBF;
    }
    return k;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    // Surrogate values below 0x10000 pass through here as a single unit; only AppendUtf8 replaces
    // them.
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // For example, U+1F600 becomes 0xF600 after the subtraction, which gives 0xD800 + 0x3D =
        // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool HasLoneSurrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate followed by a low one is a pair and is skipped as a whole; any other
        // unit from D800 to DFFF is lone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

std::u16string ReplaceLoneSurrogates(std::u16string_view text) {
    std::u16string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out[i] = 0xFFFD;
        }
    }
    return out;
}

} // namespace platform

std::u16string Utf8ToWide(std::string_view utf8) {
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit: a 4-byte sequence gives two, and each
    // invalid subpart of one or more bytes gives one. So this reservation always suffices.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (size_t n = platform::DecodeUtf8Sequence(utf8, i, cp)) {
            platform::AppendUtf16(out, cp);
            i += n;
        } else {
            out.push_back(0xFFFD);
            i += platform::MaximalSubpart(utf8, i);
        }
    }
    return out;
}

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    // One unit needs at most three UTF-8 bytes, and a pair needs four, so 1.5 bytes per unit is
    // only a first guess that the string may grow past.
    out.reserve(wide.size() + wide.size() / 2);
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
            // surrogate is left as it is, and AppendUtf8 turns it into U+FFFD.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        platform::AppendUtf8(out, c);
    }
    return out;
}
