/*
 * Maps saved settings to start-up choices and back, without touching windows or the network.
 */
#include "app/StartupSteps.h"

InstallRecordDecision DecideInstallRecord(bool settingsLoaded, const std::u16string& lastVersion,
                                          const std::u16string& version) {
    InstallRecordDecision d;
    if (version.empty()) return d;
    // Take a loaded last version "A" and a current "B": first is false, changed is true and send
    // is true. If both are "A", send is false.
    d.first = !(settingsLoaded && !lastVersion.empty());
    const bool changed = !lastVersion.empty() && lastVersion != version;
    d.send = d.first || changed;
    return d;
}

bool PlacementFromSettings(const AppSettings& settings, duic::WindowPlacement& out) {
    if (!settings.windowValid) return false;
    out = {};
    out.x = settings.windowX;
    out.y = settings.windowY;
    out.width = settings.windowW;
    out.height = settings.windowH;
    out.maximized = settings.windowMaximized;
    return true;
}

void StorePlacement(AppSettings& settings, const duic::WindowPlacement& placement, bool positionKnown) {
    settings.windowValid = true;
    // With the position unknown, the old x and y stay while the size and the maximized state are
    // updated.
    if (positionKnown) {
        settings.windowX = placement.x;
        settings.windowY = placement.y;
    }
    settings.windowW = placement.width;
    settings.windowH = placement.height;
    settings.windowMaximized = placement.maximized;
}
