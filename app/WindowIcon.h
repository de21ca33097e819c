#pragma once

// Gives every window of the program the application icon: the icon theme's, as the
// installed desktop entry names it, else the PNG shipped with the program's data.
// Returns false when neither is available. UI thread, after GTK has started.
bool InstallDefaultWindowIcon();
