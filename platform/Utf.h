#pragma once

#include <string>
#include <string_view>

// The one UTF-8/UTF-16 text converter of the program. Invalid UTF-8 decodes to U+FFFD
// (one per maximal invalid subpart); a lone surrogate encodes as U+FFFD (EF BF BD).
// File names do not go through here: see PathCodec.h.
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

namespace platform {

// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values past U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// Appends the UTF-16 form of one code point (U+FFFD past U+10FFFF).
void AppendUtf16(std::u16string& out, char32_t cp);

// The text with every lone surrogate replaced by U+FFFD: what display, clipboard text and
// exports show for file names holding bytes that are not UTF-8.
std::u16string ReplaceLoneSurrogates(std::u16string_view text);
bool HasLoneSurrogate(std::u16string_view text);

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there do not
// start one (truncated, overlong, surrogate, out of range or a stray continuation byte).
// On success cp receives the code point.
size_t DecodeUtf8Sequence(std::string_view s, size_t i, char32_t& cp);

} // namespace platform
