#pragma once

#include "duic/render/Saturate.h"
#include "duic/render/Types.h"

#include <string>
#include <string_view>

// Text parsers of attribute values. All are locale-free.
namespace duic {

// "#RRGGBB" or "#AARRGGBB" (a bad hex digit counts as 0); otherwise up to four decimal
// values "r,g,b,a" keeping their low eight bits, alpha defaulting to 255.
Color ParseColor(std::string_view text);

// ParseFloat, the leading decimal number of a text, comes from duic/render/Saturate.h.

// Sizes, positions and weights of layouts stay within this many units either side of 0:
// past 2^24 a float no longer holds whole units, and sums and products of such values, as
// layouts make them, stay finite.
inline constexpr float kMaxLayoutUnits = 16777216.0f;

// ParseFloat for a size, position or weight: false, out unchanged, for what no layout can
// use (NaN, infinities, magnitudes past kMaxLayoutUnits), so the attribute counts as unset.
bool ParseLayoutUnits(std::string_view text, float& out);

// ParseFloat truncated toward zero, saturating at the int range (NaN gives 0).
int ParseTruncatedInt(std::string_view text);

// Only "true" and "1" are true; case matters.
bool ParseBool(std::string_view text);

// Sides of the base "dock" attribute.
enum DockSide : int {
    kDockNone = 0,
    kDockTop = 1,
    kDockBottom = 2,
    kDockLeft = 3,
    kDockRight = 4,
    kDockFill = 5,
};
// "top", "bottom", "left", "right", "fill"; anything else kDockNone.
int ParseDock(std::string_view text);

// "x,y,width,height"; missing pieces are 0, a fifth and later ones are ignored.
RectF ParseRect(std::string_view text);
// ParseRect whose pieces ParseLayoutUnits accepts; false, out unchanged, when one is refused.
bool ParseLayoutRect(std::string_view text, RectF& out);

// UTF-8 to UTF-16. Invalid bytes give U+FFFD and decoding resumes at the offending byte;
// a sequence cut off by the end gives U+FFFD for its lead byte alone.
std::u16string DecodeUtf8(std::string_view utf8);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string EncodeUtf8(std::u16string_view text);

} // namespace duic
