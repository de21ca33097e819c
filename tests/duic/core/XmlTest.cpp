/*
 * Checks ParseXml and DecodeXmlEntities against expected outcomes. A parameterised table gives
 * each input its exact error string, or, when the parse succeeds, the root's name, its attributes
 * in order, its text and its number of children. Separate tests check the child tree and
 * FindAttribute, the lenient decoding of numeric references, and the nesting limit, including a
 * depth far past it.
 */
#include "duic/core/Xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Cases that expect an error give only the input and the message. The other fields keep their
// defaults and are read only when the parse succeeds.
struct XmlCase {
    const char* input;
    const char* error; // empty: the parse succeeds
    const char* rootName = "";
    Attrs attributes = {};
    const char* text = "";
    size_t children = 0;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name each parameter by its
// quoted input, instead of printing the struct's bytes.
void PrintTo(const XmlCase& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.input));
}

class XmlTable : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlTable, ParsesAsExpected) {
    const XmlCase& c = GetParam();
    const duic::XmlParseResult r = duic::ParseXml(c.input);
    EXPECT_EQ(r.error, c.error) << c.input;
    // The result must be ok exactly when no error text is set, so a successful parse must leave
    // error empty.
    EXPECT_EQ(r.ok, std::string(c.error).empty()) << c.input;
    if (!r.ok) return;
    EXPECT_EQ(r.root.name, c.rootName);
    // Attributes are compared as an ordered list of pairs, so the parser must keep source order
    // and keep a repeated name twice, as the x='1' x='2' case expects.
    EXPECT_EQ(r.root.attributes, c.attributes);
    EXPECT_EQ(r.root.text, c.text);
    EXPECT_EQ(r.root.children.size(), c.children);
}

// The table expects these behaviours. A byte-order mark or text before the root means there is no
// root. Anything after the root element is ignored. "<!-->" counts as a complete comment. Runs of
// whitespace in text collapse to one blank, and a comment between two words also leaves one blank
// between them. A blank from &#32; survives the trimming. Unknown, wrongly cased or unterminated
// references stay literal. CDATA, processing instructions and a DOCTYPE inside content fail as
// "empty tag name".
INSTANTIATE_TEST_SUITE_P(
    Xml, XmlTable,
    testing::Values(
        // Prolog and root.
        XmlCase{"", "no root element"}, XmlCase{" \r\n\t", "no root element"},
        XmlCase{"<?xml version='1.0'?><!-- c --><!DOCTYPE x [<!ENTITY y>]>", "no root element"},
        XmlCase{"\xEF\xBB\xBF<a/>", "no root element"}, XmlCase{"text<a/>", "no root element"},
        XmlCase{"<?xml <a/>", "unterminated <?"}, XmlCase{"<!-- <a/>", "unterminated comment"},
        XmlCase{"<!DOCTYPE", "unterminated <!"}, XmlCase{"<!--><a/>", "", "a", {}, "", 0},
        XmlCase{"<?xml?>\n<!-- x -->\n<!DOCTYPE a>\n<a/>", "", "a", {}, "", 0},
        XmlCase{"<a/>", "", "a", {}, "", 0}, XmlCase{"<a></a>", "", "a", {}, "", 0},
        XmlCase{"<a/><b>", "", "a", {}, "", 0}, XmlCase{"<a></a> trailing <<garbage", "", "a", {}, "", 0},
        // Attributes.
        XmlCase{"<a x='1'y=\"2\"/>", "", "a", {{"x", "1"}, {"y", "2"}}, "", 0},
        XmlCase{"<a x=\"1\" x=\"2\"/>", "", "a", {{"x", "1"}, {"x", "2"}}, "", 0},
        XmlCase{"<a  k = \"it's <b>\n&lt;&amp;\" />", "", "a", {{"k", "it's <b>\n<&"}}, "", 0},
        XmlCase{"<ns:a.b-c_d e:f=''/>", "", "ns:a.b-c_d", {{"e:f", ""}}, "", 0},
        XmlCase{"<a", "unexpected eof in tag <a>"}, XmlCase{"<a x='1'", "unexpected eof in tag <a>"},
        XmlCase{"<a / >", "expected '>' after '/'"}, XmlCase{"<a/", "expected '>' after '/'"},
        XmlCase{"<a \"x\"/>", "bad attribute in <a>"}, XmlCase{"<a \xC3\xA9='1'/>", "bad attribute in <a>"},
        XmlCase{"<a b>", "expected '=' for attr b"}, XmlCase{"<a b", "expected '=' for attr b"},
        XmlCase{"<a b=c/>", "expected quote for attr b"}, XmlCase{"<a b=", "expected quote for attr b"},
        XmlCase{"<a b='x\"/>", "unterminated attr value b"},
        // Content.
        XmlCase{"<a> x <b/> y </a>", "", "a", {}, "x y", 1},
        XmlCase{"<a>one<!-- c -->two</a>", "", "a", {}, "one two", 0},
        XmlCase{"<a>\n   \n</a>", "", "a", {}, "", 0}, XmlCase{"<a>&#32;x&#32;</a>", "", "a", {}, " x ", 0},
        XmlCase{"<a>&#65;&#x42;&#X43;&#xe9;&#x20AC;&#x1F600;</a>",
                "",
                "a",
                {},
                "ABC\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                0},
        XmlCase{"<a>&nbsp;&amp;&foo</a>", "", "a", {}, "&nbsp;&&foo", 0},
        XmlCase{"<a>&lt;&gt;&quot;&apos;&AMP;&amp</a>", "", "a", {}, "<>\"'&AMP;&amp", 0},
        XmlCase{"<a>&#65</a>", "", "a", {}, "&#65", 0}, XmlCase{"<a><b><c/></b><b/></a>", "", "a", {}, "", 2},
        XmlCase{"<a>", "unclosed <a>"}, XmlCase{"<a>text", "unclosed <a>"},
        XmlCase{"<a><b></b>", "unclosed <a>"}, XmlCase{"<a></A>", "mismatched </A> for <a>"},
        XmlCase{"<a><b></a></b>", "mismatched </a> for <b>"}, XmlCase{"<a></a x>", "bad close tag </a>"},
        XmlCase{"<a></a", "bad close tag </a>"}, XmlCase{"<a></ a>", "bad close tag </>"},
        XmlCase{"<a></a >", "", "a", {}, "", 0}, XmlCase{"<a><![CDATA[x]]></a>", "empty tag name"},
        XmlCase{"<a><?pi?></a>", "empty tag name"}, XmlCase{"<a><!DOCTYPE b></a>", "empty tag name"},
        XmlCase{"<a> 1 < 2 </a>", "empty tag name"}, XmlCase{"< a/>", "empty tag name"},
        XmlCase{"<a><!-- x </a>", "unterminated comment"}));

// Each child keeps its own decoded text. The root's text takes only its direct text ("tail"), with
// no child text and no comment. FindAttribute matches names case-sensitively and returns null when
// there is no match.
TEST(Xml, KeepsTreeAndTextOfNestedElements) {
    const auto r = duic::ParseXml("<w a='1'><b n='x'>hi &amp; bye</b><!-- --><c/>tail</w>");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.root.children.size(), 2u);
    EXPECT_EQ(r.root.children[0].name, "b");
    EXPECT_EQ(r.root.children[0].text, "hi & bye");
    EXPECT_EQ(r.root.children[1].name, "c");
    EXPECT_EQ(r.root.text, "tail");
    ASSERT_NE(r.root.FindAttribute("a"), nullptr);
    EXPECT_EQ(*r.root.FindAttribute("a"), "1");
    EXPECT_EQ(r.root.FindAttribute("A"), nullptr);
}

TEST(Xml, NumericReferencesAreUnvalidated) {
    // No digits give a NUL byte; other bytes count as digits; the value wraps at 32 bits.
    EXPECT_EQ(duic::DecodeXmlEntities("&#;"), std::string(1, '\0'));
    EXPECT_EQ(duic::DecodeXmlEntities("&#x;"), std::string(1, '\0'));
    // '1' gives 1, then 'a' counts as the digit 'a' - '0' = 49, so the value is 1 * 10 + 49 = 59.
    EXPECT_EQ(duic::DecodeXmlEntities("&#1a;"), std::string(1, static_cast<char>(10 + ('a' - '0'))));
    // A surrogate code point is not rejected; it is written in the three-byte UTF-8 form like any
    // other value up to 0xFFFF.
    EXPECT_EQ(duic::DecodeXmlEntities("&#xD800;"), "\xED\xA0\x80");
    // 2^32 + 65 wraps to 65.
    EXPECT_EQ(duic::DecodeXmlEntities("&#4294967361;"), "A");
    // Blanks are folded in too: 0x41 * 16 + (' ' - '0'), then * 16 + 11.
    EXPECT_EQ(duic::DecodeXmlEntities("a&#x41 b;c"), "a\xE4\x80\x8B"
                                                     "c");
}

TEST(Xml, NestingDepthIsBounded) {
    // Builds depth opening tags and then depth closing tags, so only the nesting grows.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<e>";
        for (int i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    // Exactly kMaxXmlDepth levels still parse; one more level gives the depth error.
    EXPECT_TRUE(duic::ParseXml(nested(duic::kMaxXmlDepth)).ok);
    EXPECT_EQ(duic::ParseXml(nested(duic::kMaxXmlDepth + 1)).error, "nesting too deep");
    // Far deeper than any stack would take one frame per level.
    EXPECT_EQ(duic::ParseXml(nested(1'000'000)).error, "nesting too deep");
}

} // namespace
