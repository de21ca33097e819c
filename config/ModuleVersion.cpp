/*
 * Builds dotted version text from four numbers and passes the build's compiled-in version numbers
 * through the same formatter. The short form puts "v" in front and leaves out the fourth number,
 * which is the build number.
 */
#include "config/ModuleVersion.h"

#include "hopvane_version.h"
#include "platform/Numbers.h"

std::u16string FormatVersion(int major, int minor, int patch, int build, bool shortForm) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on literal + string.
    std::u16string out = shortForm ? u"v" : u"";
    out += platform::FormatIntW(major);
    out += u'.';
    out += platform::FormatIntW(minor);
    out += u'.';
    out += platform::FormatIntW(patch);
    if (!shortForm) {
        out += u'.';
        out += platform::FormatIntW(build);
    }
    return out;
}

std::u16string GetModuleVersionString(bool shortForm) {
    return FormatVersion(HOPVANE_VERSION_MAJOR, HOPVANE_VERSION_MINOR, HOPVANE_VERSION_PATCH,
                         HOPVANE_VERSION_BUILD, shortForm);
}
