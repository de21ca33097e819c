#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The user's UI language as a Windows-style 16-bit language identifier, which the
// language files' "code" lists name as four lower-case hex digits ("0409", "0804").

// "de_AT.UTF-8" -> 0x0C07; a bare "de" -> its primary default 0x0407; C, POSIX, "" and
// unknown languages -> 0.
uint16_t LangIdFromLocale(std::string_view locale);
// From the first set of LANGUAGE (its first item), LC_ALL, LC_MESSAGES, LANG.
uint16_t GetUserUiLanguage();
// "0409"; "" for 0, which matches no file.
std::string GetUiLanguageString(uint16_t langId);
