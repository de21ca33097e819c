/*
 * Builds and runs the options dialog. Free helpers map stored settings to combo indexes and back,
 * list the languages and derive the about page's link targets. OptionsDialog binds the inflated
 * layout's named widgets, fills them from the settings copy in OptionsResult and writes them back
 * into that copy on Save. ShowOptionsDialog runs the dialog in a DialogFrame and returns the
 * result. ApplyOptionsResult copies accepted choices into the live settings and runs the effects,
 * and OnOptions chains the two on the global settings.
 */
#include "app/OptionsDialog.h"

#include "app/CloseButtonImages.h"
#include "app/DialogFrame.h"
#include "app/ThemedIcons.h"
#include "config/ModuleVersion.h"
#include "duic/core/FindByName.h"
#include "duic/core/UriPolicy.h"
#include "duic/core/Widget.h"
#include "duic/platform/gtk/GtkDesktopShell.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxCheckBox.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxImage.h"
#include "duic/widgets/FxLabel.h"
#include "hopvane_links.h"
#include "platform/AutoStart.h"
#include "platform/Executable.h"
#include "platform/Utf.h"
#include "view/AppIcon.h"
#include "view/FileTypeIcons.h"

#include <gtk/gtk.h>

#include <memory>

namespace {

using duic::FindByName;

// The logo's side in logical units.
constexpr int kLogoSize = 96;

// The about page's links: the maker's pages over https and the support address.
constexpr duic::UriPolicy kLinkPolicy = duic::UriPolicy::HttpsLinks | duic::UriPolicy::Mail;

// Deleter for unique_ptr, so the pixbuf reference is dropped on every return path.
struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};

// Empty text leaves the layout's own text in place; the field is set directly, without
// invalidation.
void SetWidgetText(duic::FxLabel* label, std::u16string text) {
    if (label && !text.empty()) label->text = std::move(text);
}

void Repaint(duic::Widget* widget) {
    if (widget) widget->Invalidate();
}

} // namespace

// An unknown frequency gives index 0, which matches UpdateFrequencyAt's fallback, so an unknown
// stored value is saved back as the first key.
int UpdateFrequencyIndex(std::string_view frequency) {
    for (size_t i = 0; i < kUpdateFrequencyKeys.size(); ++i)
        if (kUpdateFrequencyKeys[i] == frequency) return int(i);
    return 0;
}

std::string UpdateFrequencyAt(int index) {
    // Any index out of range, including -1 for no selection or a missing combo box, gives the
    // first key.
    if (index < 0 || index >= int(kUpdateFrequencyKeys.size())) return std::string(kUpdateFrequencyKeys[0]);
    return std::string(kUpdateFrequencyKeys[size_t(index)]);
}

// Names and codes stay parallel, in the table's order. selected is recorded before the push, so it
// equals the code's position; when current is not in the table it keeps its default. A language
// without a "native" entry gets an empty name.
LanguageChoices ListLanguages(const LanguageTable& info, std::string_view current) {
    LanguageChoices out;
    for (const auto& [code, values] : info) {
        const auto native = values.find("native");
        out.names.push_back(native == values.end() ? std::u16string() : Utf8ToWide(native->second));
        if (code == current) out.selected = int(out.codes.size());
        out.codes.push_back(code);
    }
    return out;
}

std::string LanguageAt(const std::vector<std::string>& codes, int index) {
    // Out of range, including -1 and an empty code list, gives "en".
    if (index < 0 || index >= int(codes.size())) return "en";
    return codes[size_t(index)];
}

AboutLinks BuiltInAboutLinks() {
    AboutLinks links{HOPVANE_WEBSITE_URL, HOPVANE_FORUM_URL, HOPVANE_SUPPORT_EMAIL};
    for (std::string* base : {&links.website, &links.forum})
        while (!base->empty() && base->back() == '/') base->pop_back();
    return links;
}

std::vector<std::pair<std::string, std::string>> AboutLinkTargets(const AboutLinks& links) {
    // With no website every page target is empty.
    const auto page = [&](std::string_view path) {
        return links.website.empty() ? std::string() : links.website + std::string(path);
    };
    return {
        {"emailValue", links.email.empty() ? std::string() : "mailto:" + links.email},
        {"homeValue", page("/")},
        {"linkWhatsNew", page("/blog_sort_2.html")},
        {"linkHelpCenter", page("/help/zuvohopvane/")},
        {"linkForum", links.forum.empty() ? std::string() : links.forum + "/"},
        {"linkPrivacy", page("/privacy.html")},
        {"linkUninstall", page("/how-to-uninstall-orrenby-product.html")},
        {"linkEULA", page("/eula.html")},
    };
}

bool IsOpenableLink(std::string_view url) {
    return duic::UriAllowed(url, kLinkPolicy);
}

void OpenLinkWithDesktop(const std::string& url) {
    std::string error;
    duic::GtkDesktopShell().OpenUri(url, kLinkPolicy, error);
}

duic::Ref<duic::Bitmap> LoadIconBitmap(duic::IRenderDevice* device, int size) {
    if (!device || size <= 0) return nullptr;
    // A themed icon at the asked size is tried first; the fallback file is the 256 one, scaled to
    // size on load.
    std::unique_ptr<GdkPixbuf, PixbufUnref> pixbuf(LookupThemedIcon({kAppIconName}, size));
    if (!pixbuf) {
        // Not installed into a theme (a build tree): the largest picture shipped with the data.
        const std::string file = FindAppIconFile(256);
        // A failed load leaves pixbuf null, and nullptr is returned.
        if (!file.empty()) pixbuf.reset(gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, nullptr));
    }
    return pixbuf ? BitmapFromPixbuf(device, pixbuf.get()) : nullptr;
}

OptionsDialog::OptionsDialog(duic::Widget* root, OptionsResult& result, std::function<void()> close)
    : m_root(root), m_result(result), m_close(std::move(close)) {}

void OptionsDialog::Build(const Services& services) {
    duic::Widget* root = m_root;
    LoadCloseButtonImages(FindByName<duic::FxCaptionBar>(root, "caption"), services.device,
                          platform::DataRoot() + "/ui/image/close.svg", services.scale);

    if (auto* tab = FindByName<duic::FxButton>(root, "tabSettings"))
        tab->SetOnClick([this] { SelectTab(true); });
    if (auto* tab = FindByName<duic::FxButton>(root, "tabAbout"))
        tab->SetOnClick([this] { SelectTab(false); });

    const AppSettings& settings = m_result.settings;
    // Each check box name paired with the setting it shows.
    const std::pair<const char*, bool> checks[] = {{"chkAutoStart", settings.autoStart},
                                                   {"chkShowFloating", settings.showFloatingOnStartup},
                                                   {"chkMinToTray", settings.minimizeToTrayOnClose}};
    for (const auto& [name, checked] : checks) {
        if (auto* box = FindByName<duic::FxCheckBox>(root, name)) {
            box->checked = checked;
            Repaint(box);
        }
    }
    if (auto* combo = FindByName<duic::FxComboBox>(root, "cboUpdate"))
        combo->SetSelectedIndex(UpdateFrequencyIndex(settings.updateFrequency));
    if (auto* combo = FindByName<duic::FxComboBox>(root, "cboLanguage")) {
        // The codes are kept for OnSave, which maps the selected index back to a code; the names
        // go to the combo box.
        LanguageChoices languages = ListLanguages(GetLanguageInfoTables(), GetCurrentLanguage());
        m_languageCodes = std::move(languages.codes);
        combo->SetItems(std::move(languages.names));
        combo->SetSelectedIndex(languages.selected);
    }
    if (auto* button = FindByName<duic::FxButton>(root, "btnCheckNow"))
        button->SetOnClick([check = services.checkNow] {
            if (check) check();
        });

    SetWidgetText(FindByName<duic::FxLabel>(root, "versionValue"), GetModuleVersionString(false));
    SetWidgetText(FindByName<duic::FxLabel>(root, "appname"), Tr("app_name"));
    if (auto* logo = FindByName<duic::FxImage>(root, "aboutLogo")) {
        logo->SetBitmap(
            LoadIconBitmap(services.device, int(kLogoSize * (services.scale > 0 ? services.scale : 1))));
        Repaint(logo);
    }
    // Each target is either bound as a link or hidden, by BindLink.
    for (const auto& [name, url] : AboutLinkTargets(services.links)) BindLink(name, url, services.openUrl);
    // The address is the shown text of these two.
    if (auto* label = FindByName<duic::FxLabel>(root, "emailValue"))
        SetWidgetText(label, Utf8ToWide(services.links.email));
    if (auto* label = FindByName<duic::FxLabel>(root, "homeValue")) {
        std::string_view site = services.links.website;
        if (site.starts_with("https://")) site.remove_prefix(8);
        SetWidgetText(label, Utf8ToWide(site));
    }

    if (auto* button = FindByName<duic::FxButton>(root, "btnSave")) button->SetOnClick([this] { OnSave(); });
    if (auto* button = FindByName<duic::FxButton>(root, "btnCancel"))
        button->SetOnClick([this] { OnCancel(); });
    // The dialog opens on the settings tab.
    SelectTab(true);
}

// A part whose address is not known, or is no web page or mail address, is left out: its
// label, and the row it stands in ("<name>Row") when there is one.
void OptionsDialog::BindLink(const std::string& name, const std::string& url,
                             const std::function<void(const std::string&)>& openUrl) {
    auto* label = FindByName<duic::FxLabel>(m_root, name);
    if (!label) return;
    if (!IsOpenableLink(url)) {
        label->SetVisible(false);
        // The row name replaces the last five characters with "Row", e.g. "emailValue" gives
        // "emailRow"; it is used only when the name ends with "Value".
        const std::string rowName = name.substr(0, name.size() - std::string_view("Value").size()) + "Row";
        if (name.ends_with("Value"))
            if (duic::Widget* row = m_root->FindByName(rowName)) row->SetVisible(false);
        return;
    }
    label->link = true;
    label->linkUrl = Utf8ToWide(url);
    // openUrl and url are copied into the handler, so they outlive this call.
    label->SetOnClick([openUrl, url] {
        if (openUrl) openUrl(url);
    });
}

void OptionsDialog::SelectTab(bool settingsShown) {
    if (duic::Widget* page = m_root->FindByName("settingsPage")) page->SetVisible(settingsShown);
    if (duic::Widget* page = m_root->FindByName("aboutPage")) page->SetVisible(!settingsShown);
    if (auto* tab = FindByName<duic::FxButton>(m_root, "tabSettings")) {
        tab->selected = settingsShown;
        Repaint(tab);
    }
    if (auto* tab = FindByName<duic::FxButton>(m_root, "tabAbout")) {
        tab->selected = !settingsShown;
        Repaint(tab);
    }
    // The tree is laid out again because the pages' visibility changed.
    m_root->RelayoutTree();
    Repaint(m_root);
}

void OptionsDialog::OnSave() {
    AppSettings& settings = m_result.settings;
    // A check box missing from the layout leaves its setting as it was in the copy.
    if (auto* box = FindByName<duic::FxCheckBox>(m_root, "chkAutoStart")) settings.autoStart = box->checked;
    if (auto* box = FindByName<duic::FxCheckBox>(m_root, "chkShowFloating"))
        settings.showFloatingOnStartup = box->checked;
    if (auto* box = FindByName<duic::FxCheckBox>(m_root, "chkMinToTray"))
        settings.minimizeToTrayOnClose = box->checked;
    auto* update = FindByName<duic::FxComboBox>(m_root, "cboUpdate");
    // A missing update combo saves the first frequency key, and a missing language combo saves
    // "en".
    settings.updateFrequency = UpdateFrequencyAt(update ? update->selected : -1);
    auto* language = FindByName<duic::FxComboBox>(m_root, "cboLanguage");
    settings.language = LanguageAt(m_languageCodes, language ? language->selected : -1);
    // accepted is set before the frame is closed, so the caller sees it once ShowXmlDialog
    // returns.
    m_result.accepted = true;
    if (m_close) m_close();
}

void OptionsDialog::OnCancel() {
    // Cancel closes without setting accepted, so the edited copy is dropped.
    if (m_close) m_close();
}

OptionsResult ShowOptionsDialog(duic::Win32Window* owner, duic::IRenderDevice* device,
                                duic::Ref<duic::Font> font, const AppSettings& settings,
                                const OptionsDialogSetup& setup) {
    // result starts as a copy of settings; only OnSave marks it accepted.
    OptionsResult result;
    result.settings = settings;
    DialogOptions options;
    options.title = Tr("options_title");
    options.resizable = false;
    options.showInTaskbar = false;
    options.centerOnOwner = true;
    options.escapeCloses = true;
    options.draggable = true;
    options.roundCorners = true;
    // The dialog lives until this function returns, longer than the frame whose buttons call into
    // it.
    std::unique_ptr<OptionsDialog> dialog;
    ShowXmlDialog(owner, device, std::move(font), setup.layoutPath, setup.baseDir, options,
                  [&](duic::Widget* root, DialogFrame& frame) {
                      // Closing destroys the frame, which ends ShowXmlDialog.
                      dialog = std::make_unique<OptionsDialog>(root, result, [&frame] { frame.Destroy(); });
                      OptionsDialog::Services services;
                      services.checkNow = setup.checkNow;
                      services.links = setup.links;
                      services.openUrl = setup.openUrl;
                      services.device = device;
                      services.scale = frame.host().GetScale();
                      dialog->Build(services);
                      if (setup.onShown) setup.onShown(*dialog, frame);
                  });
    return result;
}

void ApplyOptionsResult(const OptionsResult& result, AppSettings& settings, const OptionsEffects& effects) {
    // A dialog that was not accepted changes nothing and runs no effect.
    if (!result.accepted) return;
    const AppSettings& chosen = result.settings;
    // Only these five fields are copied; every other field of the live settings is left as it was.
    settings.language = chosen.language;
    settings.minimizeToTrayOnClose = chosen.minimizeToTrayOnClose;
    settings.showFloatingOnStartup = chosen.showFloatingOnStartup;
    settings.updateFrequency = chosen.updateFrequency;
    settings.autoStart = chosen.autoStart;
    // The settings are saved before any effect runs.
    if (effects.saveSettings) effects.saveSettings();

    // Exactly one of the two is chosen, by the new showFloatingOnStartup value.
    const auto& floating = chosen.showFloatingOnStartup ? effects.showFloating : effects.hideFloating;
    if (floating) floating();
    // The language is set before refreshTexts, so the refreshed texts come in the new language.
    SetLanguage(chosen.language);
    if (effects.refreshTexts) effects.refreshTexts();
    if (effects.setAutoStart) effects.setAutoStart(chosen.autoStart);
}

void OnOptions(duic::Win32Window* owner, duic::IRenderDevice* device, duic::Ref<duic::Font> font,
               const OptionsDialogSetup& setup, const OptionsEffects& effects) {
    // The dialog works on its own copy; the global settings change only through
    // ApplyOptionsResult.
    const OptionsResult result = ShowOptionsDialog(owner, device, std::move(font), GetSettings(), setup);
    ApplyOptionsResult(result, GetSettings(), effects);
}

bool SetAutoStart(bool enable) {
    // The autostart entry is named by the translated application name.
    return platform::SetAutostartEntry(enable, WideToUtf8(Tr("app_name")));
}
