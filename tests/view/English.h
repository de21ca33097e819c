#pragma once

#include "config/Language.h"

#include <gtest/gtest.h>

// The shipped English texts, so that widths measured from Tr() texts are known figures.
inline void UseEnglish() {
    static const bool loaded = LoadLanguageFile("en", HOP_SOURCE_LANGUAGES "/en.json");
    ASSERT_TRUE(loaded);
    SetLanguage("en");
}
