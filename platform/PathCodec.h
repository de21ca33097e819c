#pragma once

#include <string>
#include <string_view>

namespace platform {

// File names are bytes. PathToWide decodes valid UTF-8 normally and maps every other byte
// to a lone surrogate U+DC80..U+DCFF; WideToPath maps such a surrogate back to its byte.
// The round trip is exact for any byte string, so every listed file can still be opened,
// moved or trashed. Show such text with ReplaceLoneSurrogates (Utf.h).
std::u16string PathToWide(std::string_view bytes);
std::string WideToPath(std::u16string_view wide);

} // namespace platform
