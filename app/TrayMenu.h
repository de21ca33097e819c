#pragma once

#include "duic/widgets/TrayMenuItem.h"

#include <cstdint>
#include <vector>

struct AppCallbacks;

// The tray icon's menu, built anew at each opening so its labels say what a click will do.
inline constexpr int32_t kTrayToggleMain = 1001;
inline constexpr int32_t kTrayExit = 1002;
inline constexpr int32_t kTrayToggleFloating = 1003;

// Main window, floating window, a separator, exit.
std::vector<duic::TrayMenuItem> BuildTrayMenu(const AppCallbacks& callbacks);
// A chosen command; unknown ids do nothing.
void RunTrayCommand(AppCallbacks& callbacks, uint32_t id);
