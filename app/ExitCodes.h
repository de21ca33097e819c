#pragma once

// The process's exit codes besides the message loop's own (0 when the main window closes).
inline constexpr int kExitSecondInstance = 0;
// No display, or no render device.
inline constexpr int kExitNoRenderDevice = 1;
// The main window, or the result view it shows, cannot be created.
inline constexpr int kExitNoMainWindow = 2;
// The floating search window's layout cannot be inflated.
inline constexpr int kExitNoFloatingLayout = 3;
// Another copy still holds the instance lock after the wait: it is closing, or hangs.
inline constexpr int kExitOtherCopyBusy = 4;
