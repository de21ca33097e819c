#pragma once

#include "duic/core/Types.h"

#include <string>
#include <string_view>

// Text parsers of attribute values. All are locale-free.
namespace duic {

// "#RRGGBB" or "#AARRGGBB" (a bad hex digit counts as 0); otherwise up to four decimal
// values "r,g,b,a" keeping their low eight bits, alpha defaulting to 255.
Color ParseColor(std::string_view text);

// The leading decimal number as atof reads it in the C locale; 0 without one.
float ParseFloat(std::string_view text);

// UTF-8 to UTF-16. Invalid bytes give U+FFFD and decoding resumes at the offending byte;
// a sequence cut off by the end gives U+FFFD for its lead byte alone.
std::u16string DecodeUtf8(std::string_view utf8);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string EncodeUtf8(std::u16string_view text);

} // namespace duic
