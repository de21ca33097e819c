/*
 * Tests the options dialog's plain helpers (update frequency and language lookups, link
 * filtering), the binding of settings to the inflated dialog's widgets, and how ApplyOptionsResult
 * applies a result. The OptionsBinding fixture inflates the shipped layout or an inline XML string
 * and builds an OptionsDialog over an OptionsResult that holds a copy of the settings. Close,
 * check-now and link-opening calls are recorded into counters and a vector. Tests find widgets by
 * name, act on them and compare result.settings with an expected AppSettings. The current language
 * is process-wide: tests reset it to "en" and put it back after changing it.
 */
#include "app/OptionsDialog.h"
#include "config/Language.h"
#include "config/ModuleVersion.h"
#include "duic/core/FindByName.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCheckBox.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxLabel.h"
#include "platform/AutoStart.h"
#include "platform/Utf.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using duic::FindByName;

// The shipped languages and a third one, so that the list has an entry on each side of "en".
void LoadTestLanguages() {
    // The static initializer runs the lambda once per process. The de.json file lives in a
    // temporary directory that exists only while the lambda runs, so it is loaded there.
    static const bool loaded = [] {
        testing_support::TempDir dir;
        // A native name and no messages are enough for a list entry; "Deutsch" gives the list an
        // entry before "English".
        const std::string de = dir.WriteFile("de.json", R"({"info":{"native":"Deutsch"},"msgs":{}})");
        return LoadLanguageFile("en", HOP_SOURCE_ROOT "/Languages/en.json") &&
               LoadLanguageFile("zh", HOP_SOURCE_ROOT "/Languages/zh.json") && LoadLanguageFile("de", de);
    }();
    // If loading failed, the cached false makes every later call fail the same way. SetLanguage
    // runs on each call because other tests switch the language.
    ASSERT_TRUE(loaded);
    SetLanguage("en");
}

// Throws rather than returning null, so a missing widget fails the test with its name instead of
// dereferencing null.
template <class T> T& Named(duic::Widget* root, const char* name) {
    T* w = FindByName<T>(root, name);
    if (!w) throw std::runtime_error(std::string("no widget named ") + name);
    return *w;
}

TEST(OptionsChoices, FrequencyAndLanguageIndexes) {
    // Indexes follow the combo box order: daily 0, weekly 1, monthly 2, never 3.
    EXPECT_EQ(UpdateFrequencyIndex("freq_weekly"), 1);
    EXPECT_EQ(UpdateFrequencyIndex("freq_never"), 3);
    // Matching is exact: an empty string, a bare word or a different case all fall back to index
    // 0.
    for (const char* unknown : {"", "weekly", "FREQ_WEEKLY", "freq_yearly"})
        EXPECT_EQ(UpdateFrequencyIndex(unknown), 0);
    EXPECT_EQ(UpdateFrequencyAt(2), "freq_monthly");
    // Indexes outside 0..3 map back to "freq_daily".
    for (int outside : {-1, 4, 100}) EXPECT_EQ(UpdateFrequencyAt(outside), "freq_daily");

    LanguageTable info;
    info["zh"]["native"] = "简体中文";
    info["de"]["native"] = "Deutsch";
    info["en"]["native"] = "English";
    // An entry without a "native" key is still listed, with an empty name, rather than dropped.
    info["zz"]["code"] = "9999"; // no native name
    const LanguageChoices c = ListLanguages(info, "en");
    EXPECT_EQ(c.names, (std::vector<std::u16string>{u"Deutsch", u"English", u"简体中文", u""}));
    EXPECT_EQ(c.codes, (std::vector<std::string>{"de", "en", "zh", "zz"}));
    EXPECT_EQ(c.selected, 1);
    // A current language that is not in the table, or an empty one, selects nothing (-1).
    EXPECT_EQ(ListLanguages(info, "fr").selected, -1);
    EXPECT_EQ(ListLanguages(info, "").selected, -1);
    EXPECT_EQ(LanguageAt(c.codes, 2), "zh");
    // With four codes, any index outside 0..3 falls back to "en".
    for (int outside : {-1, 4, 99}) EXPECT_EQ(LanguageAt(c.codes, outside), "en");
}

TEST(OptionsChoices, OnlyHttpsPagesAndMailAddressesAreOpened) {
    for (const char* ok : {"https://www.example.com/", "https://example.com/help/x?a=1#b", "https://h",
                           "mailto:help@example.com"})
        EXPECT_TRUE(IsOpenableLink(ok)) << ok;
    for (const char* refused :
         {"http://www.example.com/", "file:///etc/passwd", "javascript:alert(1)", "https://", "https:///path",
          "https://user@host/", "https://a b/", "https://host/\n", "mailto:", "mailto:nobody", "mailto:@host",
          "/usr/bin/x", "HTTPS://example.com", ""})
        EXPECT_FALSE(IsOpenableLink(refused)) << refused;
}

// Inflates the options dialog and records what it asks the program to do.
class OptionsBinding : public testing::Test {
protected:
    // Several fields differ from their defaults so the binding can be seen. language stays empty,
    // and history is not shown by the dialog but must come through Save unchanged.
    void SetUp() override {
        LoadTestLanguages();
        device = duic::CreateCairoRenderDevice();
        context.device = device.get();
        context.font = device->CreateFont(duic::FontDesc{u"Sans", 12});
        settings.autoStart = false;
        settings.showFloatingOnStartup = true;
        settings.minimizeToTrayOnClose = false;
        settings.updateFrequency = "freq_weekly";
        settings.theme = 1;
        settings.history = {u"kept"};
    }

    // An empty xml means the shipped layout. Each call replaces root, result and dialog, so a
    // reopen starts from the fixture's settings, but the counters and the opened list carry over.
    void Open(const std::string& xml = {}) {
        std::string error;
        if (xml.empty())
            ASSERT_TRUE(duic::InflateFromFile(root, HOP_SOURCE_ROOT "/ui/options_dialog.xml",
                                              duic::BuildWidgetFactories(), context, &error))
                << error;
        else
            ASSERT_TRUE(duic::InflateFromString(root, xml, duic::BuildWidgetFactories(), context, &error))
                << error;
        // Lays out the tree before the dialog binds it, so widgets have sizes.
        root->RelayoutTree();
        // The dialog writes into this copy; accepted stays false until Save.
        result = OptionsResult{false, settings};
        dialog = std::make_unique<OptionsDialog>(root.get(), result, [this] { ++closed; });
        OptionsDialog::Services services;
        services.checkNow = [this] { ++checks; };
        // Links are read when Open runs, so tests set them before calling Open.
        services.links = links;
        services.openUrl = [this](const std::string& url) { opened.push_back(url); };
        dialog->Build(services);
    }
    duic::Widget* W(const char* name) { return root->FindByName(name); }

    std::unique_ptr<duic::IRenderDevice> device;
    duic::InflateContext context;
    AppSettings settings;
    AboutLinks links;
    std::unique_ptr<duic::Widget> root;
    OptionsResult result;
    std::unique_ptr<OptionsDialog> dialog;
    int closed = 0;
    int checks = 0;
    std::vector<std::string> opened;
};

TEST_F(OptionsBinding, ControlsShowTheSettingsAndSavingUnchangedKeepsThem) {
    Open();
    EXPECT_FALSE(Named<duic::FxCheckBox>(root.get(), "chkAutoStart").checked);
    EXPECT_TRUE(Named<duic::FxCheckBox>(root.get(), "chkShowFloating").checked);
    EXPECT_FALSE(Named<duic::FxCheckBox>(root.get(), "chkMinToTray").checked);
    auto& update = Named<duic::FxComboBox>(root.get(), "cboUpdate");
    EXPECT_EQ(update.items, (std::vector<std::u16string>{u"Daily", u"Weekly", u"Monthly", u"Never"}));
    EXPECT_EQ(update.selected, 1);
    auto& language = Named<duic::FxComboBox>(root.get(), "cboLanguage");
    // Only the three loaded languages appear, in this order. "en" is the current language, so
    // index 1 is selected.
    EXPECT_EQ(language.items, (std::vector<std::u16string>{u"Deutsch", u"English", u"简体中文"}));
    EXPECT_EQ(language.selected, 1);
    EXPECT_EQ(Named<duic::FxLabel>(root.get(), "versionValue").text, GetModuleVersionString(false));
    EXPECT_EQ(Named<duic::FxLabel>(root.get(), "appname").text, u"Hopvane");

    // The settings page first.
    EXPECT_TRUE(W("settingsPage")->visible);
    EXPECT_FALSE(W("aboutPage")->visible);
    EXPECT_TRUE(Named<duic::FxButton>(root.get(), "tabSettings").selected);
    EXPECT_FALSE(Named<duic::FxButton>(root.get(), "tabAbout").selected);

    // The language was chosen automatically (empty in the settings): Save stores the one shown.
    Named<duic::FxButton>(root.get(), "btnSave").onClick();
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(closed, 1);
    AppSettings expected = settings;
    expected.language = "en";
    EXPECT_EQ(result.settings, expected);
}

TEST_F(OptionsBinding, SaveWritesTheFiveFieldsAndCancelNothing) {
    Open();
    Named<duic::FxCheckBox>(root.get(), "chkAutoStart").Toggle();
    Named<duic::FxCheckBox>(root.get(), "chkShowFloating").Toggle();
    Named<duic::FxCheckBox>(root.get(), "chkMinToTray").Toggle();
    Named<duic::FxComboBox>(root.get(), "cboUpdate").SetSelectedIndex(3);
    // With the list de, en, zh, index 2 is "zh".
    Named<duic::FxComboBox>(root.get(), "cboLanguage").SetSelectedIndex(2);
    dialog->OnSave();
    AppSettings expected = settings;
    expected.autoStart = true;
    expected.showFloatingOnStartup = false;
    expected.minimizeToTrayOnClose = true;
    expected.updateFrequency = "freq_never";
    expected.language = "zh";
    EXPECT_EQ(result.settings, expected);

    // Nothing chosen in either combo box.
    Open();
    // Nothing selected in either box saves the same fallbacks as out-of-range indexes:
    // "freq_daily" and "en".
    Named<duic::FxComboBox>(root.get(), "cboUpdate").SetSelectedIndex(-1);
    Named<duic::FxComboBox>(root.get(), "cboLanguage").SetSelectedIndex(-1);
    dialog->OnSave();
    EXPECT_EQ(result.settings.updateFrequency, "freq_daily");
    EXPECT_EQ(result.settings.language, "en");

    Open();
    Named<duic::FxCheckBox>(root.get(), "chkAutoStart").Toggle();
    // Open does not reset the counter.
    closed = 0;
    Named<duic::FxButton>(root.get(), "btnCancel").onClick();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(result.accepted);
    // The toggled box has no effect: controls are read into the result only on Save.
    EXPECT_EQ(result.settings, settings);
}

TEST_F(OptionsBinding, TabsSwitchPagesAndTheCheckButtonAsksForACheck) {
    // An unknown stored frequency selects index 0.
    settings.updateFrequency = "hourly"; // unknown: the first item
    Open();
    EXPECT_EQ(Named<duic::FxComboBox>(root.get(), "cboUpdate").selected, 0);
    Named<duic::FxButton>(root.get(), "tabAbout").onClick();
    EXPECT_FALSE(W("settingsPage")->visible);
    EXPECT_TRUE(W("aboutPage")->visible);
    EXPECT_TRUE(Named<duic::FxButton>(root.get(), "tabAbout").selected);
    EXPECT_FALSE(Named<duic::FxButton>(root.get(), "tabSettings").selected);
    // The about page is only this tall if it takes over the space the hidden settings page had.
    EXPECT_GT(W("aboutPage")->Height(), 200); // laid out into the space the settings had
    Named<duic::FxButton>(root.get(), "tabSettings").onClick();
    EXPECT_TRUE(W("settingsPage")->visible);

    Named<duic::FxButton>(root.get(), "btnCheckNow").onClick();
    EXPECT_EQ(checks, 1);
    // Check now neither accepts nor closes the dialog.
    EXPECT_FALSE(result.accepted);
}

TEST_F(OptionsBinding, LinksOpenTheirPagesAndUnknownOnesAreLeftOut) {
    // The home site gains a trailing slash, the mail address gains "mailto:", and the shown texts
    // drop the scheme. The other pages are paths on the home site.
    links = {"https://www.example.com", "https://forum.example.com", "help@example.com"};
    Open();
    const std::pair<const char*, const char*> expected[] = {
        {"emailValue", "mailto:help@example.com"},
        {"homeValue", "https://www.example.com/"},
        {"linkWhatsNew", "https://www.example.com/blog_sort_2.html"},
        {"linkHelpCenter", "https://www.example.com/help/zuvohopvane/"},
        {"linkForum", "https://forum.example.com/"},
        {"linkPrivacy", "https://www.example.com/privacy.html"},
        {"linkUninstall", "https://www.example.com/how-to-uninstall-orrenby-product.html"},
        {"linkEULA", "https://www.example.com/eula.html"},
    };
    for (const auto& [name, url] : expected) {
        auto& label = Named<duic::FxLabel>(root.get(), name);
        EXPECT_TRUE(label.link) << name;
        EXPECT_TRUE(label.visible) << name;
        ASSERT_TRUE(label.onClick) << name;
        label.onClick();
        EXPECT_EQ(opened.back(), url);
    }
    EXPECT_EQ(Named<duic::FxLabel>(root.get(), "emailValue").text, u"help@example.com");
    EXPECT_EQ(Named<duic::FxLabel>(root.get(), "homeValue").text, u"www.example.com");

    // A build without the maker's addresses shows no dead links; a plain-http site neither.
    links = {"http://www.example.com", "", ""};
    Open();
    for (const auto& [name, url] : expected) {
        EXPECT_FALSE(W(name)->visible) << name;
        EXPECT_FALSE(Named<duic::FxLabel>(root.get(), name).onClick) << name;
    }
    EXPECT_FALSE(W("emailRow")->visible);
    EXPECT_FALSE(W("homeRow")->visible);
}

TEST_F(OptionsBinding, ALayoutWithoutTheControlsStillSaves) {
    // cboUpdate and chkAutoStart have the wrong widget types here, so they count as absent. Save
    // still accepts: autoStart keeps its value, and the frequency and language fall back to
    // "freq_daily" and "en".
    Open(R"(<VBox rect="0,0,300,200"><Label name="cboUpdate"/><Button name="chkAutoStart"/></VBox>)");
    dialog->SelectTab(false);
    dialog->OnSave();
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.settings.autoStart, settings.autoStart);
    EXPECT_EQ(result.settings.updateFrequency, "freq_daily");
    EXPECT_EQ(result.settings.language, "en");
}

// The lambdas fill the effects in their declared order: save, show floating, hide floating,
// refresh, set auto start. The refresh entry records "opt_save" in the language current when
// refresh runs.
struct EffectLog {
    std::vector<std::string> calls;
    OptionsEffects effects() {
        return {[this] { calls.push_back("save"); }, [this] { calls.push_back("show floating"); },
                [this] { calls.push_back("hide floating"); },
                [this] { calls.push_back("refresh " + WideToUtf8(Tr("opt_save"))); },
                [this](bool on) { calls.push_back(on ? "autostart on" : "autostart off"); }};
    }
};

TEST(ApplyOptions, ASavedResultIsAppliedInOrderAndAnotherChangesNothing) {
    LoadTestLanguages();
    AppSettings settings;
    settings.language = "en";
    settings.history = {u"kept"};
    const AppSettings before = settings;

    // An unaccepted result changes nothing, not even the current language, although "zh" is asked
    // for.
    OptionsResult result{false, settings};
    result.settings.language = "zh";
    EffectLog log;
    ApplyOptionsResult(result, settings, log.effects());
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(settings, before);
    EXPECT_EQ(GetCurrentLanguage(), "en");

    result.accepted = true;
    result.settings.showFloatingOnStartup = false;
    result.settings.autoStart = false;
    result.settings.minimizeToTrayOnClose = false;
    result.settings.updateFrequency = "freq_monthly";
    // History and theme are not copied by ApplyOptionsResult; the expected settings below differ
    // from before only in the five dialog fields.
    result.settings.history = {u"not copied"};
    result.settings.theme = 1;
    ApplyOptionsResult(result, settings, log.effects());
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"save", "hide floating", "refresh 保存", "autostart off"}));
    AppSettings expected = before;
    expected.language = "zh";
    expected.showFloatingOnStartup = false;
    expected.autoStart = false;
    expected.minimizeToTrayOnClose = false;
    expected.updateFrequency = "freq_monthly";
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(GetCurrentLanguage(), "zh");

    log.calls.clear();
    result.settings.showFloatingOnStartup = true;
    result.settings.autoStart = true;
    result.settings.language = "en";
    ApplyOptionsResult(result, settings, log.effects());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"save", "show floating", "refresh Save", "autostart on"}));
    // Effects that are not set are skipped.
    ApplyOptionsResult(result, settings, {}); // no effects set: nothing to call
    // Restores English for the tests that follow.
    SetLanguage("en");
}

TEST(ApplyOptions, StartAtLogonFollowsTheSavedChoice) {
    LoadTestLanguages();
    testing_support::TempDir config;
    // Points the autostart entry at a temporary config directory; the guard restores the variable
    // afterwards.
    testing_support::EnvGuard env{{"XDG_CONFIG_HOME", config.path().c_str()}};
    AppSettings settings;
    OptionsEffects effects;
    effects.setAutoStart = [](bool on) { SetAutoStart(on); };
    OptionsResult result{true, settings};
    result.settings.language = "en";
    // The sequence checks that the entry is created, removed, and created again.
    for (bool on : {true, false, true}) {
        result.settings.autoStart = on;
        ApplyOptionsResult(result, settings, effects);
        EXPECT_EQ(access(platform::AutostartEntryPath().c_str(), F_OK) == 0, on);
    }
    EXPECT_NE(testing_support::ReadFile(platform::AutostartEntryPath()).find("\nName=Hopvane\n"),
              std::string::npos);
}

} // namespace
