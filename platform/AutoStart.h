#pragma once

#include <string>
#include <string_view>

// Start at logon: an XDG autostart entry that the desktop session runs when the user logs
// in, starting the program hidden. No elevation and no process is involved: writing or
// removing one file is the whole switch.
namespace platform {

// The arguments the entry passes: the program starts with its main window hidden.
inline constexpr std::string_view kAutostartArguments = "/autostart /task";

// $XDG_CONFIG_HOME/autostart/zuvo-hopvane.desktop; "" without a config folder.
std::string AutostartEntryPath();

// The program the entry starts: $APPIMAGE when it names an existing file by an absolute
// path (the running executable is then a mount that goes away), else /proc/self/exe.
std::string AutostartProgram();

// One argument of an Exec line as the Desktop Entry rules want it: always quoted, with '"',
// '`', '$' and '\' escaped by a backslash and '%' doubled, so that a launcher runs exactly
// that file whatever its name holds.
std::string QuoteExecArgument(std::string_view argument);

// A value of a key-file string key: '\' doubled, newline, tab and carriage return as \n, \t,
// \r, and a leading space as \s.
std::string EscapeKeyFileValue(std::string_view value);

// The whole entry for the program and the shown name. Empty when the program path is not
// valid UTF-8, which a desktop entry cannot hold. A program whose path holds '%' is started
// through /usr/bin/env.
std::string FormatAutostartEntry(std::string_view program, std::string_view name);

// Writes the entry (atomically, the folder made when missing) or removes it. True when the
// entry is in the wanted state afterwards: removing one that is absent succeeds.
bool SetAutostartEntry(bool enable, std::string_view name);

} // namespace platform
