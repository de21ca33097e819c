/*
 * Parses and formats numbers without regard to the process locale. Whole-text integer parsing and
 * all formatting use std::from_chars and std::to_chars, which never consult it. The atof- and
 * atol-like forms call strtod_l and strtoll_l with a C locale that is made once.
 */
#include "platform/Numbers.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <system_error>

namespace platform {
namespace {

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

template <typename T> bool ParseWhole(std::string_view text, T& out) {
    // from_chars takes no '+', so one is removed. "+-5" is refused, since the rest would otherwise
    // parse as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    T value{};
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return false;
    out = value;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

bool ParseInt32(std::string_view text, int32_t& out) { return ParseWhole(text, out); }
bool ParseInt64(std::string_view text, int64_t& out) { return ParseWhole(text, out); }

bool ParseLeadingInt64(std::string_view text, int64_t& out) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Parse the digits as unsigned magnitude so INT64_MIN stays representable.
    uint64_t magnitude = 0;
    const auto* begin = text.data() + i;
    const auto* end = text.data() + text.size();
    // Unsigned from_chars accepts no sign, so "--5" leaves ptr at begin and fails.
    auto [ptr, ec] = std::from_chars(begin, end, magnitude);
    if (ptr == begin || ec != std::errc()) return false;
    if (negative) {
        if (magnitude > uint64_t(INT64_MAX) + 1) return false;
        // "-9223372036854775808" gives a magnitude of INT64_MAX + 1, which is set directly because
        // negating it as int64 would overflow.
        out = magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > uint64_t(INT64_MAX)) return false;
        out = static_cast<int64_t>(magnitude);
    }
    return true;
}

double ParseDouble(std::string_view text) {
    std::string buf(text);
    return strtod_l(buf.c_str(), nullptr, CLocale());
}

int32_t ParseLong32(std::string_view text) {
    std::string buf(text);
    const long long v = strtoll_l(buf.c_str(), nullptr, 10, CLocale());
    // strtoll_l saturates at the long long range, and the result is clamped again: "3000000000"
    // gives INT32_MAX.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::string FormatGeneral(double value, int precision) {
    std::array<char, 64> buf;
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, precision);
    if (ec != std::errc()) return {};
    return std::string(buf.data(), ptr);
}

std::string FormatFixed(double value, int decimals) {
    // Fixed notation of values near 1e308 needs over 300 digits; when decimals push the text past
    // 400 bytes, the result is "".
    std::array<char, 400> buf;
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    return std::string(buf.data(), ptr);
}

std::string FormatInt(int64_t value) {
    std::array<char, 24> buf;
    // INT64_MIN takes 20 characters, so 24 always fits and the error is not checked.
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    (void)ec;
    return std::string(buf.data(), ptr);
}

std::u16string FormatIntW(int64_t value) {
    const std::string s = FormatInt(value);
    // Digits and '-' are ASCII, so widening each byte gives the same text.
    return std::u16string(s.begin(), s.end());
}

} // namespace platform
