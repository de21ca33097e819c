#pragma once

#include "obpublic/DialogSize.h"

#include <string>

typedef struct _GtkWindow GtkWindow;

// The frame shared by the news and support windows. UI thread only.
namespace obpublic {

// A new top-level window over owner (which may be null): modal, transient for it and
// destroyed with it, centred on it (or on the screen), with that client size in device
// pixels. Not shown yet.
GtkWindow* MakeServiceWindow(GtkWindow* owner, const std::u16string& title, DialogSize clientSize,
                             bool resizable);

// The work area of the monitor that shows owner, else of the primary monitor; 0 by 0
// when no monitor is known.
DialogSize WorkAreaFor(GtkWindow* owner);

// Runs a nested loop until the window is destroyed, by the user or with its owner (which
// is how the program's quit reaches it), or until the program's quit is asked for.
void RunUntilDestroyed(GtkWindow* window);

// Lets the loop run for that long (events, repaints, timers), then returns; at once when
// the program's quit is asked for.
void RunLoopFor(unsigned ms);

} // namespace obpublic
