/*
 * Parses a small XML subset into an XmlNode tree. ParseXml steps over leading declarations,
 * comments and "<!" blocks, then reads exactly one root element; anything after the root's closing
 * tag is not read. ParseElementAt calls itself for each child, with a depth counted from 1 at the
 * root, and moves one shared cursor (m_pos) through m_text. Attribute values and text runs pass
 * through DecodeXmlEntities. Every error goes through Fail, which stores the message and returns
 * false, so each caller returns at once and the first message is the one that is reported.
 */
#include "duic/core/Xml.h"

#include <cstdint>

namespace duic {

namespace {

// Only the four XML whitespace bytes count as white; other control bytes and non-ASCII spaces stay
// in the text.
bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ASCII only, so a name stops at its first byte of 0x80 or above, such as the first byte of a
// UTF-8 letter.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-';
}

// Both ends are trimmed on a view, so nothing is copied; an all-white run becomes empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
    return s;
}

// Written by size alone: surrogates and values past U+10FFFF are not refused.
void AppendUtf8BySize(std::string& out, uint32_t v) {
    // The sequence length comes from the size of the value, for example 0xE9 gives 0xC3 0xA9.
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        // The uint8_t cast keeps a single byte, because v >> 18 has bits above the low byte once v
        // reaches 2^26.
        out += static_cast<char>(static_cast<uint8_t>(0xF0 | (v >> 18)));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

// Matched with their semicolon and case as written, so "&AMP;" or "&amp" without ';' is copied
// through literally.
constexpr std::pair<std::string_view, char> kNamedEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};

} // namespace

const std::string* XmlNode::FindAttribute(std::string_view attrName) const {
    for (const auto& [n, v] : attributes)
        if (n == attrName) return &v;
    return nullptr;
}

// Copies a run byte by byte and replaces each reference it recognises: "a&amp;b&#65;&#x42;" gives
// "a&bAB". An '&' that starts nothing known is kept as a literal '&'.
std::string DecodeXmlEntities(std::string_view run) {
    std::string out;
    out.reserve(run.size());
    size_t i = 0;
    while (i < run.size()) {
        const char c = run[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < run.size() && run[i + 1] == '#') {
            const size_t semi = run.find(';', i + 2);
            // With no ';' anywhere after "&#", only the '&' is emitted and the "#..." that follows
            // is copied as ordinary bytes.
            if (semi == std::string_view::npos) {
                out += '&';
                ++i;
                continue;
            }
            // Deliberately unvalidated: every byte counts as a digit and the value wraps.
            uint32_t value = 0;
            size_t j = i + 2;
            if (j < semi && (run[j] == 'x' || run[j] == 'X')) {
                for (++j; j < semi; ++j) {
                    const uint32_t b = static_cast<uint8_t>(run[j]);
                    // (b | 0x20) folds the letter to lower case, and 'a' - 87 is 10, so both 'f'
                    // and 'F' give 15.
                    value = value * 16 + (b <= '9' ? b - '0' : (b | 0x20) - 87);
                }
            } else {
                for (; j < semi; ++j)
                    value = value * 10 + (static_cast<uint32_t>(static_cast<uint8_t>(run[j])) - '0');
            }
            AppendUtf8BySize(out, value);
            i = semi + 1;
            continue;
        }
        bool named = false;
        for (const auto& [text, ch] : kNamedEntities) {
            if (run.substr(i).starts_with(text)) {
                out += ch;
                i += text.size();
                named = true;
                break;
            }
        }
        if (!named) {
            out += '&';
            ++i;
        }
    }
    return out;
}

// Always returns false, so "return Fail(...)" both records the message and ends the caller. A
// later call overwrites the message.
bool XmlParser::Fail(std::string message) {
    m_error = std::move(message);
    return false;
}

void XmlParser::SkipWhite() {
    while (!AtEnd() && IsWhite(Peek())) ++m_pos;
}

std::string XmlParser::ReadName() {
    const size_t start = m_pos;
    while (!AtEnd() && IsNameChar(Peek())) ++m_pos;
    // Empty when the cursor is not on a name character; callers treat an empty name as an error.
    return std::string(m_text.substr(start, m_pos - start));
}

// Repeats until the next non-white byte starts none of the three forms, so declarations and
// comments may come in any order and any number. Reaching the end also returns true.
bool XmlParser::SkipProlog() {
    for (;;) {
        SkipWhite();
        if (StartsWith("<?")) {
            const size_t end = m_text.find("?>", m_pos);
            if (end == std::string_view::npos) return Fail("unterminated <?");
            m_pos = end + 2;
        } else if (StartsWith("<!--")) {
            // Searched from the '<', so "<!-->" is already a whole comment.
            const size_t end = m_text.find("-->", m_pos);
            if (end == std::string_view::npos) return Fail("unterminated comment");
            m_pos = end + 3;
        } else if (StartsWith("<!")) {
            // Ends at the first '>' after "<!", with no nesting of brackets.
            const size_t end = m_text.find('>', m_pos + 2);
            if (end == std::string_view::npos) return Fail("unterminated <!");
            m_pos = end + 1;
        } else {
            return true;
        }
    }
}

bool XmlParser::ParseElement(XmlNode& node) {
    return ParseElementAt(node, 1);
}

// The cursor must be on '<'. The root has depth 1, so kMaxXmlDepth 256 allows 256 nested levels.
bool XmlParser::ParseElementAt(XmlNode& node, int depth) {
    if (depth > kMaxXmlDepth) return Fail("nesting too deep");
    ++m_pos; // '<'
    node.name = ReadName();
    if (node.name.empty()) return Fail("empty tag name");

    for (;;) {
        SkipWhite();
        if (AtEnd()) return Fail("unexpected eof in tag <" + node.name + ">");
        const char c = Peek();
        if (c == '>') {
            ++m_pos;
            break;
        }
        // A self-closing tag ends the element here, with no text and no children.
        if (c == '/') {
            ++m_pos;
            if (AtEnd() || Peek() != '>') return Fail("expected '>' after '/'");
            ++m_pos;
            return true;
        }
        std::string attrName = ReadName();
        if (attrName.empty()) return Fail("bad attribute in <" + node.name + ">");
        SkipWhite();
        if (AtEnd() || Peek() != '=') return Fail("expected '=' for attr " + attrName);
        ++m_pos;
        SkipWhite();
        if (AtEnd() || (Peek() != '"' && Peek() != '\'')) return Fail("expected quote for attr " + attrName);
        const char quote = Peek();
        ++m_pos;
        // The value runs to the next matching quote, so the other kind of quote, '<' and '>' may
        // appear inside it.
        const size_t close = m_text.find(quote, m_pos);
        if (close == std::string_view::npos) return Fail("unterminated attr value " + attrName);
        // Appended, never merged, so a repeated attribute name keeps both pairs.
        node.attributes.emplace_back(std::move(attrName),
                                     DecodeXmlEntities(m_text.substr(m_pos, close - m_pos)));
        m_pos = close + 1;
    }

    // Each pass takes the text up to the next '<', then handles a closing tag, a comment, or a
    // child element.
    for (;;) {
        const size_t lt = m_text.find('<', m_pos);
        const size_t runEnd = lt == std::string_view::npos ? m_text.size() : lt;
        // Trimmed before decoding, so an escaped space survives at the edges.
        const std::string_view run = Trim(m_text.substr(m_pos, runEnd - m_pos));
        if (!run.empty()) {
            // Runs separated by children or comments are joined by one space, so "<a>x<b/>y</a>"
            // gives "x y".
            if (!node.text.empty()) node.text += ' ';
            node.text += DecodeXmlEntities(run);
        }
        m_pos = runEnd;
        if (AtEnd()) return Fail("unclosed <" + node.name + ">");

        if (StartsWith("</")) {
            m_pos += 2;
            // Whitespace is not skipped before the name, so "</ a>" reads an empty name and fails
            // as mismatched.
            const std::string closeName = ReadName();
            SkipWhite();
            if (AtEnd() || Peek() != '>') return Fail("bad close tag </" + closeName + ">");
            ++m_pos;
            if (closeName != node.name)
                return Fail("mismatched </" + closeName + "> for <" + node.name + ">");
            return true;
        }
        if (StartsWith("<!--")) {
            const size_t end = m_text.find("-->", m_pos);
            if (end == std::string_view::npos) return Fail("unterminated comment");
            m_pos = end + 3;
            continue;
        }
        XmlNode child;
        // The child has already stored its message, so the failure is passed up unchanged.
        if (!ParseElementAt(child, depth + 1)) return false;
        node.children.push_back(std::move(child));
    }
}

// On failure, ok stays false and root keeps whatever was parsed before the error.
XmlParseResult ParseXml(std::string_view text) {
    XmlParseResult result;
    XmlParser parser(text);
    if (!parser.SkipProlog()) {
        result.error = parser.error();
        return result;
    }
    parser.SkipWhite();
    if (parser.AtEnd() || parser.Peek() != '<') {
        result.error = "no root element";
        return result;
    }
    result.ok = parser.ParseElement(result.root);
    if (!result.ok) result.error = parser.error();
    return result;
}

} // namespace duic
