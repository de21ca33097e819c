#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text-width estimate and the text formats shared by the list, the detail pane and the
// export. All formats are locale-free: "1.5 KB" in every locale.

// Estimated width of a text at a nominal font size: per UTF-16 unit, the size for a unit at
// or above U+2E80 (CJK and wider), 0.3 x size for a space, 0.55 x size for anything else.
// No real measurement: layout and tooltips depend on these exact figures.
float ApproxTextWidth(std::u16string_view text, float size);

// "—" for a folder; "N B" below 1024 bytes, else KB, MB or GB (at most GB) with one decimal
// below 10 and none from 10 on.
std::u16string FormatSize(uint64_t bytes, bool isFolder);

// "YYYY-MM-DD hh:mm" in the local time zone of a FILETIME; "—" for 0 or a time that has no
// calendar form.
std::u16string FormatTime(uint64_t fileTime);

// The extension of a name: the text after the last '.', empty when there is no dot or the
// dot ends the name. A leading dot counts (".bashrc" has the extension "bashrc").
std::u16string_view FileExtension(std::u16string_view name);

// The extension lower-cased, without the dot; empty when there is none.
std::u16string LowerExtension(std::u16string_view name);

// The type column: Tr("type_folder") for a folder, "." + the lower-case extension, or
// Tr("type_file") for a file without one.
std::u16string GetTypeText(std::u16string_view name, bool isFolder);

// The short badge inside a type icon: "DIR" for a folder, the first four units of the
// extension upper-cased, "?" without one.
std::u16string FileTypeBadgeText(std::u16string_view name, bool isFolder);
