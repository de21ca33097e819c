#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// Tolerant readers of one field of a JSON object from the maker's servers, which send
// numbers as numbers or as text. They never throw; a missing or unusable field gives 0 or
// empty text.
namespace obpublic {

// Integers, numbers truncated toward zero, and text read as a leading decimal integer
// ("12abc" gives 12). A value outside the 32-bit range gives 0, as do booleans, arrays,
// objects and null.
int32_t JsonGetInt(const nlohmann::json& value, std::string_view key);
// Text, or the decimal form of an integer; empty for anything else.
std::u16string JsonGetString(const nlohmann::json& value, std::string_view key);

// Parses text strictly (no comments); a leading byte-order mark is skipped. Discarded
// (is_discarded()) when it is not JSON.
nlohmann::json ParseJson(std::string_view utf8);

} // namespace obpublic
