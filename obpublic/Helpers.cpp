/*
 * Small helpers: a temp folder from TMPDIR, random lower-case names, and a date parse that packs
 * year, month and day into one integer.
 */
#include "obpublic/Helpers.h"

#include "platform/Utf.h"

#include <cstdlib>
#include <limits>
#include <random>

namespace obpublic {
namespace {

bool IsBlank(char16_t c) {
    // This covers space and the range from tab through carriage return: tab, newline, vertical
    // tab, form feed and CR.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// One "%d" of a scan: blanks, an optional sign, at least one digit. Digits past the
// 32-bit range fail instead of overflowing.
bool ScanInt(std::u16string_view text, size_t& i, int64_t& out) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t first = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // The limit is one above int32 max, so that "-2147483648" can still parse; the range check
        // below refuses the positive value 2147483648.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (i == first) return false;
    out = negative ? -value : value;
    return out >= std::numeric_limits<int32_t>::min() && out <= std::numeric_limits<int32_t>::max();
}

} // namespace

std::u16string GetTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    // TMPDIR is used only when it is absolute; a '/' is appended if it is missing.
    std::string folder = dir && dir[0] == '/' ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return Utf8ToWide(folder);
}

std::u16string RandomLowercaseName(int32_t n) {
    if (n <= 0) return {};
    // The generator is seeded once per thread and reused for each later call on that thread.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 25);
    std::u16string name;
    name.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) name += static_cast<char16_t>(u'a' + letter(generator));
    return name;
}

int32_t ParseDate(std::u16string_view text) {
    int64_t part[3] = {};
    size_t i = 0;
    // Three "%d" fields separated by single '-'; text after the third field is ignored.
    for (int field = 0; field < 3; ++field) {
        if (field > 0) {
            if (i >= text.size() || text[i] != u'-') return 0;
            ++i;
        }
        if (!ScanInt(text, i, part[field])) return 0;
    }
    if (part[0] <= 0) return 0;
    // For example, "12-3-4" gives 12*10000 + 3*100 + 4 = 120304. Any failure, or a year of 0 or
    // less, yields 0.
    const int64_t date = part[0] * 10000 + part[1] * 100 + part[2];
    return date > std::numeric_limits<int32_t>::max() || date < std::numeric_limits<int32_t>::min()
               ? 0
               : static_cast<int32_t>(date);
}

} // namespace obpublic
