#include "app/Program.h"

#include "app/AppCallbacks.h"
#include "app/ExitCodes.h"
#include "app/FloatingWindow.h"
#include "app/InstanceWatch.h"
#include "app/MainMessages.h"
#include "app/OptionsDialog.h"
#include "app/ShellWiring.h"
#include "app/StartupSteps.h"
#include "app/ThemedIcons.h"
#include "app/TrayIcon.h"
#include "app/UpdateChecks.h"
#include "app/WindowIcon.h"
#include "app/services/NewsWindow.h"
#include "app/services/ServiceStart.h"
#include "app/services/SupportWindow.h"
#include "config/Language.h"
#include "config/ModuleVersion.h"
#include "config/Settings.h"
#include "duic/core/Theme.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/platform/gtk/Clipboard.h"
#include "duic/platform/gtk/DropdownHost.h"
#include "duic/platform/gtk/GtkDesktopShell.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/PopupMenuHost.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/PreviewNative.h"
#include "engine/QhvEngine.h"
#include "hopvane_version.h"
#include "obpublic/CheckUpdate.h"
#include "obpublic/Endpoints.h"
#include "obpublic/Hooks.h"
#include "obpublic/HttpClient.h"
#include "obpublic/InstallRecord.h"
#include "obpublic/MachineId.h"
#include "platform/CrashReport.h"
#include "platform/Executable.h"
#include "platform/Log.h"
#include "platform/MainWindowMessages.h"
#include "platform/SingleInstance.h"
#include "platform/StartupRules.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"
#include "view/HopvaneView.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

constexpr unsigned kCrashOffsetRefreshSeconds = 3600;

// The product number the install-record server knows the program by.
constexpr int32_t kInstallRecordProduct = 8;
// The one the update server knows it by.
constexpr int32_t kUpdateProduct = 13;
// The update checks compare the server's build with this one.
constexpr int32_t kBuildNumber = HOPVANE_VERSION_BUILD;

void Log(const std::string& line) {
    platform::DebugLog("[QHV] " + line);
}

// "ui/..." and "Languages/" are looked up relative to the working directory.
void ChangeToDataRoot() {
    if (platform::ExecutableDir().empty()) return;
    const std::string root = platform::DataRoot();
    if (chdir(root.c_str()) != 0) Log("data folder not reachable: " + root);
}

// X11 reports where a window is; a display that does not gets the old position kept.
bool PositionKnown(const duic::Win32Window& window) {
    GtkWidget* handle = window.handle();
    return handle && GDK_IS_X11_DISPLAY(gtk_widget_get_display(handle));
}

// Brings the main window to the front for a later start. The startup id lets the window
// manager accept the activation as the user's own action.
void Activate(duic::Win32Window& window, const std::string& startupId) {
    GtkWidget* handle = window.handle();
    if (!handle) return;
    if (!startupId.empty()) gtk_window_set_startup_id(GTK_WINDOW(handle), startupId.c_str());
    window.ShowAndActivate();
}

// SIGINT, SIGTERM and SIGHUP close the main window, so that shutdown runs in order and the
// placement is saved. They are held from the first step of start-up (a launcher may also
// start the program with them held) until Start takes them, before any window is made: one
// that came meanwhile, or comes during the rest of start-up, is acted on once the message
// loop runs, with the main window then standing. Stopped before the last steps of shutdown.
class SignalWatch {
public:
    SignalWatch() { pthread_sigmask(SIG_BLOCK, &Signals(), nullptr); }
    ~SignalWatch() { Stop(); }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // After the display is open: GLib's handler starts a thread of its own, and GTK's start
    // comes before any.
    void Start() {
        for (int signal : kSignals)
            m_sources[m_count++] = g_unix_signal_add(signal, &SignalWatch::OnSignal, this);
        pthread_sigmask(SIG_UNBLOCK, &Signals(), nullptr);
    }
    void SetMainWindow(duic::WindowId id) { m_window = id; }
    // The signals act as by default again.
    void Stop() {
        for (int i = 0; i < m_count; ++i) g_source_remove(m_sources[i]);
        m_count = 0;
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

    static const sigset_t& Signals() {
        static const sigset_t set = [] {
            sigset_t s;
            sigemptyset(&s);
            for (int signal : kSignals) sigaddset(&s, signal);
            return s;
        }();
        return set;
    }

    static gboolean OnSignal(gpointer data) {
        const auto* self = static_cast<SignalWatch*>(data);
        duic::Win32Window* window = duic::FindWindowById(self->m_window);
        if (window && window->handle())
            gtk_widget_destroy(window->handle());
        else
            duic::QuitMessageLoop(0);
        return G_SOURCE_CONTINUE;
    }

    unsigned m_sources[std::size(kSignals)] = {};
    int m_count = 0;
    duic::WindowId m_window = 0;
};

// Restores an environment variable as it was when the scope ends; sets it meanwhile when
// a value is given.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name, const char* value = nullptr) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        m_had = std::getenv(name) != nullptr;
        if (value) setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

gboolean RefreshCrashOffset(gpointer) {
    platform::RefreshCrashTimeOffset();
    return G_SOURCE_CONTINUE;
}

// Step 11: on a first run or a new version, the install record goes out and the version is
// recorded as seen. The record's thread belongs to the caller, who joins it at shutdown.
std::unique_ptr<obpublic::InstallRecord> RecordVersion(const std::u16string& settingsPath) {
    AppSettings& settings = GetSettings();
    const std::u16string version = GetModuleVersionString(false);
    const InstallRecordDecision decision =
        DecideInstallRecord(settings.loaded, settings.lastVersion, version);
    if (!decision.send) return nullptr;
    const obpublic::ServiceEndpoints endpoints = obpublic::GetServiceEndpoints();
    // No identifier is made for a service that is off.
    const std::u16string guid =
        endpoints.install.empty() ? std::u16string() : obpublic::GetMachineGuid(obpublic::kInstallProductKey);
    auto record =
        obpublic::StartInstallRecord(endpoints, kInstallRecordProduct, version, guid, decision.first);
    settings.lastVersion = version;
    SaveSettings(settingsPath);
    return record;
}

duic::GtkDesktopShell::BoxIcon IconOf(BoxKind kind) {
    switch (kind) {
    case BoxKind::Warning:
        return duic::GtkDesktopShell::BoxIcon::Warning;
    case BoxKind::Question:
        return duic::GtkDesktopShell::BoxIcon::Question;
    default:
        return duic::GtkDesktopShell::BoxIcon::Information;
    }
}

// Hands the update reply's download page (a web page, as DecideUpdateReply already
// required) to the user's browser.
void OpenDownloadPage(duic::DesktopShell& shell, const std::string& url) {
    std::string error;
    if (!shell.OpenUri(url, duic::UriPolicy::WebPages, error))
        Log("cannot open the download page: " + (error.empty() ? std::string("?") : error));
}

// Steps 16 to 18: the floating window from its layout, hidden at the top right of the work
// area; null, with the inflater's error, when the layout cannot be inflated.
std::unique_ptr<FloatingWindow> BuildFloatingWindow(duic::IRenderDevice* device,
                                                    const duic::Ref<duic::Font>& font, std::string& error) {
    duic::InflateContext context;
    context.device = device;
    context.font = font;
    context.theme = &duic::GetTheme();
    context.baseDir = "ui";
    const duic::WidgetFactoryMap factories = duic::BuildWidgetFactories();
    std::unique_ptr<duic::Widget> root;
    if (!duic::InflateFromFile(root, "ui/floating_search.xml", factories, context, &error) || !root)
        return nullptr;
    auto floating = std::make_unique<FloatingWindow>(device, std::move(root));
    if (!floating->Create()) Log("floating window not created");
    floating->SetHistory(GetSettings().history);
    return floating;
}

// The floating window's texts, again after a theme or language change.
void SetFloatingTexts(FloatingWindow& floating) {
    floating.SetTexts(Tr("app_name"), GetModuleVersionString(true), Tr("floating_search_placeholder"));
}

// Step 29: the automatic check when its interval has passed; the time is recorded and saved
// at once, so a start soon after does not check again.
void ScheduleUpdateCheck(UpdateChecks& checks, const std::u16string& settingsPath) {
    AppSettings& settings = GetSettings();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (!platform::IsUpdateCheckDue(settings.updateFrequency, settings.updateLastCheck, now)) return;
    checks.Start(false);
    settings.updateLastCheck = now;
    SaveSettings(settingsPath);
}

} // namespace

int RunProgram(int argc, char** argv) {
    platform::InstallCrashHandler();
    SignalWatch signalWatch;
    ChangeToDataRoot();

    const std::string display = platform::InstanceDisplayName();
    platform::SingleInstance instance(display);
    if (!instance.isPrimary()) {
        platform::SendActivation(display, platform::StartupIdFromEnvironment());
        return kExitSecondInstance;
    }

    // Before any thread starts; declared first, so it goes after every service thread was joined.
    obpublic::NetworkScope network;

    const bool autostart = platform::HasAutostartSwitch(argc, argv);
    // The desktop entry's StartupWMClass and icon name match these.
    g_set_prgname(platform::kAppId);
    bool displayOpen;
    {
        // GDK reads both at start-up only; programs started from ours must see the user's own.
        ScopedEnv scale("GDK_SCALE");
        // Everything is drawn on image surfaces: without this GDK probes GLX at start-up, which
        // loads the GL driver (tens of MB, and time) for nothing.
        ScopedEnv gl("GDK_GL", "disable");
        displayOpen = duic::InitPlatform(&argc, &argv);
    }
    if (!displayOpen) {
        std::fputs("hopvane: cannot open the display\n", stderr);
        return kExitNoRenderDevice;
    }
    signalWatch.Start();

    LoadLanguages();
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    if (!device) return kExitNoRenderDevice;
    duic::InstallClipboardHooks();

    // The program runs on without the library: the view then says the search is unavailable.
    auto engine = std::make_shared<QhvEngine>();
    if (!engine->Open()) Log("search library unavailable");

    const std::u16string settingsPath = GetSettingsPath();
    LoadSettings(settingsPath);
    std::unique_ptr<obpublic::InstallRecord> installRecord = RecordVersion(settingsPath);
    AppSettings& settings = GetSettings();
    if (!settings.language.empty()) SetLanguage(settings.language);

    const LanguageFont languageFont = GetLanguageFont(0);
    duic::FontDesc fontDesc;
    fontDesc.family = languageFont.face;
    fontDesc.size = languageFont.size;
    duic::Ref<duic::Font> font = device->CreateFont(fontDesc);

    // The view starts on all drives; its worker starts the first load at once.
    std::unique_ptr<HopvaneView> createdView;
    try {
        createdView = std::make_unique<HopvaneView>(device.get(), font, engine, std::u16string());
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "hopvane: cannot start the result view: %s\n", e.what());
        Log(std::string("cannot start the result view: ") + e.what());
        return kExitNoMainWindow;
    }
    HopvaneView* view = createdView.get();
    // Outlives the view, whose actions ask it for dialogs.
    duic::GtkDesktopShell desktopShell;
    duic::WidgetHost host(std::move(createdView));
    duic::WidgetWindowDelegate delegate(&host);
    duic::Win32Window window(device.get(), &delegate);

    std::string layoutError;
    std::unique_ptr<FloatingWindow> floating = BuildFloatingWindow(device.get(), font, layoutError);
    if (!floating) {
        Log("floating layout not inflated: " + layoutError);
        duic::GtkDesktopShell().ShowBox(duic::GtkDesktopShell::BoxIcon::Error, u"ZuvoHopvane",
                                        u"Failed to load floating_search.xml:\n" + Utf8ToWide(layoutError));
        return kExitNoFloatingLayout;
    }

    host.SetRepaintCallback([&window] { window.Invalidate(); });
    host.SetInvalidateRectCallback([&window](const duic::RectF& rect) { window.InvalidateRect(rect); });
    window.quitOnDestroy = true;

    // Declared in the reverse order of their shutdown steps: callbacks, then the tray, then
    // the floating window above.
    TrayIcon tray;
    AppCallbacks callbacks;
    WireAppCallbacks(callbacks, window, floating.get(), tray);
    window.onClose = [&callbacks, &tray] {
        return MainWindowCloseKeeps(callbacks, tray.added(), GetSettings());
    };
    SetFloatingTexts(*floating);
    floating->SetCloseAction([&callbacks] { callbacks.HideFloating(); });
    floating->LoadCloseButtonImages("ui/image/close.svg");
    floating->onSubmit = [&floating, &window, view, &settingsPath](const std::u16string& text) {
        SubmitFloatingSearch(text, *floating, window, *view, settingsPath);
    };

    window.minTrackWidth = kMainMinWidth;
    window.minTrackHeight = kMainMinHeight;
    window.startHidden = autostart;
    window.placementValid = PlacementFromSettings(settings, window.savedPlacement);

    window.onDestroy = [&window, &settingsPath] {
        duic::WindowPlacement placement;
        if (window.GetPlacement(placement)) StorePlacement(GetSettings(), placement, PositionKnown(window));
        SaveSettings(settingsPath);
    };
    // Minimizing hides the window only where the tray can bring it back.
    view->SetWindowCallbacks(
        [&window, &tray] {
            if (tray.added())
                window.Hide();
            else
                window.Minimize();
        },
        [&window] { window.ToggleMaximize(); }, [&window] { window.Close(); },
        [&window] { return window.IsMaximized(); });
    view->onThemeChanged = [&settingsPath, &floating] {
        SaveSettings(settingsPath);
        SetFloatingTexts(*floating);
    };
    view->SetThemedIconLookup(LookupThemedIcon);
    // Service threads read the language through this; a copy, so they never race a change
    // (the options dialog sets it again after one).
    const auto setServicesLanguage = [] {
        obpublic::SetLanguageHook(
            [code = Utf8ToWide(GetLanguageInfo(GetCurrentLanguage(), "code"))] { return code; });
    };
    setServicesLanguage();
    window.SetCaptionHitTest([&host, view](duic::PointF pixel) {
        const float scale = host.GetScale() > 0 ? host.GetScale() : 1.0f;
        return view->IsCaptionPoint({pixel.x / scale, pixel.y / scale}) ? 1 : 0;
    });
    const UpdatePrompt updatePrompt{
        [&desktopShell](BoxKind kind, const std::u16string& caption, const std::u16string& text) {
            return desktopShell.ShowBox(IconOf(kind), caption, text);
        },
        [&desktopShell](const std::string& url) { OpenDownloadPage(desktopShell, url); }};
    UpdateChecks updateChecks(
        kBuildNumber, obpublic::CheckUpdate::MakeRequestUrl(obpublic::GetServiceEndpoints(), kUpdateProduct),
        [&window, &updatePrompt](bool manual, const std::u16string& url, int32_t build) {
            // A reply that arrives while the program ends is dropped with the window.
            if (!window.handle()) return;
            PresentUpdateReply(DecideUpdateReply(manual, kBuildNumber, url, build), url, updatePrompt);
        });
    // The settings button: the options dialog over the main window, a saved result applied.
    view->SetOptionsCallback(
        [&window, &device, font, view, &settingsPath, &floating, &updateChecks, &tray, setServicesLanguage] {
            OptionsDialogSetup setup;
            setup.checkNow = [&updateChecks] { updateChecks.Start(true); };
            OptionsEffects effects;
            effects.saveSettings = [&settingsPath] { SaveSettings(settingsPath); };
            effects.showFloating = [&floating] { floating->Show(); };
            effects.hideFloating = [&floating] { floating->window().Hide(); };
            effects.refreshTexts = [view, &floating, &tray, setServicesLanguage] {
                view->RefreshPlaceholder();
                SetFloatingTexts(*floating);
                setServicesLanguage();
                tray.RefreshMenu();
            };
            effects.setAutoStart = [](bool enable) {
                if (!SetAutoStart(enable)) Log("start at logon not switched");
            };
            OnOptions(&window, device.get(), font, setup, effects);
        });

    // The services' messages and the title bar's news and feedback buttons.
    MainMessages messages(view->newsMark, view->unreadMark, GetSettings(),
                          {[&window](const obpublic::NewsInfo& item, const std::u16string& title) {
                               if (!window.handle()) return;
                               obpublic::ShowNewsDialog(GTK_WINDOW(window.handle()), title, item.url,
                                                        item.FormWidth, item.FormHeight, item.color);
                           },
                           [&desktopShell] {
                               desktopShell.ShowBox(duic::GtkDesktopShell::BoxIcon::Information,
                                                    Tr("message"), Tr("no_unread_message"));
                           },
                           {},
                           [&settingsPath] { SaveSettings(settingsPath); },
                           [view] { view->Invalidate(); }});
    view->SetNewsCallback([&messages] { messages.OnNewsClicked(); });
    view->SetFeedbackCallback([&messages] { messages.OnFeedbackClicked(); });

    // Before the window exists: GTK gives the default icon only to windows realized later.
    if (!InstallDefaultWindowIcon()) Log("no application icon found");
    if (!window.Create(Tr("app_title"), kMainWidth, kMainHeight, true)) {
        Log("main window not created");
        return kExitNoMainWindow;
    }
    signalWatch.SetMainWindow(window.id());
    host.SetFocus(view->searchEdit());
    duic::InstallDropdownHost(window, host, device.get(), font);
    duic::InstallPopupMenuHost(window, host, device.get(), font);
    desktopShell.SetParent(GTK_WINDOW(window.handle()));
    view->SetDesktopShell(&desktopShell);
    duic::InstallPreviewHooks(*device);

    const duic::WindowId windowId = window.id();
    window.SetMessageHook([view, &messages](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message != platform::WM_RESULTS_CHANGED) return messages.Handle(message, wParam);
        view->OnWorkerRepaint();
        return true;
    });
    view->SetRepaintPoster([windowId] { duic::PostToWindow(windowId, platform::WM_RESULTS_CHANGED, 0, 0); });

    if (!tray.Add(Tr("app_title"), MakeTrayCallbacks(callbacks))) Log("no tray icon");
    TrayMenuFollowsWindows(tray, window, floating.get());
    // Their results come as the main window's messages; declared last, they are released
    // first at shutdown (support, then news), after the process-wide stop of the services.
    std::unique_ptr<obpublic::GetNews> news;
    std::shared_ptr<obpublic::ZuvoSupport> support;
    try {
        news = obpublic::StartNewsFetch(windowId, settings.lastNewsId);
        support = obpublic::StartSupportService(windowId);
    } catch (const std::system_error& e) {
        Log(std::string("a service did not start: ") + e.what());
    }
    if (support) {
        messages.SetFeedback([&window, &support] {
            if (window.handle() && support)
                obpublic::ShowSupportDialog(support, GTK_WINDOW(window.handle()), Tr("app_title"), 0);
        });
    }
    if (settings.showFloatingOnStartup) floating->Show();
    ScheduleUpdateCheck(updateChecks, settingsPath);

    InstanceWatch instanceWatch(instance,
                                [&window](const std::string& startupId) { Activate(window, startupId); });
    const unsigned crashOffsetTimer =
        g_timeout_add_seconds(kCrashOffsetRefreshSeconds, &RefreshCrashOffset, nullptr);
    Log("main window created");

    const int exitCode = duic::RunMessageLoop();

    // Transfers still running end now, so the service threads are joined at once.
    obpublic::SetServicesStopping(true);
    installRecord.reset();
    g_source_remove(crashOffsetTimer);
    // Text copied from the results stays on the clipboard after the program has gone.
    duic::StoreClipboard();
    duic::UninstallDropdownHost();
    // The service threads are joined next: a second signal still ends a shutdown that hangs.
    signalWatch.Stop();
    return exitCode;
}
