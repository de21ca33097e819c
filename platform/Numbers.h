#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Locale-free number parsing and formatting: GTK sets the process locale, and "1.5" must
// stay "1.5" under a comma-decimal locale.
namespace platform {

// The whole text is one base-10 number with an optional sign; false on anything else.
bool ParseInt32(std::string_view text, int32_t& out);
bool ParseInt64(std::string_view text, int64_t& out);

// Reads the leading base-10 number (leading blanks and a sign allowed) and ignores what
// follows it, as strtol does; false when there are no digits or the value is out of range.
bool ParseLeadingInt64(std::string_view text, int64_t& out);

// atof in the C locale: leading blanks, trailing junk ignored, 0 without a number.
double ParseDouble(std::string_view text);

// Like atol on a 32-bit long: the leading number clamped to the int32 range, 0 without one.
int32_t ParseLong32(std::string_view text);

// %g with the given significant digits ("12", "12.5", "1.23457e+06").
std::string FormatGeneral(double value, int precision = 6);
// %.Nf.
std::string FormatFixed(double value, int decimals);
std::string FormatInt(int64_t value);
std::u16string FormatIntW(int64_t value);

} // namespace platform
