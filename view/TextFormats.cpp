/*
 * Implements the shared text helpers: a width estimate per UTF-16 unit, size and time formatting,
 * and the extension-based type text and badge. FormatSize and FormatTime fall back to an em dash
 * when there is nothing to show. GetTypeText, LowerExtension and FileTypeBadgeText all build on
 * FileExtension, so changing what counts as an extension changes the type column and the badge
 * together.
 */
#include "view/TextFormats.h"

#include "config/Language.h"
#include "platform/CaseFold.h"
#include "platform/FileTime.h"
#include "platform/Numbers.h"

#include <ctime>
#include <limits>

namespace {

constexpr char16_t kEmDash[] = u"\u2014";

// Each byte becomes one UTF-16 unit unchanged, which is correct only for ASCII input such as the
// digits from FormatFixed.
std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Pads with zeros on the left up to width but never cuts, so 7 at width 2 gives "07" and 12345 at
// width 4 stays "12345".
void AppendPadded(std::u16string& out, int value, int width) {
    const std::string digits = platform::FormatInt(value);
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out += u'0';
    out.append(digits.begin(), digits.end());
}

} // namespace

float ApproxTextWidth(std::u16string_view text, float size) {
    float width = 0;
    for (char16_t c : text) {
        if (c >= 0x2E80)
            width += size;
        else if (c == u' ')
            width += size * 0.3f;
        else
            width += size * 0.55f;
    }
    return width;
}

std::u16string FormatSize(uint64_t bytes, bool isFolder) {
    if (isFolder) return kEmDash;
    if (bytes < 1024) return platform::FormatIntW(static_cast<int64_t>(bytes)) + u" B";
    static constexpr const char16_t* kUnits[] = {u"KB", u"MB", u"GB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // The loop divides at most three times, so GB is the largest unit: 1536 bytes leaves value 1.5
    // and unit 0 ("1.5 KB"), and 5 TB prints as "5120 GB".
    while (value >= 1024 && unit < 2) {
        value /= 1024;
        ++unit;
    }
    // The decimal is chosen on the unrounded value, so 9.96 KB prints as "10.0 KB".
    return Widen(platform::FormatFixed(value, value < 10 ? 1 : 0)) + u' ' + kUnits[unit];
}

std::u16string FormatTime(uint64_t fileTime) {
    // FILETIME values from 2^63 on have no calendar form.
    if (fileTime == 0 || fileTime > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return kEmDash;
    const time_t seconds = static_cast<time_t>(platform::UnixSecondsFromFileTime(fileTime));
    tm local{};
    // localtime_r fails for seconds that the local calendar cannot hold, and such a time also
    // shows the dash.
    if (!localtime_r(&seconds, &local)) return kEmDash;
    std::u16string out;
    out.reserve(16);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; every field is zero-padded,
    // so month 3 prints "03".
    AppendPadded(out, local.tm_year + 1900, 4);
    out += u'-';
    AppendPadded(out, local.tm_mon + 1, 2);
    out += u'-';
    AppendPadded(out, local.tm_mday, 2);
    out += u' ';
    AppendPadded(out, local.tm_hour, 2);
    out += u':';
    AppendPadded(out, local.tm_min, 2);
    return out;
}

std::u16string_view FileExtension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    // "archive.tar.gz" gives "gz", and "file." gives empty.
    if (dot == std::u16string_view::npos || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::u16string LowerExtension(std::u16string_view name) {
    const std::u16string_view ext = FileExtension(name);
    std::u16string out(ext.size(), u'\0');
    // Folding goes unit by unit, so the result has the same length as the extension, e.g.
    // "Photo.JPG" gives "jpg".
    for (size_t i = 0; i < ext.size(); ++i) out[i] = platform::FoldLower(ext[i]);
    return out;
}

std::u16string GetTypeText(std::u16string_view name, bool isFolder) {
    if (isFolder) return Tr("type_folder");
    if (FileExtension(name).empty()) return Tr("type_file");
    return u'.' + LowerExtension(name);
}

std::u16string FileTypeBadgeText(std::u16string_view name, bool isFolder) {
    if (isFolder) return u"DIR";
    std::u16string_view ext = FileExtension(name);
    if (ext.empty()) return u"?";
    // Longer extensions are cut to four units, or to three when unit 3 starts a surrogate pair
    // that unit 4 completes: "jpeg2" becomes "JPEG".
    if (ext.size() > 4) {
        // Never end on the first half of a surrogate pair; it would draw as U+FFFD.
        const bool splitsPair = ext[3] >= 0xD800 && ext[3] <= 0xDBFF && ext[4] >= 0xDC00 && ext[4] <= 0xDFFF;
        ext = ext.substr(0, splitsPair ? 3 : 4);
    }
    std::u16string out(ext.size(), u'\0');
    for (size_t i = 0; i < ext.size(); ++i) out[i] = platform::FoldUpper(ext[i]);
    return out;
}
