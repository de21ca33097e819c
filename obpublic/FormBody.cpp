/*
 * Builds an application/x-www-form-urlencoded body by percent-encoding each name and value and
 * joining the pairs with '&' and '='.
 */
#include "obpublic/FormBody.h"

namespace obpublic {

std::string FormEncode(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // Each byte is handled on its own, so a two-byte UTF-8 character becomes two %XX triples,
        // and a space becomes %20 rather than '+'.
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '.' || b == '_' || b == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

FormBody& FormBody::Add(std::string_view name, std::string_view value) {
    // No '&' goes before the first pair.
    if (!m_text.empty()) m_text += '&';
    m_text += FormEncode(name);
    m_text += '=';
    m_text += FormEncode(value);
    return *this;
}

} // namespace obpublic
