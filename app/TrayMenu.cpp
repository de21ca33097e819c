/*
 * Builds the tray icon's four menu entries from the program's callbacks and sends a chosen entry's
 * id back to the matching callback.
 */
#include "app/TrayMenu.h"

#include "app/AppCallbacks.h"
#include "config/Language.h"

std::vector<duic::TrayMenuItem> BuildTrayMenu(const AppCallbacks& callbacks) {
    std::vector<duic::TrayMenuItem> items(4);
    items[0] = {kTrayToggleMain, callbacks.TrayLabelMainWindow(), false, true};
    items[1] = {kTrayToggleFloating, callbacks.TrayLabelFloating(), false, true};
    // The separator carries id 0, which matches no command and so falls to RunTrayCommand's
    // default case.
    items[2] = {0, {}, true, true};
    items[3] = {kTrayExit, Tr("tray_exit"), false, true};
    return items;
}

void RunTrayCommand(AppCallbacks& callbacks, uint32_t id) {
    switch (id) {
    case kTrayToggleMain:
        callbacks.ToggleMainWindow();
        break;
    case kTrayExit:
        callbacks.RequestExit();
        break;
    case kTrayToggleFloating:
        callbacks.ToggleFloating();
        break;
    default:
        break;
    }
}
