#pragma once

#include <functional>

namespace duic {

// Called after the process-wide palette changed; empty unless someone installs it.
// Created empty on first use.
std::function<void()>& ThemeChangeHook();

} // namespace duic
