/*
 * Converts file-name bytes to UTF-16 and back, carrying each byte that is not valid UTF-8 as a
 * lone surrogate so that WideToPath restores the exact bytes.
 */
#include "platform/PathCodec.h"

#include "platform/Utf.h"

namespace platform {

std::u16string PathToWide(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t cp;
        if (size_t n = DecodeUtf8Sequence(bytes, i, cp)) {
            AppendUtf16(out, cp);
            i += n;
        } else {
            // Only bytes from 0x80 up reach here, so the result lies in U+DC80..U+DCFF: byte 0xFF
            // becomes U+DCFF.
            out.push_back(static_cast<char16_t>(0xDC00 + b));
            ++i;
        }
    }
    return out;
}

std::string WideToPath(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // A surrogate pair joins into one code point: D83D DE00 gives 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace platform
