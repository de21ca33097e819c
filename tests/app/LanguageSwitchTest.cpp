// A language switch while windows stand: every text their layouts gave follows it.
#include "app/FloatingWindow.h"
#include "config/Language.h"
#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxComboBox.h"
#include "platform/Utf.h"
#include "tests/app/ShippedLayout.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/view/English.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<duic::Widget> Inflate(duic::IRenderDevice* device, const duic::Ref<duic::Font>& font,
                                      const std::string& path) {
    std::unique_ptr<duic::Widget> root = testing_support::InflateShipped(device, font, path);
    if (root && (root->Width() <= 0 || root->Height() <= 0))
        root->bounds = {0, 0, float(FloatingWindow::kWidth), float(FloatingWindow::kHeight)};
    if (root) root->RelayoutTree();
    return root;
}

// What each widget of the tree shows of itself, hidden or not, in tree order: the texts it
// paints, and a combo box's list.
void CollectTexts(duic::Widget& widget, std::vector<std::string>& out) {
    testing_support::RecordingCanvas canvas;
    widget.Paint(canvas);
    std::string line = widget.name + ":";
    for (const std::u16string& text : canvas.texts) line += " [" + WideToUtf8(text) + "]";
    if (const auto* combo = dynamic_cast<const duic::FxComboBox*>(&widget))
        for (const std::u16string& item : combo->items) line += " {" + WideToUtf8(item) + "}";
    out.push_back(line);
    for (const auto& child : widget.children) CollectTexts(*child, out);
}

std::vector<std::string> Texts(duic::Widget& root) {
    std::vector<std::string> out;
    CollectTexts(root, out);
    return out;
}

std::vector<std::string> ShippedLayouts() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(HOP_SOURCE_ROOT "/ui"))
        if (entry.path().extension() == ".xml") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Each layout of the program, inflated in English and switched to Chinese, shows what it
// shows inflated in Chinese; the floating box, which stands for the whole run, through its
// own switch.
TEST(LanguageSwitch, EveryLayoutShowsTheNewLanguageAfterASwitch) {
    UseEnglish();
    ASSERT_TRUE(LoadLanguageFile("zh", HOP_SOURCE_LANGUAGES "/zh.json"));
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    const duic::Ref<duic::Font> font = device->CreateFont(duic::FontDesc{u"Sans", 12});
    const std::vector<std::string> layouts = ShippedLayouts();
    ASSERT_GE(layouts.size(), 2u);
    for (const std::string& path : layouts) {
        SCOPED_TRACE(path);
        SetLanguage("en");
        std::unique_ptr<duic::Widget> switched = Inflate(device.get(), font, path);
        ASSERT_TRUE(switched);
        const std::vector<std::string> english = Texts(*switched);
        SetLanguage("zh");
        duic::RetranslateTree(*switched);
        std::unique_ptr<duic::Widget> chinese = Inflate(device.get(), font, path);
        ASSERT_TRUE(chinese);
        const std::vector<std::string> shown = Texts(*switched);
        const std::vector<std::string> expected = Texts(*chinese);
        ASSERT_EQ(shown.size(), expected.size());
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], expected[i]);
        EXPECT_NE(shown, english);
    }

    SetLanguage("en");
    FloatingWindow floating(device.get(),
                            Inflate(device.get(), font, HOP_SOURCE_ROOT "/ui/floating_search.xml"));
    ASSERT_NE(floating.button(), nullptr);
    const float englishWidth = floating.button()->Width();
    SetLanguage("zh");
    floating.FollowLanguage();
    EXPECT_EQ(floating.button()->text, u"搜索");
    EXPECT_NE(floating.button()->Width(), englishWidth); // its width follows its text
    EXPECT_EQ(floating.combo()->placeholder, Tr("floating_search_placeholder"));
    SetLanguage("en");
}

} // namespace
