/*
 * A single callback slot, created empty on first use, that SetThemePalette runs.
 */
#include "duic/core/ThemeChangeHook.h"

namespace duic {

std::function<void()>& ThemeChangeHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace duic
