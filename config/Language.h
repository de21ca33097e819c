#pragma once

#include "duic/core/Language.h"

#include <cstdint>
#include <string>
#include <string_view>

// language code -> key -> UTF-8 text; codes and keys in byte order.
using LanguageTable = duic::LanguageTextTable;

// The three process-wide tables: "msgs" of every file, "info" of every file (numbers as
// text), and the "msgs" without the empty key, which the layout inflater reads.
LanguageTable& GetLanguageMsgTables();
LanguageTable& GetLanguageInfoTables();
LanguageTable& GetLayoutTextTable();

// Finds the Languages folder, loads every file in it and makes the language that serves
// the user's UI language current ("en" when none does).
void LoadLanguages();
// The first existing folder of: <data root>/Languages, Languages, ../Languages; "" if none.
std::string FindLanguageFolder();
// Loads every *.json of the folder in byte order of the names and returns the code of the
// last file whose "code" list holds uiLanguage, else "en".
std::string LoadLanguageFolder(const std::string& folder, const std::string& uiLanguage);
// Loads one file under the code; false when it cannot be read or its root is no object.
bool LoadLanguageFile(const std::string& code, const std::string& path);

// True when a file of the code was read and gave texts; without them every text shows its key.
bool HasLanguageTable(std::string_view code);

// Makes the code current for the application and for the toolkit.
void SetLanguage(const std::string& code);
const std::string& GetCurrentLanguage();

// The text of the key in the current language, or the key itself when there is none.
std::u16string Tr(std::string_view key);
// An "info" value of a language; "" when the language or the name is missing.
std::string GetLanguageInfo(std::string_view code, std::string_view name);

struct LanguageFont {
    std::u16string face;
    int32_t size = 0;
};
// The UI font of the current language: its "font" (default "Sans") and its "size" (base
// 9 when missing or below 6) + 3 + delta, at least 8.
LanguageFont GetLanguageFont(int32_t delta);
