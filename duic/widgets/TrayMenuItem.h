#pragma once

#include <cstdint>
#include <string>

namespace duic {

// One entry of the tray icon's menu.
struct TrayMenuItem {
    int32_t id = 0; // the command chosen; 0 for a separator
    std::u16string text;
    bool separator = false; // id and text unused
    bool enabled = true;
};

} // namespace duic
