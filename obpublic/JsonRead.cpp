/*
 * Reads single fields of a parsed JSON object leniently: Find maps an absent key, a null value or
 * a non-object to nullptr, and the getters turn what they find into an int32 or UTF-16 text,
 * returning 0 or empty rather than throwing.
 */
#include "obpublic/JsonRead.h"

#include "platform/Numbers.h"
#include "platform/Utf.h"

#include <cmath>
#include <limits>

namespace obpublic {
namespace {

const nlohmann::json* Find(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() || it->is_null() ? nullptr : &*it;
}

// Out of range counts as unusable instead of wrapping around: a build number of 2^32 + 120
// must not read as build 120.
int32_t InRange(int64_t v) {
    return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()
               ? 0
               : static_cast<int32_t>(v);
}

} // namespace

int32_t JsonGetInt(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* field = Find(value, key);
    if (!field) return 0;
    // Checked before is_number_integer, which nlohmann also reports true for unsigned values;
    // 3000000000 exceeds 2147483647 and gives 0.
    if (field->is_number_unsigned()) {
        const auto v = field->get<uint64_t>();
        return v > uint64_t(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<int32_t>(v);
    }
    if (field->is_number_integer()) return InRange(field->get<int64_t>());
    if (field->is_number_float()) {
        // Truncation first: 2147483647.9 becomes 2147483647 and passes, while NaN and infinities
        // fail isfinite.
        const double v = std::trunc(field->get<double>());
        // Compared as doubles first: converting an out-of-range double is undefined.
        if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return 0;
        return static_cast<int32_t>(v);
    }
    if (field->is_string()) {
        int64_t v = 0;
        return platform::ParseLeadingInt64(field->get_ref<const std::string&>(), v) ? InRange(v) : 0;
    }
    return 0;
}

std::u16string JsonGetString(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* field = Find(value, key);
    if (!field) return {};
    if (field->is_string()) return Utf8ToWide(field->get_ref<const std::string&>());
    // std::to_string on uint64_t keeps values above the int64 range, such as 18446744073709551615,
    // whole.
    if (field->is_number_unsigned()) return Utf8ToWide(std::to_string(field->get<uint64_t>()));
    if (field->is_number_integer()) return platform::FormatIntW(field->get<int64_t>());
    // Floats, booleans, arrays and objects fall through to empty text.
    return {};
}

nlohmann::json ParseJson(std::string_view utf8) {
    // With exceptions off, a parse error yields a discarded value instead of throwing.
    return nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false,
                                 /*ignore_comments=*/false);
}

} // namespace obpublic
