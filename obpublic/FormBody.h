#pragma once

#include <string>
#include <string_view>

// A form body (application/x-www-form-urlencoded). Every value is percent-encoded, so a
// value holding '&' or '=' cannot add or change a field.
namespace obpublic {

// Letters, digits and "-._~" stay; every other byte becomes %XX (upper-case hex).
std::string FormEncode(std::string_view utf8);

class FormBody {
public:
    FormBody& Add(std::string_view name, std::string_view value);
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace obpublic
