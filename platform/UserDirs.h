#pragma once

#include <string>

// Per-user folders of the program. Each returns an empty text when no usable base exists;
// there is never a fallback to a shared, predictable /tmp path.
namespace platform {

inline constexpr const char* kAppDirName = "Zuvo Hopvane";
inline constexpr const char* kAppId = "zuvo-hopvane";

// $XDG_CONFIG_HOME itself (default ~/.config), where desktop-wide entries such as the
// autostart folder live.
std::string UserConfigHome();
// $XDG_CONFIG_HOME/Zuvo Hopvane: settings.ini and the key-value store.
std::string UserConfigDir();
// $XDG_CACHE_HOME/Zuvo Hopvane: index files.
std::string UserCacheDir();
// $XDG_STATE_HOME/Zuvo Hopvane: crash reports (under dumps/).
std::string UserStateDir();
// $XDG_DATA_HOME (not the program's own folder): the user's trash lives below it.
std::string UserDataHome();
// $XDG_RUNTIME_DIR/zuvo-hopvane: per-session files (instance lock and socket).
std::string UserRuntimeDir();

// Creates the folder and its missing parents with mode 0700; true when it exists as a
// folder afterwards.
bool MakePrivateDirs(const std::string& path);

// The text up to the last '/', without it ("" when there is none; "/" for "/x").
std::string ParentPath(const std::string& path);

} // namespace platform
