#include "duic/core/Parse.h"

#include "duic/render/Saturate.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"

namespace duic {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

uint8_t HexPair(std::string_view s, size_t i) {
    return uint8_t(HexDigit(s[i]) << 4 | HexDigit(s[i + 1]));
}

// Bytes to skip after an invalid sequence at i: up to the first byte that breaks it, so a
// following valid character is never swallowed; a sequence cut off by the end of the text
// and an invalid lead byte consume themselves only.
size_t InvalidSequenceLength(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0; // overlong
        if (b0 == 0xED) hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90; // overlong
        if (b0 == 0xF4) hi = 0x8F; // past U+10FFFF
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return k;
        lo = 0x80;
        hi = 0xBF;
    }
    return 1;
}

} // namespace

Color ParseColor(std::string_view text) {
    if (text.size() == 7 && text[0] == '#')
        return Color{255, HexPair(text, 1), HexPair(text, 3), HexPair(text, 5)};
    if (text.size() == 9 && text[0] == '#')
        return Color{HexPair(text, 1), HexPair(text, 3), HexPair(text, 5), HexPair(text, 7)};

    // Decimal "r,g,b,a"; values are read like a 32-bit atol and keep their low byte.
    uint8_t v[4] = {0, 0, 0, 255};
    size_t start = 0;
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        size_t comma = text.find(',', start);
        const bool last = comma == std::string_view::npos;
        std::string_view piece = text.substr(start, last ? std::string_view::npos : comma - start);
        if (!last || !piece.empty()) v[i] = uint8_t(uint32_t(platform::ParseLong32(piece)));
        if (last) break;
        start = comma + 1;
    }
    return Color{v[3], v[0], v[1], v[2]};
}

bool ParseLayoutUnits(std::string_view text, float& out) {
    const float v = ParseFloat(text);
    if (!(v >= -kMaxLayoutUnits && v <= kMaxLayoutUnits)) return false;
    out = v;
    return true;
}

int ParseTruncatedInt(std::string_view text) {
    return TruncateToInt(platform::ParseDouble(text));
}

bool ParseBool(std::string_view text) {
    return text == "true" || text == "1";
}

int ParseDock(std::string_view text) {
    if (text == "top") return kDockTop;
    if (text == "bottom") return kDockBottom;
    if (text == "left") return kDockLeft;
    if (text == "right") return kDockRight;
    if (text == "fill") return kDockFill;
    return kDockNone;
}

namespace {

// The four pieces of a rectangle's text, each read by parse; false when one is refused.
template <typename ParsePiece> bool ParseRectPieces(std::string_view text, RectF& out, ParsePiece&& parse) {
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',');
        if (!parse(text.substr(0, comma), v[i])) return false;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    out = RectF{v[0], v[1], v[0] + v[2], v[1] + v[3]};
    return true;
}

} // namespace

RectF ParseRect(std::string_view text) {
    RectF r{};
    ParseRectPieces(text, r, [](std::string_view piece, float& v) {
        v = ParseFloat(piece);
        return true;
    });
    return r;
}

bool ParseLayoutRect(std::string_view text, RectF& out) {
    return ParseRectPieces(text, out, ParseLayoutUnits);
}

std::u16string DecodeUtf8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        if (size_t n = platform::DecodeUtf8Sequence(utf8, i, cp)) {
            platform::AppendUtf16(out, cp);
            i += n;
            continue;
        }
        out.push_back(0xFFFD);
        i += InvalidSequenceLength(utf8, i);
    }
    return out;
}

std::string EncodeUtf8(std::u16string_view text) {
    return WideToUtf8(text);
}

} // namespace duic
