#include "duic/core/Theme.h"
#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxImage.h"
#include "duic/widgets/LayoutFiles.h"
#include "platform/Log.h"
#include "tests/duic/render/RenderTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Layout files written to hurt: absurd numbers in attributes. Each gives widgets of bounded
// size and a frame that still paints what follows them, where it belongs.
namespace duic {
namespace {

using test::Device;
using test::PixelAt;

const Color kWhite = Color::Hex(0xFFFFFF);
const Color kSentinel = Color::Hex(0xFF0000);

constexpr char kDot[] =
    R"(<svg width="16" height="16"><rect x="0" y="0" width="16" height="16" fill="#00f"/></svg>)";
// A cell of 16 px for each button state (a fifth is past the strip).
constexpr char kStrip[] =
    R"(<svg width="64" height="16"><rect x="0" y="0" width="64" height="16" fill="#0f0"/></svg>)";

bool IsFinite(const RectF& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

void ExpectFiniteBounds(const Widget& w, const std::string& what) {
    EXPECT_TRUE(IsFinite(w.bounds)) << what << ": " << w.bounds.left << "," << w.bounds.top << ","
                                    << w.bounds.right << "," << w.bounds.bottom;
    for (const auto& child : w.children) ExpectFiniteBounds(*child, what);
}

class HostileLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        dir.WriteFile("dot.svg", kDot);
        dir.WriteFile("strip.svg", kStrip);
        context.device = &Device();
        context.font = Device().CreateFont(FontDesc{u"Sans", 13, false, false, false, false});
        context.baseDir = dir.path();
        platform::SetLogSink([this](std::string_view line) {
            if (line.starts_with("canvas:")) canvasLines.emplace_back(line);
        });
    }
    void TearDown() override { platform::SetLogSink(nullptr); }

    // The element in a white 200 x 150 panel at (10,10), then a red 40 x 40 panel at (150,100):
    // inflated, laid out and painted at 100% and 150%. The red panel must be where it belongs
    // and nowhere else; check sees the element before it is painted.
    void Paint(const std::string& element, const std::function<void(Widget&)>& check = {}) {
        const std::string xml =
            R"(<Panel width="200" height="150" background="#FFFFFF">)" + element +
            R"(<Panel x="150" y="100" width="40" height="40" background="#FF0000"/></Panel>)";
        SCOPED_TRACE(element);
        std::unique_ptr<Widget> root;
        std::string error;
        ASSERT_TRUE(InflateFromString(root, xml, factories, context, &error)) << error;
        root->RelayoutTree();
        ExpectFiniteBounds(*root, element);
        if (check) check(*root->children.at(0));
        for (float scale : {1.0f, 1.5f}) {
            canvasLines.clear();
            Ref<ICanvas> canvas = Device().CreateCanvas(int(200 * scale), int(150 * scale));
            ASSERT_TRUE(canvas);
            canvas->Scale(scale, scale);
            root->PaintTree(*canvas);
            EXPECT_EQ(canvasLines, std::vector<std::string>{}) << scale;
            EXPECT_EQ(PixelAt(*canvas, int(170 * scale), int(120 * scale)), kSentinel) << scale;
            EXPECT_EQ(PixelAt(*canvas, int(195 * scale), int(4 * scale)), kWhite) << scale;
            EXPECT_EQ(PixelAt(*canvas, 2, 2), kWhite) << scale;
        }
    }

    testing_support::TempDir dir;
    InflateContext context;
    WidgetFactoryMap factories = BuildWidgetFactories();
    std::vector<std::string> canvasLines;
};

// Numbers past float's range parse to infinity, "nan" and "inf" as they read; the last three
// are at and past the bound of sizes, 2^24.
const char* const kHostileNumbers[] = {"1e39",  "-1e39", "inf",      "-inf",      "nan", "1e38",
                                       "-1e38", "3e38",  "16777216", "-16777216", "1e7"};

// Every widget beside a sibling in a box, with one number of the base vocabulary out of
// bounds. A height of 1e39 ran the text area's, grid's and list view's row ranges past int.
TEST_F(HostileLayouts, SizesAndPlacesOfEveryTag) {
    const struct {
        const char* name;
        const char* fine;
    } attributes[] = {{"x", "1"},      {"y", "1"},          {"width", "100"},  {"height", "60"},
                      {"weight", "1"}, {"marginLeft", "1"}, {"marginTop", "1"}};
    for (const LayoutTag& row : LayoutTags()) {
        if (!row.make) continue;
        const std::string tag(row.tag);
        for (const char* value : kHostileNumbers) {
            for (const auto& hostile : attributes) {
                std::string element = "<" + tag;
                for (const auto& own : attributes)
                    element +=
                        std::string(" ") + own.name + "=\"" + (&own == &hostile ? value : own.fine) + "\"";
                Paint(R"(<VBox x="10" y="10" width="120" height="80">)" + element +
                      R"( text="a" items="a;b"/><Label weight="1" text="b"/></VBox>)");
            }
            Paint("<" + tag + R"( rect="10,10,)" + value + ",60\"/>");
            Paint("<" + tag + R"( rect="10,)" + value + ",100,60\"/>");
        }
    }
}

// Heights that code sets past what attributes take: the row and line ranges of the list
// widgets stay within int.
TEST_F(HostileLayouts, HugeHeightsSetByCode) {
    for (const char* tag : {"TextArea", "Grid", "ListView", "ListBox", "TreeView"}) {
        for (float height : {1e38f, 3e38f}) {
            Paint("<" + std::string(tag) + R"( text="a&#10;b" items="a;b;c" columns="A:50;B:60"/>)",
                  [&](Widget& w) {
                      w.bounds = {10, 10, 110, height};
                      w.RelayoutTree();
                  });
        }
    }
}

// Numbers of each widget's own vocabulary.
TEST_F(HostileLayouts, NumbersOfEachWidget) {
    const struct {
        const char* tag;
        std::vector<const char*> attributes;
    } widgets[] = {
        {"Button", {"contentPaddingX", "round", "iconSpacing"}},
        {"ComboBox", {"itemHeight", "itemSpacing"}},
        {"Edit", {"padding", "sideGap"}},
        {"ListBox", {"itemHeight", "wheelStep"}},
        {"Panel", {"round"}},
        {"ProgressBar", {"value", "percent", "round"}},
        {"PulseDot", {"radius", "period", "minAlpha", "ringScale", "ringWidth", "ringMaxAlpha"}},
        {"RangeSlider", {"min", "max", "lo", "hi"}},
        {"SpinEdit", {"min", "max", "value", "step"}},
        {"TrackBar", {"min", "max", "step", "value"}},
        {"VBox", {"padding", "spacing"}},
        {"HBox", {"padding", "spacing"}},
        {"Segmented", {"padding", "segGap", "iconSize"}},
        {"OutlookBar", {"headerHeight"}},
    };
    for (const auto& w : widgets) {
        for (const char* attr : w.attributes) {
            for (const char* value : kHostileNumbers) {
                const std::string element =
                    std::string("<") + w.tag +
                    R"( x="10" y="10" width="120" height="80" items="a;b" text="Go" )" + attr + "=\"" +
                    value + "\"><Label text=\"in\" weight=\"1\"/></" + w.tag + ">";
                Paint(element);
            }
        }
    }
    for (const char* value : kHostileNumbers) {
        const std::string columns = std::string(R"(columns="A:)") + value + ";B:" + value + "\"";
        Paint(R"(<Grid x="10" y="10" width="120" height="80" )" + columns + "/>");
        Paint(R"(<ListView x="10" y="10" width="120" height="80" )" + columns + "/>");
        Paint(std::string(R"(<Button x="10" y="10" width="120" height="80" text="Go" iconSize=")") + value +
              "," + value + "\"/>");
    }
}

// Text of 50,000 units at 150% put Cairo's context into error, and everything painted after
// it lost its place and its clip.
TEST_F(HostileLayouts, HugeFontSizesAreHeldAtInflation) {
    for (const char* attrs : {R"(fontSize="100000")", R"(fontSize="50000")", R"(fontSize="+99999999")",
                              R"(font="Sans,60000")", R"(fontSize="-99999999")"}) {
        for (const char* tag : {"Label", "Button", "Edit", "TextArea", "ListBox", "CheckBox"}) {
            Paint(std::string("<") + tag +
                  R"( x="10" y="10" width="100" height="30" text="Hello" items="a;b" )" + attrs + "/>");
        }
    }
}

// A 16 px picture at svgScale 1e9 took 1.06 GB, a button's sprite at 1e30 3.16 GB.
TEST_F(HostileLayouts, SvgPicturesAreBoundedAtAnyScale) {
    Paint(R"(<Image x="10" y="10" width="100" height="60" svg="dot.svg" svgScale="1e9"/>)", [](Widget& w) {
        const Ref<Bitmap>& b = static_cast<FxImage&>(w).bitmap;
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Width(), kMaxLayoutPictureSide);
        EXPECT_EQ(b->Height(), kMaxLayoutPictureSide);
    });
    Paint(R"(<Button x="10" y="10" width="100" height="60" bgSvgSprite="strip.svg#16" svgScale="1e30"/>)",
          [](Widget& w) {
              for (size_t state = 0; state < 4; ++state) {
                  const Ref<Bitmap>& b = static_cast<FxButton&>(w).bgPictures[state];
                  ASSERT_TRUE(b) << state;
                  EXPECT_EQ(b->Width(), kMaxLayoutPictureSide / 4) << state;
                  EXPECT_EQ(b->Height(), kMaxLayoutPictureSide / 4) << state;
              }
          });
}

} // namespace
} // namespace duic
