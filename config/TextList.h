#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pieces between delimiters, empty pieces dropped: "a||b|" gives "a", "b".
std::vector<std::string> SplitString(std::string_view text, char delimiter);
// True when value equals one piece of the '|'-separated list (exact, case-sensitive).
bool ListContains(std::string_view value, std::string_view list);
