#pragma once

#include <string>
#include <string_view>
#include <vector>

// The "items" attribute of the list-like widgets: UTF-8 texts separated by ';'.
namespace duic {

// List box and combo box: every piece before a ';' is an item, also an empty one; the piece
// after the last ';' only when it is not empty. "a;;b" gives 3, "a;b;" 2, ";a" 2, "" none.
std::vector<std::u16string> SplitListItems(std::string_view value);

// Segmented control: empty pieces are dropped. ";a;;b;" gives a and b.
std::vector<std::u16string> SplitSegmentItems(std::string_view value);

} // namespace duic
