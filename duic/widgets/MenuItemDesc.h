#pragma once

#include <functional>
#include <string>
#include <vector>

namespace duic {

// One entry of a popup menu. Copies are deep: the children and the action are copied too,
// so a menu host can keep its own copy after the caller's array has gone.
struct MenuItemDesc {
    std::u16string text; // empty for a separator
    bool separator = false;
    std::function<void()> action; // may be empty
    bool checked = false;
    // Not empty: the entry opens a submenu instead of running its action.
    std::vector<MenuItemDesc> children;
};

} // namespace duic
