#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every user preference and remembered state, kept in memory and copied whole to
// settings.ini at fixed moments.
struct AppSettings {
    uint8_t theme = 0;    // 0 light, 1 dark
    std::string language; // a language file's code; empty: automatic choice
    bool windowValid = false;
    int32_t windowX = 0;
    int32_t windowY = 0;
    int32_t windowW = 0;
    int32_t windowH = 0;
    bool windowMaximized = false;
    std::u16string filterDrive; // a mount point in NormalizeDriveRoot form; empty: all drives
    bool autoStart = true;
    bool showFloatingOnStartup = true;
    bool minimizeToTrayOnClose = true;
    std::string updateFrequency = "freq_daily";
    int64_t updateLastCheck = 0; // seconds since 1970; 0: never
    int32_t lastNewsId = 0;
    std::u16string lastVersion;
    bool loaded = false;                 // LoadSettings could read the file; not stored
    std::vector<std::u16string> history; // most recent first

    bool operator==(const AppSettings&) const = default;
};

inline constexpr size_t kMaxHistoryEntries = 30;

// The process-wide record, created with the defaults on first use.
AppSettings& GetSettings();

// $XDG_CONFIG_HOME/Zuvo Hopvane/settings.ini; empty when there is no usable config folder.
std::u16string GetSettingsPath();

// Reads the file into GetSettings(); false (record untouched) when it cannot be read.
bool LoadSettings(const std::u16string& path);
// Replaces the file with GetSettings() atomically: on any failure the old file stays as it
// was and the result is false.
bool SaveSettings(const std::u16string& path);

// The line grammar behind LoadSettings and SaveSettings, without the file.
void ParseSettingsText(std::string_view text, AppSettings& settings);
std::string FormatSettingsText(const AppSettings& settings);
