#pragma once

namespace platform {

// Simple lower- and upper-case mapping of one UTF-16 unit, from tables built once from
// the C.UTF-8 locale: the same result in every user locale, and never ASCII-only.
// Surrogates and units without a mapping map to themselves.
char16_t FoldLower(char16_t c);
char16_t FoldUpper(char16_t c);

// The 65,536-entry lower-case table itself, for loops over millions of names.
const char16_t* LowerTable();

} // namespace platform
