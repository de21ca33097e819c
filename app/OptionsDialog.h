#pragma once

#include "config/Language.h"
#include "config/Settings.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace duic {
class IRenderDevice;
class Widget;
class Win32Window;
} // namespace duic
class DialogFrame;

// The options dialog of "ui/options_dialog.xml": a settings page (start at logon, floating
// box at start, closing to the tray, update frequency, language, a manual update check) and
// an about page (logo, name, version, links), one shown at a time. Controls are bound by
// name, each only when present and of the expected class, so a layout without one simply
// lacks its feature; Save still copies whatever controls exist.

// The items of "cboUpdate", in their order.
inline constexpr std::array<std::string_view, 4> kUpdateFrequencyKeys = {"freq_daily", "freq_weekly",
                                                                         "freq_monthly", "freq_never"};
// The item of a frequency; 0 (daily) for any other text.
int UpdateFrequencyIndex(std::string_view frequency);
// The frequency of an item; daily outside the items.
std::string UpdateFrequencyAt(int index);

// The languages in the combo box: every loaded language in byte order of its code, shown by
// its native name, and the current one selected (-1 when none is).
struct LanguageChoices {
    std::vector<std::u16string> names;
    std::vector<std::string> codes;
    int selected = -1;
};
LanguageChoices ListLanguages(const LanguageTable& info, std::string_view current);
// The code of a choice; "en" for a choice that no longer matches a code.
std::string LanguageAt(const std::vector<std::string>& codes, int index);

// What the dialog gives back: accepted only by Save, and a copy of the settings taken when
// it opened, with Save's five fields written.
struct OptionsResult {
    bool accepted = false;
    AppSettings settings;
};

// Where the about page points; empty parts leave their links out. Built in from the cache
// values HOPVANE_WEBSITE_URL, HOPVANE_FORUM_URL and HOPVANE_SUPPORT_EMAIL.
struct AboutLinks {
    std::string website; // https://host, no trailing '/'
    std::string forum;
    std::string email; // the address alone
};
AboutLinks BuiltInAboutLinks();
// The label names of the about page and what each opens; an empty address for a part that
// is not known.
std::vector<std::pair<std::string, std::string>> AboutLinkTargets(const AboutLinks& links);

// Only web pages over https and mail addresses are handed to the desktop.
bool IsOpenableLink(std::string_view url);
// Opens it with the desktop's default handler; other addresses are refused.
void OpenLinkWithDesktop(const std::string& url);

// The program icon from the desktop's icon theme (or the one shipped with the program) at
// size x size pixels; null when there is none.
duic::Ref<duic::Bitmap> LoadIconBitmap(duic::IRenderDevice* device, int size);

// One open dialog's bindings. UI thread only.
class OptionsDialog {
public:
    // close destroys the dialog's window (it ends the dialog).
    OptionsDialog(duic::Widget* root, OptionsResult& result, std::function<void()> close);

    struct Services {
        std::function<void()> checkNow; // the manual update check; none: the button does nothing
        AboutLinks links;
        std::function<void(const std::string& url)> openUrl;
        duic::IRenderDevice* device = nullptr; // for the logo
        float scale = 1;                       // the logo is rendered for it
    };
    // Binds every control and shows the settings page.
    void Build(const Services& services);
    void SelectTab(bool settingsShown);
    void OnSave();
    void OnCancel();

    const std::vector<std::string>& languageCodes() const { return m_languageCodes; }

private:
    void BindLink(const std::string& name, const std::string& url,
                  const std::function<void(const std::string&)>& openUrl);

    duic::Widget* m_root;
    OptionsResult& m_result;
    std::function<void()> m_close;
    std::vector<std::string> m_languageCodes;
};

struct OptionsDialogSetup {
    std::function<void()> checkNow;
    AboutLinks links = BuiltInAboutLinks();
    std::function<void(const std::string& url)> openUrl = &OpenLinkWithDesktop;
    // Relative to the working directory, which start-up sets to the data root.
    std::string layoutPath = "ui/options_dialog.xml";
    std::string baseDir = "ui";
    // Runs once the dialog is bound, before its loop (tests act in the user's place here).
    std::function<void(OptionsDialog& dialog, DialogFrame& frame)> onShown;
};

// Shows the dialog over the owner (null: none) and returns what it gave back.
OptionsResult ShowOptionsDialog(duic::Win32Window* owner, duic::IRenderDevice* device,
                                duic::Ref<duic::Font> font, const AppSettings& settings,
                                const OptionsDialogSetup& setup = {});

// What a saved result changes outside the settings record, so that the shell's windows stay
// out of this file.
struct OptionsEffects {
    std::function<void()> saveSettings;
    std::function<void()> showFloating; // shows and activates it with the keyboard in its box
    std::function<void()> hideFloating;
    std::function<void()> refreshTexts; // placeholders and titles again in the current language
    std::function<void(bool enable)> setAutoStart;
};

// Applies an accepted result: the five fields into the settings, saved; the floating window
// shown or hidden as it now says; the language made current and the texts refreshed; start at
// logon switched (its outcome is not checked: the setting keeps the user's choice). A result
// that was not accepted changes nothing.
void ApplyOptionsResult(const OptionsResult& result, AppSettings& settings, const OptionsEffects& effects);

// The settings button's action: the dialog over the owner with the process-wide settings,
// then its saved result applied to them.
void OnOptions(duic::Win32Window* owner, duic::IRenderDevice* device, duic::Ref<duic::Font> font,
               const OptionsDialogSetup& setup, const OptionsEffects& effects);

// Start at logon for the settings' choice: the autostart entry written or removed.
bool SetAutoStart(bool enable);
