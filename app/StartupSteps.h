#pragma once

#include "config/Settings.h"
#include "duic/core/WindowPlacement.h"

#include <string>

// Start-up and shutdown decisions that depend only on the settings, kept apart from the
// steps that act on them.

struct InstallRecordDecision {
    bool send = false;  // a first run or another version than last time
    bool first = false; // no earlier version is known
};
// Nothing for an empty version; versions compare exactly.
InstallRecordDecision DecideInstallRecord(bool settingsLoaded, const std::u16string& lastVersion,
                                          const std::u16string& version);

// The saved placement of the main window; false when none was saved. Whether it is used at
// all (large enough) and where it lands (on a monitor) is the window's concern.
bool PlacementFromSettings(const AppSettings& settings, duic::WindowPlacement& out);

// Records the main window's placement when it goes. The position is kept as it was when the
// display cannot tell where the window is.
void StorePlacement(AppSettings& settings, const duic::WindowPlacement& placement, bool positionKnown);

// The main window's minimum size in pixels.
inline constexpr int kMainMinWidth = 120;
inline constexpr int kMainMinHeight = 680;
// The main window's size in logical units when nothing was saved.
inline constexpr int kMainWidth = 1200;
inline constexpr int kMainHeight = 770;
