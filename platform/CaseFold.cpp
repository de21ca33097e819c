/*
 * Builds two 65,536-entry UTF-16 case tables once. They come from the C.UTF-8 locale when either
 * spelling of it loads, and from an ASCII-only mapping otherwise. FoldLower, FoldUpper and
 * LowerTable then index the tables directly.
 */
#include "platform/CaseFold.h"

#include <array>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <memory>
#include <wctype.h>

namespace platform {
namespace {

struct FoldTables {
    std::array<char16_t, 65536> lower;
    std::array<char16_t, 65536> upper;

    FoldTables() {
        locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!loc) loc = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        for (unsigned c = 0; c < 65536; ++c) {
            char16_t lo = static_cast<char16_t>(c), up = static_cast<char16_t>(c);
            if (c < 0xD800 || c > 0xDFFF) {
                if (loc) {
                    const auto l = towlower_l(static_cast<wint_t>(c), loc);
                    const auto u = towupper_l(static_cast<wint_t>(c), loc);
                    // A mapping that leaves the BMP cannot fit in one unit, so the unit keeps
                    // itself.
                    if (l < 0x10000) lo = static_cast<char16_t>(l);
                    if (u < 0x10000) up = static_cast<char16_t>(u);
                } else if (c < 0x80) {
                    if (c >= 'A' && c <= 'Z') lo = static_cast<char16_t>(c + 32);
                    if (c >= 'a' && c <= 'z') up = static_cast<char16_t>(c - 32);
                }
            }
            lower[c] = lo;
            upper[c] = up;
        }
        if (loc) freelocale(loc);
    }
};

const FoldTables& Tables() {
    // The two tables take 256 KiB, so they live on the heap; the function-local static builds them
    // only once, even when first calls run at the same time.
    static const auto tables = std::make_unique<FoldTables>();
    return *tables;
}

} // namespace

char16_t FoldLower(char16_t c) { return Tables().lower[c]; }
char16_t FoldUpper(char16_t c) { return Tables().upper[c]; }
const char16_t* LowerTable() { return Tables().lower.data(); }

} // namespace platform
