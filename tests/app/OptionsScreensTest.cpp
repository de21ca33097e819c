/*
 * Renders the options dialog, inflated from its XML layout, into PNG files through the Cairo
 * render device. It covers every combination of the two languages, light and dark palettes, 100%
 * and 150% scale, and both tabs. For each combination it inflates the layout with that language's
 * font and builds the dialog for that scale. It then paints each tab onto a scaled canvas and
 * wraps the canvas pixels in a Cairo image surface to write the file.
 */
#include "app/OptionsDialog.h"
#include "config/Language.h"
#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using duic::widget_kit::PaletteScope;

// Both pages of the dialog as the program shows them, light and dark, at 100% and 150%, in
// English and Chinese, written to build/screens/ for people to look at.
TEST(OptionsScreens, BothPagesInBothThemesScalesAndLanguages) {
    // Icon lookup and fonts need GTK running, so the case is skipped rather than failed when there
    // is no display.
    if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
    // The logo comes from the icons shipped with the program.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), HOP_SOURCE_ROOT "/data/icons");
    // Both tables must load before the loop switches between them, and a missing file stops the
    // case at once.
    ASSERT_TRUE(LoadLanguageFile("en", HOP_SOURCE_ROOT "/Languages/en.json"));
    ASSERT_TRUE(LoadLanguageFile("zh", HOP_SOURCE_ROOT "/Languages/zh.json"));
    const std::filesystem::path out = HOP_SCREENS_DIR;
    std::filesystem::create_directories(out);
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    AppSettings settings;
    settings.updateFrequency = "freq_weekly";
    settings.minimizeToTrayOnClose = false;

    for (const char* language : {"en", "zh"}) {
        SetLanguage(language);
        // The font is read after SetLanguage, so each language's layout is inflated with its own
        // face and size.
        const LanguageFont uiFont = GetLanguageFont(0);
        for (bool dark : {false, true}) {
            PaletteScope palette(dark);
            for (float scale : {1.0f, 1.5f}) {
                // The layout is inflated anew for every palette and scale, so each set of images
                // starts from a freshly built tree.
                duic::InflateContext context;
                context.device = device.get();
                context.font = device->CreateFont(duic::FontDesc{uiFont.face, uiFont.size});
                std::unique_ptr<duic::Widget> root;
                std::string error;
                ASSERT_TRUE(duic::InflateFromFile(root, HOP_SOURCE_ROOT "/ui/options_dialog.xml",
                                                  duic::BuildWidgetFactories(), context, &error))
                    << error;
                OptionsResult result{false, settings};
                OptionsDialog dialog(root.get(), result, [] {});
                OptionsDialog::Services services;
                services.links = {"https://www.example.com", "https://forum.example.com", "help@example.com"};
                services.device = device.get();
                services.scale = scale;
                dialog.Build(services);
                for (bool settingsPage : {true, false}) {
                    dialog.SelectTab(settingsPage);
                    // The canvas is sized in device pixels: a 600 x 400 root at 1.5 gives 900 x
                    // 600, and Scale(1.5, 1.5) maps the tree's 100% coordinates onto it. A
                    // fractional result such as 401 * 1.5 = 601.5 truncates to 601.
                    const int w = int(root->Width() * scale), h = int(root->Height() * scale);
                    duic::Ref<duic::ICanvas> canvas = device->CreateCanvas(w, h);
                    ASSERT_TRUE(canvas);
                    // Clearing with the active palette's window background makes anything the tree
                    // leaves unpainted match the theme.
                    canvas->Clear(duic::GetTheme().windowBg);
                    canvas->Scale(scale, scale);
                    root->PaintTree(*canvas);
                    duic::PixelAccess px;
                    ASSERT_TRUE(canvas->GetPixels(&px));
                    // The surface borrows the canvas pixels without copying them, so it is
                    // destroyed while the canvas is still alive.
                    cairo_surface_t* shot = cairo_image_surface_create_for_data(
                        px.pixels, CAIRO_FORMAT_ARGB32, px.width, px.height, px.rowBytes);
                    // The about page, dark, at 1.5, in Chinese is written as
                    // options-about-dark-150-zh.png.
                    const std::string name = std::string("options-") + (settingsPage ? "settings" : "about") +
                                             (dark ? "-dark-" : "-light-") + (scale > 1 ? "150-" : "100-") +
                                             language + ".png";
                    EXPECT_EQ(cairo_surface_write_to_png(shot, (out / name).c_str()), CAIRO_STATUS_SUCCESS);
                    cairo_surface_destroy(shot);
                }
            }
        }
    }
    // English is set again so cases run later in the same process see it.
    SetLanguage("en");
}

} // namespace
