#pragma once

#include <cstdint>
#include <string_view>

// File categories by extension, and the paths kept out of the result rows. Both run for
// every record of a load, so neither allocates.

inline constexpr int kCategoryCount = 8;
// In position order; a row stores the position.
inline constexpr std::u16string_view kCategoryNames[kCategoryCount] = {
    u"Images", u"Documents", u"Code", u"Videos", u"Audio", u"Archives", u"Folders", u"Other",
};
inline constexpr int kCategoryFolders = 6;
inline constexpr int kCategoryOther = 7;

// "Folders" for a folder; else the category of the text after the last '.' (a leading dot
// counts), "Other" when there is none or it is not in the table. The result points into
// kCategoryNames.
std::u16string_view GetFileCategory(std::u16string_view name, bool isDirectory);
// The position of a category name (exact match), 7 when it is none of them.
int CategoryIndexFromName(std::u16string_view category);
// CategoryIndexFromName(GetFileCategory(name, isDirectory)) in one step.
int FileCategoryIndex(std::u16string_view name, bool isDirectory);

// True for a path inside the system's own folders ("/usr/", "/lib/", "/boot/", ...),
// inside "lost+found/", ".Trash/" or ".Trash-<digits>/" at the root of its volume, or
// inside the user's trash ($XDG_DATA_HOME/Trash/). The folders themselves stay visible.
// volumeRoot is the mount point of the path's volume (VolumeInfo::path); comparisons are
// component-wise and case-sensitive.
bool IsSystemPath(std::u16string_view path, std::u16string_view volumeRoot);
