/*
 * Splits text at a one-byte delimiter into owned pieces, and on top of that tests whether a value
 * is one piece of a '|'-separated list.
 */
#include "config/TextList.h"

std::vector<std::string> SplitString(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Using <= lets the last piece through when it has no delimiter after it. For "a||b|", start
    // takes the values 0, 2, 3, 5 and 6, the empty spans are skipped, and 6 ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool ListContains(std::string_view value, std::string_view list) {
    if (value.empty()) return false;
    for (const std::string& piece : SplitString(list, '|')) {
        if (piece == value) return true;
    }
    return false;
}
