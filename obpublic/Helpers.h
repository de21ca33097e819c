#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small helpers of the common services.
namespace obpublic {

// $TMPDIR when it is an absolute path, else "/tmp", with a trailing '/'. Nothing of the
// services writes there: transient data stays in memory.
std::u16string GetTempFolder();

// n random letters a-z from a per-thread generator seeded by the kernel; empty for n <= 0.
std::u16string RandomLowercaseName(int32_t n);

// "yyyy-m-d" (three decimal integers, each after optional blanks and a sign, joined by
// '-') as the number yyyymmdd; month and day are not checked ("2024-13-45" gives 20241345).
// 0 for fewer than three numbers, a year of 0 or less, or a result outside 32 bits.
int32_t ParseDate(std::u16string_view text);

} // namespace obpublic
