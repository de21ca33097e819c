/*
 * Tests the layout inflater through its string and file entry points, mostly with recorder
 * factories whose widgets keep the attributes, font and destruction messages they receive, so each
 * case compares what reached a widget with an expected list. The cases cover the order in which
 * templates, styles, named values and a tag's own attributes merge; translation through a scoped
 * text table; font attributes that shape only one widget's font; failures that leave a null root
 * and one error text; bounds on nesting and on expansion; the folder seen during OnInflated;
 * unreadable files; the theme; and the layout linter.
 */
#include "duic/inflate/Inflater.h"
#include "duic/core/Language.h"
#include "duic/core/Theme.h"
#include "duic/inflate/LayoutLint.h"
#include "duic/render/RenderDevice.h"
#include "platform/Log.h"
#include "tests/duic/inflate/Recorder.h"
#include "tests/duic/render/RenderTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duic {
namespace {

using inflate_test::At;
using inflate_test::Recorder;
using inflate_test::RecorderFactories;
using Strings = std::vector<std::string>;

using test::Device;

// Inflates with the recorder factories and no device.
std::unique_ptr<Widget> Inflate(std::string_view xml, std::string* error = nullptr, Strings* log = nullptr) {
    // A default context has no device, so font attributes make no font here; the result of
    // InflateFromString is dropped because a failure shows as a null root.
    InflateContext context;
    std::unique_ptr<Widget> root;
    InflateFromString(root, xml, RecorderFactories(log), context, error);
    return root;
}

// A layout text table for one scope.
class LanguageScope {
public:
    // Installs the texts under the code first and only then makes that code the current language.
    LanguageScope(std::string code, std::map<std::string, std::string, std::less<>> texts) {
        GetToolkitTextTable()[code] = std::move(texts);
        SetToolkitLanguage(std::move(code));
    }
    // Clears every entry of the toolkit table, not just this scope's code, so two scopes must
    // never be alive at once.
    ~LanguageScope() {
        GetToolkitTextTable().clear();
        SetToolkitLanguage("");
    }
};

TEST(Inflater, StylesTemplatesAndValuesMergeInOrder) {
    // Attributes are compared as the recorder's name=value strings, in the order the widget
    // received them, so the order is part of each expectation.
    const struct {
        const char* what;
        const char* xml;
        Strings attributes; // of the root's first child
    } cases[] = {
        {"a template's own text, then the instance's",
         R"(<Panel><Template name="t"><Label text="a"/></Template><T template="t" text="x"/></Panel>)",
         {"text=a", "text=x"}},
        {"named styles of one name accumulate",
         R"(<Panel><Style name="s" a="1"/><Label style="s" c="3"/><Style name="s" b="2"/></Panel>)",
         {"a=1", "b=2", "c=3"}},
        {"target style, named style, own attributes",
         R"(<Panel><Styles><Style target="Label" x="t"/><Style name="n" x="n"/></Styles><Label x="own" style="n"/></Panel>)",
         {"x=t", "x=n", "x=own"}},
        {"the last style attribute names the style",
         R"(<Panel><Style name="a" x="a"/><Style name="b" x="b"/><Label style="a" style="b"/></Panel>)",
         {"x=b"}},
        {"a missing style is ignored", R"(<Panel><Label style="nope" x="1"/></Panel>)", {"x=1"}},
        {"a style's text suppresses the element text",
         R"(<Panel><Style name="s" text="st"/><Label style="s">body</Label></Panel>)",
         {"text=st"}},
        {"element text becomes text", R"(<Panel><Label a="1">body</Label></Panel>)", {"a=1", "text=body"}},
        {"an undefined value keeps its braces", R"(<Panel><Label a="{undef}"/></Panel>)", {"a={undef}"}},
        {"{} looks up the empty name",
         R"(<Panel><Res name="" value="E"/><Label a="{}" b="{"/></Panel>)",
         {"a=E", "b={"}},
        {"a later Res replaces the earlier",
         R"(<Panel><Res name="v" value="1"/><Label a="{v}" b="x{v}"/><Resources><Res name="v" value="2"/></Resources></Panel>)",
         {"a=2", "b=x{v}"}},
        {"resources inside a template are not collected",
         R"(<Panel><Template name="t"><Label><Res name="v" value="1"/></Label></Template><Label a="{v}"/></Panel>)",
         {"a={v}"}},
        {"style and font attributes never reach the widget",
         R"(<Panel><Label style="" font="A,1" fontFamily="B" fontSize="3" fontBold="1" k="v"/></Panel>)",
         {"k=v"}},
        {"instance children follow the template's",
         R"(<Panel><Template name="t"><Label k="t"><Label/></Label></Template><T template="t"><Style name="z"/><Label/></T></Panel>)",
         {"k=t"}},
    };
    // Every case must inflate; a failure prints the inflater's error text next to the case's
    // description.
    for (const auto& c : cases) {
        std::string error;
        std::unique_ptr<Widget> root = Inflate(c.xml, &error);
        ASSERT_TRUE(root) << c.what << ": " << error;
        ASSERT_FALSE(root->children.empty()) << c.what;
        // The path {0} picks the root's first child, the widget each case builds.
        EXPECT_EQ(At(root.get(), {0})->attributes, c.attributes) << c.what;
    }
    // The instance's extra children come after the template's own.
    std::unique_ptr<Widget> root = Inflate(
        R"(<Panel><Template name="t"><Label><Label k="1"/></Label></Template><T template="t"><Label k="2"/></T></Panel>)");
    // The template's Label becomes child 0 of the instance, and the instance's own Label follows
    // it as child 1.
    ASSERT_TRUE(root);
    EXPECT_EQ(At(root.get(), {0, 0})->attributes, Strings{"k=1"});
    EXPECT_EQ(At(root.get(), {0, 1})->attributes, Strings{"k=2"});
}

TEST(Inflater, TextsAndItemsAreTranslated) {
    // The table maps the empty text to "EMPTY" and maps "blank" to an empty translation, so both
    // edge cases of a lookup are covered.
    LanguageScope language("zz", {{"Hello", "Bonjour"}, {"a", "A"}, {"", "EMPTY"}, {"blank", ""}});
    std::unique_ptr<Widget> root = Inflate(
        R"(<Panel><Label text="Hello" title="a" placeholder="a" subtitle="a" tooltip="a" other="a"/>)"
        R"(<Label items="a;b"/><Label items=""/><Label items="a;"/><Label text="blank"/><Label>Hello</Label></Panel>)");
    // On the first Label, text, title, placeholder, subtitle and tooltip are translated, while
    // "other" keeps "a", so only those names are looked up.
    ASSERT_TRUE(root);
    EXPECT_EQ(At(root.get(), {0})->attributes,
              (Strings{"text=Bonjour", "title=A", "placeholder=A", "subtitle=A", "tooltip=A", "other=a"}));
    // Items are split on ';' and each one is translated on its own: "a" becomes "A" and "b", which
    // has no entry, stays as it is.
    EXPECT_EQ(At(root.get(), {1})->attributes, Strings{"items=A;b"});
    // An empty items value is one empty item, and the empty text's entry turns it into "EMPTY"; a
    // trailing ';' likewise adds an empty item.
    EXPECT_EQ(At(root.get(), {2})->attributes, Strings{"items=EMPTY"});
    EXPECT_EQ(At(root.get(), {3})->attributes, Strings{"items=A;EMPTY"});
    EXPECT_EQ(At(root.get(), {4})->attributes, Strings{"text=blank"}); // an empty translation
    // Element body text becomes the text attribute and is translated like it.
    EXPECT_EQ(At(root.get(), {5})->attributes, Strings{"text=Bonjour"});
}

TEST(Inflater, FontAttributesShapeTheFactoryCallOnly) {
    // Italic is set on the base only, to show that flags the attributes never name are copied from
    // the context's font.
    FontDesc base;
    base.family = u"Sans";
    base.size = 14;
    base.italic = true;
    // A leading sign makes a size relative to the context font: "+2" on 14 gives 16, and "-20"
    // gives -6, held at 0. A fraction is cut, so 20.9 gives 20, and any size past
    // kMaxLayoutFontSize is held there. A size inside font="family,size" is never relative, so
    // "Arial,+2" gives 2. fontSize stays relative to the context font even after font= changes the
    // size: "A,30" with "+1" still gives 15.
    const struct {
        const char* attrs;
        const char16_t* family;
        int size;
        bool bold;
    } cases[] = {
        {R"(fontSize="+2")", u"Sans", 16, false},
        {R"(fontSize="-3")", u"Sans", 11, false},
        {R"(fontSize="20.9")", u"Sans", 20, false},
        {R"(fontSize=" 12")", u"Sans", 12, false}, // leading blanks skipped, not relative
        {R"(fontSize="+99999999999")", u"Sans", kMaxLayoutFontSize, false},
        {R"(fontSize="100000")", u"Sans", kMaxLayoutFontSize, false},
        {R"(font="Arial,100000")", u"Arial", kMaxLayoutFontSize, false},
        {R"(fontSize="-20")", u"Sans", 0, false},
        {R"(fontSize="-99999999999")", u"Sans", 0, false},
        {R"(font="Arial,+2")", u"Arial", 2, false},
        {R"(font="Arial, 12, bold")", u"Arial", 12, false}, // the style part starts with a blank
        {R"(font="Arial,12,bo,ld")", u"Arial", 12, true},   // commas of the style are dropped
        {R"(font=",,true")", u"Sans", 14, true},
        {R"(fontFamily="Mono" fontBold="1")", u"Mono", 14, true},
        {R"(fontBold="yes")", u"Sans", 14, false},
        {R"(font="A,30" fontSize="+1")", u"A", 15, false}, // relative to the context's font
        {R"(fontSize="{big}")", u"Sans", 40, false},
    };
    for (const auto& c : cases) {
        InflateContext context;
        context.device = &Device();
        context.font = Device().CreateFont(base);
        // The Res supplies {big}; the Label gets a child and a sibling so the test can check that
        // the font it makes stays its own.
        const std::string xml = std::string(R"(<Panel><Res name="big" value="40"/><Label )") + c.attrs +
                                R"(><Label/></Label><Label/></Panel>)";
        std::unique_ptr<Widget> root;
        std::string error;
        ASSERT_TRUE(InflateFromString(root, xml, RecorderFactories(), context, &error)) << error;
        // The font is read back from the first Label and must exist for every case.
        const Font* made = At(root.get(), {0})->font.get();
        ASSERT_TRUE(made) << c.attrs;
        EXPECT_EQ(made->Desc().family, c.family) << c.attrs;
        EXPECT_EQ(made->Desc().size, c.size) << c.attrs;
        EXPECT_EQ(made->Desc().bold, c.bold) << c.attrs;
        EXPECT_TRUE(made->Desc().italic) << c.attrs; // other flags come from the context's font
        // Neither the child nor the next sibling inherits it.
        EXPECT_EQ(At(root.get(), {0, 0})->font.get(), context.font.get()) << c.attrs;
        EXPECT_EQ(At(root.get(), {1})->font.get(), context.font.get()) << c.attrs;
    }

    // An empty fontSize changes nothing, so no font is made.
    InflateContext context;
    context.device = &Device();
    context.font = Device().CreateFont(base);
    std::unique_ptr<Widget> root;
    ASSERT_TRUE(InflateFromString(root, R"(<Label fontSize=""/>)", RecorderFactories(), context));
    EXPECT_EQ(static_cast<Recorder*>(root.get())->font.get(), context.font.get());

    // Without a font in the context: size 14 is the base; without a device no font is made.
    context.font = nullptr;
    ASSERT_TRUE(InflateFromString(root, R"(<Label fontSize="+2"/>)", RecorderFactories(), context));
    ASSERT_TRUE(static_cast<Recorder*>(root.get())->font);
    EXPECT_EQ(static_cast<Recorder*>(root.get())->font->Desc().size, 16);
    // Without a device no font can be made, even though the attributes ask for one.
    context.device = nullptr;
    ASSERT_TRUE(InflateFromString(root, R"(<Label fontSize="+2"/>)", RecorderFactories(), context));
    EXPECT_FALSE(static_cast<Recorder*>(root.get())->font);
}

TEST(Inflater, FailuresGiveANullRootAndOneErrorText) {
    // Each case must fail with exactly this text. Unknown tags are reported in the case they were
    // written, and a T without a template attribute counts as an unknown tag.
    const struct {
        const char* xml;
        const char* error;
    } cases[] = {
        {R"(<Panel><T template="nope"/></Panel>)", "template not found: nope"},
        {R"(<Style name="s"/>)", "unknown tag <Style>"},
        {R"(<Panel><Panel><Nope/></Panel><Label/></Panel>)", "unknown tag <Nope>"},
        {R"(<Panel><Label/><Fail/></Panel>)", "unknown tag <Fail>"},
        {R"(<panel/>)", "unknown tag <panel>"},
        {R"(<Panel><T text="x"/></Panel>)", "unknown tag <T>"}, // no template attribute
        {R"(<Panel><Label></Panel>)", "xml parse error: mismatched </Panel> for <Label>"},
        {"", "xml parse error: no root element"},
        // A template that instantiates itself, directly or inside its own content.
        {R"(<Panel><Template name="a"><T template="a"/></Template><T template="a"/></Panel>)",
         "nesting too deep: a"},
        {R"(<Panel><Template name="a"><Panel><Label/><T template="a"/></Panel></Template><T template="a"/></Panel>)",
         "nesting too deep: a"},
        {R"(<Panel><Template name="a"><T template="b"/></Template><Template name="b"><Panel><T template="a"/></Panel></Template><T template="a"/></Panel>)",
         "nesting too deep: a"},
    };
    // The recorder's log is passed so that widgets built before the failure have a place to record
    // their destruction.
    for (const auto& c : cases) {
        std::string error;
        Strings log;
        EXPECT_FALSE(Inflate(c.xml, &error, &log)) << c.xml;
        EXPECT_EQ(error, c.error) << c.xml;
    }
    // The widgets built before the failure are destroyed with the tree.
    Strings log;
    // Panel p, which was being built when <Nope> failed, is destroyed first, then the root r, and
    // then its child a after it.
    EXPECT_FALSE(Inflate(R"(<Panel name="r"><Label name="a"/><Panel name="p"><Nope/></Panel></Panel>)",
                         nullptr, &log));
    EXPECT_EQ(log, (Strings{"destroyed p", "destroyed r", "destroyed a"}));
}

TEST(Inflater, NestingIsBounded) {
    // Builds depth Panels, each nested in the one before.
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<Panel>";
        for (int i = 0; i < depth; ++i) xml += "</Panel>";
        return xml;
    };
    std::string error;
    // A chain one Panel deeper than kMaxWidgetDepth still inflates, while a chain of 200 fails and
    // the error names the tag that went too deep.
    EXPECT_TRUE(Inflate(nested(kMaxWidgetDepth + 1), &error)) << error;
    EXPECT_FALSE(Inflate(nested(200), &error));
    EXPECT_EQ(error, "nesting too deep: Panel");
    // Templates used side by side are not nested.
    std::string wide = R"(<Panel><Template name="t"><Label/></Template>)";
    // One hundred instances of the same template side by side do not add to the nesting depth, and
    // each one becomes a child of the root.
    for (int i = 0; i < 100; ++i) wide += R"(<T template="t"/>)";
    std::unique_ptr<Widget> root = Inflate(wide + "</Panel>", &error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->children.size(), 100u);
}

// A short document may not expand into more than a document could hold: templates nested
// inside templates, and long values that styles, named values and templates repeat.
TEST(Inflater, ExpansionIsBounded) {
    // Six templates each holding ten of the one below: 1,111,111 Labels from 1.4 KB.
    std::string fanOut = R"(<Panel><Template name="t0"><Label/></Template>)";
    for (int level = 1; level <= 6; ++level) {
        fanOut += "<Template name=\"t" + std::to_string(level) + "\"><Label>";
        for (int i = 0; i < 10; ++i) fanOut += "<T template=\"t" + std::to_string(level - 1) + "\"/>";
        fanOut += "</Label></Template>";
    }
    fanOut += R"(<T template="t6"/></Panel>)";

    // The value is 1 MiB (1,048,576 bytes); repeated by 100 Labels it would expand to about 100
    // MiB, while 4 MiB used once is still accepted.
    const std::string mib(size_t(1) << 20, 'x');
    auto repeated = [](int count, const std::string& element) {
        std::string xml;
        for (int i = 0; i < count; ++i) xml += element;
        return xml;
    };
    // The error names the tag or template being expanded when the bound was passed: Label for
    // widget counts and repeated values, t for the long template.
    struct Case {
        std::string what;
        std::string xml;
        const char* error; // empty: inflates
    };
    // The root Panel plus kMaxLayoutWidgets - 1 Labels makes exactly kMaxLayoutWidgets widgets and
    // still inflates, while one Label more fails. This shows that the root counts toward the
    // bound.
    std::vector<Case> cases = {
        {"nested templates", fanOut, "layout too large: Label"},
        {"as many widgets as allowed", "<Panel>" + repeated(kMaxLayoutWidgets - 1, "<Label/>") + "</Panel>",
         ""},
        {"one widget more", "<Panel>" + repeated(kMaxLayoutWidgets, "<Label/>") + "</Panel>",
         "layout too large: Label"},
        {"a long named value",
         R"(<Panel><Res name="v" value=")" + mib + "\"/>" + repeated(100, R"(<Label text="{v}"/>)") +
             "</Panel>",
         "layout too large: Label"},
        {"a long style",
         R"(<Panel><Style target="Label" text=")" + mib + "\"/>" + repeated(100, "<Label/>") + "</Panel>",
         "layout too large: Label"},
        {"a long template",
         R"(<Panel><Template name="t"><Panel><Res name="r" value=")" + mib + "\"/></Panel></Template>" +
             repeated(100, R"(<T template="t"/>)") + "</Panel>",
         "layout too large: t"},
        {"a longer value used once", "<Panel><Label text=\"" + repeated(4, mib) + "\"/></Panel>", ""},
        // Each widget keeps a font of its own: 4,096 labels of a 60,000-byte family made 490 MB.
        {"a long font family in a style",
         R"(<Panel><Style target="Label" fontFamily=")" + mib + "\"/>" + repeated(100, "<Label/>") +
             "</Panel>",
         "layout too large: Label"},
        {"a longer font family used once", "<Panel><Label fontFamily=\"" + repeated(4, mib) + "\"/></Panel>",
         ""},
    };
    // Each font attribute is given the same long named value, so a value repeated through any font
    // attribute counts toward the bound.
    for (const char* font : {"font", "fontFamily", "fontSize", "fontBold"}) {
        cases.push_back({std::string("a long named value as ") + font,
                         R"(<Panel><Res name="v" value=")" + mib + "\"/>" +
                             repeated(100, "<Label " + std::string(font) + R"(="{v}"/>)") + "</Panel>",
                         "layout too large: Label"});
    }
    // Plain widgets, which keep no copy of the long texts.
    WidgetFactoryMap plain;
    for (const char* tag : {"Panel", "Label"})
        plain[tag] = [](InflateContext&) { return std::make_unique<Widget>(); };
    for (const auto& c : cases) {
        std::string error;
        InflateContext context;
        std::unique_ptr<Widget> root;
        InflateFromString(root, c.xml, plain, context, &error);
        // A case with no expected error only has to give a root; its error text is printed if it
        // does not.
        if (!*c.error) {
            EXPECT_TRUE(root) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(root) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(Inflater, OnInflatedRunsAfterTheChildrenWithTheFileFolder) {
    testing_support::TempDir dir;
    // The file begins with the UTF-8 byte order mark, which must be skipped. The refused attribute
    // has no effect on inflation here.
    const std::string path =
        dir.WriteFile("ui/a.xml", "\xEF\xBB\xBF<Panel name=\"r\" refused=\"1\"><Label name=\"c\"/></Panel>");
    InflateContext context;
    std::unique_ptr<Widget> root;
    std::string error;
    ASSERT_TRUE(InflateFromFile(root, path, RecorderFactories(), context, &error)) << error;
    // The file's folder is only set for the duration of the call, and the context gets its empty
    // baseDir back afterwards.
    EXPECT_TRUE(context.baseDir.empty()); // put back
    auto* r = static_cast<Recorder*>(root.get());
    EXPECT_TRUE(r->inflated);
    // During OnInflated the root sees the folder of the file, dir/ui, not the temporary folder
    // itself.
    EXPECT_EQ(r->baseDirAtInflate, dir / "ui");
    // The child Label also gets its OnInflated call.
    EXPECT_TRUE(At(r, {0})->inflated);

    // A baseDir that is already set is used instead of the file's folder and is left unchanged.
    context.baseDir = "given";
    ASSERT_TRUE(InflateFromFile(root, path, RecorderFactories(), context, &error)) << error;
    EXPECT_EQ(static_cast<Recorder*>(root.get())->baseDirAtInflate, "given");
    EXPECT_EQ(context.baseDir, "given");
}

TEST(Inflater, BadFilesFailCleanlyWithALogLine) {
    testing_support::TempDir dir;
    Strings logged;
    // Every log line is captured here; the sink that was in place before is put back at the end.
    const platform::LogSink previous =
        platform::SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
    std::string utf16;
    // Adds a zero byte after each character, giving little-endian UTF-16. Together with the FF FE
    // mark it must fail with no root element rather than being read.
    for (char c : std::string("<Panel/>")) utf16 += std::string{c, '\0'};
    const struct {
        std::string path;
        const char* error; // empty: inflates
    } cases[] = {
        {dir / "missing.xml", "cannot open file: "},
        {dir.path(), ""}, // a folder: no text to parse
        {dir.WriteFile("empty.xml", ""), "xml parse error: no root element"},
        {dir.WriteFile("bom-only.xml", "\xEF\xBB\xBF"), "xml parse error: no root element"},
        {dir.WriteFile("half-bom.xml", "\xEF\xBB"), "xml parse error: no root element"},
        {dir.WriteFile("half-bom-root.xml", "\xEF\xBB<Panel/>"), "xml parse error: no root element"},
        {dir.WriteFile("utf16.xml", "\xFF\xFE" + utf16), "xml parse error: no root element"},
        {dir.WriteFile("truncated.xml", "<Panel><Label text=\"a"),
         "xml parse error: unterminated attr value text"},
        {dir.WriteFile("latin1.xml", "<Panel><Label text=\"caf\xE9\"/></Panel>"), ""},
        {dir.WriteFile(
             "types.xml",
             R"(<Panel width="wide" visible="maybe" background="#zz"><Label fontSize="x"/></Panel>)"),
         ""},
    };
    for (const auto& c : cases) {
        logged.clear();
        InflateContext context;
        std::unique_ptr<Widget> root;
        std::string error;
        const bool ok = InflateFromFile(root, c.path, RecorderFactories(), context, &error);
        // The folder case expects no error text but must still fail, so it takes the failure
        // branch without a text check.
        if (std::string(c.error).empty() && c.path != dir.path()) {
            EXPECT_TRUE(ok) << c.path << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.path;
        EXPECT_FALSE(root) << c.path;
        // Only the start of the error is compared, because the open error goes on with the file's
        // path.
        if (*c.error) {
            EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.path;
        }
        // Each failure writes exactly one log line, and that line is the error text with "layout:
        // " in front of it. Latin-1 bytes and values that cannot be parsed do not count as
        // failures.
        ASSERT_EQ(logged.size(), 1u) << c.path;
        EXPECT_EQ(logged[0], "layout: " + error);
    }
    platform::SetLogSink(previous);
}

TEST(Inflater, ThemeIsAppliedBeforeInflating) {
    // The global palette is saved here and restored at the end, because inflating with
    // context.theme replaces it for the rest of the process.
    ThemePalette saved = GetTheme();
    ThemePalette dark;
    DarkThemePalette(dark);
    InflateContext context;
    context.theme = &dark;
    std::unique_ptr<Widget> root;
    ASSERT_TRUE(InflateFromString(root, "<Panel/>", RecorderFactories(), context));
    EXPECT_EQ(GetTheme().dark, dark.dark);
    EXPECT_EQ(GetTheme().panel, dark.panel);
    SetThemePalette(saved);
}

// Only the attribute the widget turned down is reported, together with its tag; an inflation
// failure is reported as its error text, and a clean layout gives an empty list.
TEST(LayoutLint, ReportsRefusedAttributesAndErrors) {
    InflateContext context;
    EXPECT_EQ(LintLayout(R"(<Panel><Label refused="1" fine="2"/></Panel>)", RecorderFactories(), context),
              Strings{"<Label> refused"});
    EXPECT_EQ(LintLayout(R"(<Panel><Nope/></Panel>)", RecorderFactories(), context),
              Strings{"unknown tag <Nope>"});
    EXPECT_TRUE(LintLayout("<Panel/>", RecorderFactories(), context).empty());
}

} // namespace
} // namespace duic
