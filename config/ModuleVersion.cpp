#include "config/ModuleVersion.h"

#include "hopvane_version.h"
#include "platform/Numbers.h"

std::u16string FormatVersion(int major, int minor, int patch, int build, bool shortForm) {
    std::u16string out = shortForm ? u"v" : u"";
    out +=
        platform::FormatIntW(major) + u"." + platform::FormatIntW(minor) + u"." + platform::FormatIntW(patch);
    if (!shortForm) out += u"." + platform::FormatIntW(build);
    return out;
}

std::u16string GetModuleVersionString(bool shortForm) {
    return FormatVersion(HOPVANE_VERSION_MAJOR, HOPVANE_VERSION_MINOR, HOPVANE_VERSION_PATCH,
                         HOPVANE_VERSION_BUILD, shortForm);
}
