#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duic {

// One element of a layout document. Names, values and text are the document's UTF-8 bytes.
struct XmlNode {
    std::string name;
    // In document order; a repeated name gives a second pair.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;
    // Trimmed text runs of the element itself, joined by one space.
    std::string text;

    // Value of the first attribute with that name, or null.
    const std::string* FindAttribute(std::string_view attrName) const;
};

struct XmlParseResult {
    bool ok = false;
    std::string error;
    XmlNode root;
};

// Parses one document; reports the first error as one line of English text.
XmlParseResult ParseXml(std::string_view text);

// Resolves the five named entities and numeric character references of one run.
std::string DecodeXmlEntities(std::string_view run);

// Elements nested deeper than this fail, so that a hostile document cannot exhaust the stack.
inline constexpr int kMaxXmlDepth = 256;

class XmlParser {
public:
    explicit XmlParser(std::string_view text) : m_text(text) {}

    bool SkipProlog();
    bool ParseElement(XmlNode& node);
    std::string ReadName();

    void SkipWhite();
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return m_text[m_pos]; }
    const std::string& error() const { return m_error; }

private:
    bool ParseElementAt(XmlNode& node, int depth);
    bool StartsWith(std::string_view s) const { return m_text.substr(m_pos).starts_with(s); }
    bool Fail(std::string message);

    std::string_view m_text;
    size_t m_pos = 0;
    std::string m_error;
};

} // namespace duic
