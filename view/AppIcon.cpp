/*
 * Finds the application icon PNG of a given size under the data root or its parent, and returns
 * the first readable path, or an empty string.
 */
#include "view/AppIcon.h"

#include "platform/Executable.h"

#include <unistd.h>

std::string FindAppIconFile(int size) {
    const std::string root = platform::DataRoot();
    if (root.empty()) return {};
    const std::string n = std::to_string(size);
    const std::string tail = "/icons/hicolor/" + n + "x" + n + "/apps/" + kAppIconName + ".png";
    // Size 48 tries root + "/icons/hicolor/48x48/apps/…" first, then the same tail under root +
    // "/..".
    for (const std::string& candidate : {root + tail, root + "/.." + tail}) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return {};
}
