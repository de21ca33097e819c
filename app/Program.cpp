#include "app/Program.h"

#include "app/AppCallbacks.h"
#include "app/ExitCodes.h"
#include "app/FloatingWindow.h"
#include "app/InstanceWatch.h"
#include "app/MainMessages.h"
#include "app/MoveProgressWindow.h"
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
#include "view/MoveLeftovers.h"
#include "view/ShellActions.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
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
// How long a later start waits for a copy that is ending (it takes 0.5 to 3 s to write its
// index back; far longer means it hangs, and the user hears so rather than nothing).
constexpr auto kEndingCopyWait = std::chrono::seconds(30);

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
// manager accept the activation as the user's own action. False when the program is ending
// (the window has gone, or is about to): the later start then runs in its place.
bool Activate(duic::Win32Window& window, const AppCallbacks& callbacks, const std::string& startupId) {
    GtkWidget* handle = window.handle();
    if (!handle || callbacks.exitRequested) return false;
    if (!startupId.empty()) gtk_window_set_startup_id(GTK_WINDOW(handle), startupId.c_str());
    window.ShowAndActivate();
    return true;
}

// SIGINT, SIGTERM and SIGHUP close the main window, so that shutdown runs in order and the
// placement is saved. They are held from the first step of start-up (a launcher may also
// start the program with them held) until Start takes them, before any window is made: one
// that came meanwhile, or comes during the rest of start-up, is acted on once the message
// loop runs, with the main window then standing. A later start waiting for the first copy
// is the exception (EndAtOnceScope). Stopped before the last steps of shutdown.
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

    // While a later start waits for the first copy it has started nothing, so meanwhile the
    // signals end it at once, as they end any program (one held since the first step too),
    // and the shell sees the signal's own status. Held again when the scope ends.
    class EndAtOnceScope {
    public:
        EndAtOnceScope() {
            for (int signal : kSignals) std::signal(signal, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &Signals(), nullptr);
        }
        ~EndAtOnceScope() { pthread_sigmask(SIG_BLOCK, &Signals(), nullptr); }
        EndAtOnceScope(const EndAtOnceScope&) = delete;
        EndAtOnceScope& operator=(const EndAtOnceScope&) = delete;
    };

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

// The saved language when its table was loaded; else the automatic choice stays (the
// system's language where a table exists, else English) and the user hears why. The saved
// value itself is kept, so a table that comes back is used again.
void UseSavedLanguage(const std::string& saved) {
    if (saved.empty()) return;
    if (HasLanguageTable(saved)) {
        SetLanguage(saved);
        return;
    }
    std::fprintf(stderr, "hopvane: no readable texts for the language \"%s\"; showing \"%s\"\n",
                 saved.c_str(), GetCurrentLanguage().c_str());
}

gboolean RefreshCrashOffset(gpointer) {
    platform::RefreshCrashTimeOffset();
    return G_SOURCE_CONTINUE;
}

// On a first run or a new version, the install record goes out and the version is recorded
// as seen. The record's thread belongs to the caller, who joins it at shutdown.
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

// The floating window from its layout, hidden at the top right of the work area; null, with
// the inflater's error, when the layout cannot be inflated.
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

// The automatic check when its interval has passed; the time is recorded and saved at once,
// so a start soon after does not check again.
void ScheduleUpdateCheck(UpdateChecks& checks, const std::u16string& settingsPath) {
    AppSettings& settings = GetSettings();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (!platform::IsUpdateCheckDue(settings.updateFrequency, settings.updateLastCheck, now)) return;
    checks.Start(false);
    settings.updateLastCheck = now;
    SaveSettings(settingsPath);
}

// The program's life as one object. Run takes the start-up steps in order, one function
// each, runs the message loop and takes the steps that must come before any object goes;
// the members are declared in start-up order, so their destruction is the rest of the
// shutdown in reverse, after the last step or a failed one. A member a step makes stays
// empty until that step. Callbacks hold the objects themselves, never their holders.
class Program {
public:
    Program(int argc, char** argv) : m_argc(argc), m_argv(argv) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int Run() {
        ChangeToDataRoot();
        if (const std::optional<int> exitCode = TakeSingleInstance()) return *exitCode;
        // Before any thread starts; made first, so it goes after every service thread was joined.
        m_network.emplace();
        if (!OpenDisplay()) {
            std::fputs("hopvane: cannot open the display\n", stderr);
            return kExitNoRenderDevice;
        }
        m_signals.Start();
        LoadLanguages();
        if (!CreateRenderDevice()) return kExitNoRenderDevice;
        OpenSearchEngine();
        LoadSettingsAndRecordVersion();
        RemoveLeftoversOfKilledMoves();
        CreateFont();
        if (!CreateResultView()) return kExitNoMainWindow;
        if (!BuildFloating()) return kExitNoFloatingLayout;
        ConnectHostToWindow();
        WireWindowActions();
        RestorePlacement();
        WireViewToWindow();
        WireUpdateChecksAndOptions();
        WireServiceMessages();
        if (!CreateMainWindow()) return kExitNoMainWindow;
        InstallWindowHosts();
        RouteWindowMessages();
        AddTrayIcon();
        StartServices();
        ShowFloatingAndCheckForUpdates();
        WatchInstanceAndClock();
        Log("main window created");

        const int exitCode = duic::RunMessageLoop();
        StopAfterMessageLoop();
        return exitCode;
    }

private:
    // An exit code for a later start, which asked the first one to come to the front. A first
    // one that is ending serves no request: this start waits for it to end and runs in its place.
    std::optional<int> TakeSingleInstance() {
        m_instance.emplace(platform::InstanceDisplayName());
        if (m_instance->isPrimary()) return std::nullopt;
        Log("another copy holds the instance lock; asking it to come to the front");
        const platform::LaterStart outcome = [this] {
            const SignalWatch::EndAtOnceScope endAtOnce;
            return m_instance->HandOver(platform::StartupIdFromEnvironment(),
                                        std::chrono::steady_clock::now() + kEndingCopyWait);
        }();
        switch (outcome) {
        case platform::LaterStart::Primary:
            Log("the other copy has ended; starting in its place");
            return std::nullopt;
        case platform::LaterStart::Activated:
            return kExitSecondInstance;
        case platform::LaterStart::StillClosing:
            std::fputs("hopvane: another copy is still closing; start the program again once it has "
                       "ended\n",
                       stderr);
            return kExitOtherCopyBusy;
        case platform::LaterStart::NoAnswer:
            break;
        }
        std::fputs("hopvane: another copy is running but does not answer\n", stderr);
        return kExitOtherCopyBusy;
    }

    bool OpenDisplay() {
        m_autostart = platform::HasAutostartSwitch(m_argc, m_argv);
        // The desktop entry's StartupWMClass and icon name match these.
        g_set_prgname(platform::kAppId);
        // GDK reads both at start-up only; programs started from ours must see the user's own.
        ScopedEnv scale("GDK_SCALE");
        // Everything is drawn on image surfaces: without this GDK probes GLX at start-up, which
        // loads the GL driver (tens of MB, and time) for nothing.
        ScopedEnv gl("GDK_GL", "disable");
        return duic::InitPlatform(&m_argc, &m_argv);
    }

    bool CreateRenderDevice() {
        m_device = duic::CreateCairoRenderDevice();
        if (!m_device) return false;
        duic::InstallClipboardHooks();
        return true;
    }

    // The program runs on without the library: the view then says the search is unavailable.
    void OpenSearchEngine() {
        m_engine = std::make_shared<QhvEngine>();
        if (!m_engine->Open()) Log("search library unavailable");
    }

    void LoadSettingsAndRecordVersion() {
        m_settingsPath = GetSettingsPath();
        LoadSettings(m_settingsPath);
        m_installRecord = RecordVersion(m_settingsPath);
        UseSavedLanguage(GetSettings().language);
    }

    // A move or an export that was killed left its hidden folder or file beside its target,
    // which its record names; this copy holds the instance lock, so none of its own runs now.
    static void RemoveLeftoversOfKilledMoves() { CleanUpInterruptedMoves(); }

    void CreateFont() {
        const LanguageFont languageFont = GetLanguageFont(0);
        duic::FontDesc fontDesc;
        fontDesc.family = languageFont.face;
        fontDesc.size = languageFont.size;
        m_font = m_device->CreateFont(fontDesc);
    }

    // The view starts on all drives; its worker starts the first load at once. The host owns
    // it; the main window is made here and created later.
    bool CreateResultView() {
        std::unique_ptr<HopvaneView> createdView;
        try {
            createdView = std::make_unique<HopvaneView>(m_device.get(), m_font, m_engine, std::u16string());
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "hopvane: cannot start the result view: %s\n", e.what());
            Log(std::string("cannot start the result view: ") + e.what());
            return false;
        }
        m_view = createdView.get();
        m_host.emplace(std::move(createdView));
        m_delegate.emplace(&*m_host);
        m_window.emplace(m_device.get(), &*m_delegate);
        return true;
    }

    bool BuildFloating() {
        std::string layoutError;
        m_floating = BuildFloatingWindow(m_device.get(), m_font, layoutError);
        if (m_floating) return true;
        Log("floating layout not inflated: " + layoutError);
        duic::GtkDesktopShell().ShowBox(duic::GtkDesktopShell::BoxIcon::Error, u"ZuvoHopvane",
                                        u"Failed to load floating_search.xml:\n" + Utf8ToWide(layoutError));
        return false;
    }

    void ConnectHostToWindow() {
        duic::Win32Window& window = *m_window;
        m_host->SetRepaintCallback([&window] { window.Invalidate(); });
        m_host->SetInvalidateRectCallback(
            [&window](const duic::RectF& rect) { window.InvalidateRect(rect); });
        window.quitOnDestroy = true;
    }

    // The actions the tray, the close rule and the floating window share.
    void WireWindowActions() {
        duic::Win32Window& window = *m_window;
        TrayIcon& tray = m_tray.emplace();
        AppCallbacks& callbacks = m_callbacks.emplace();
        WireAppCallbacks(callbacks, window, m_floating.get(), tray);
        window.onClose = [&callbacks, &tray] {
            return MainWindowCloseKeeps(callbacks, tray.added(), GetSettings());
        };
        SetFloatingTexts(*m_floating);
        m_floating->SetCloseAction([&callbacks] { callbacks.HideFloating(); });
        m_floating->LoadCloseButtonImages("ui/image/close.svg");
        m_floating->onSubmit = [this, &window](const std::u16string& text) {
            SubmitFloatingSearch(text, *m_floating, window, *m_view, m_settingsPath);
        };
    }

    // The saved placement now, and the window's own when it goes.
    void RestorePlacement() {
        duic::Win32Window& window = *m_window;
        window.minTrackWidth = kMainMinWidth;
        window.minTrackHeight = kMainMinHeight;
        window.startHidden = m_autostart;
        window.placementValid = PlacementFromSettings(GetSettings(), window.savedPlacement);
        window.onDestroy = [this, &window] {
            duic::WindowPlacement placement;
            if (window.GetPlacement(placement))
                StorePlacement(GetSettings(), placement, PositionKnown(window));
            SaveSettings(m_settingsPath);
        };
    }

    void WireViewToWindow() {
        duic::Win32Window& window = *m_window;
        TrayIcon& tray = *m_tray;
        // Minimizing hides the window only where the tray can bring it back.
        m_view->SetWindowCallbacks(
            [&window, &tray] {
                if (tray.added())
                    window.Hide();
                else
                    window.Minimize();
            },
            [&window] { window.ToggleMaximize(); }, [&window] { window.Close(); },
            [&window] { return window.IsMaximized(); });
        m_view->onThemeChanged = [this] {
            SaveSettings(m_settingsPath);
            SetFloatingTexts(*m_floating);
        };
        m_view->SetThemedIconLookup(LookupThemedIcon);
        SetServicesLanguage();
        window.SetCaptionHitTest([&host = *m_host, view = m_view](duic::PointF pixel) {
            const float scale = host.GetScale() > 0 ? host.GetScale() : 1.0f;
            return view->IsCaptionPoint({pixel.x / scale, pixel.y / scale}) ? 1 : 0;
        });
    }

    // Service threads read the language through this; a copy, so they never race a change
    // (the options dialog sets it again after one).
    static void SetServicesLanguage() {
        obpublic::SetLanguageHook(
            [code = Utf8ToWide(GetLanguageInfo(GetCurrentLanguage(), "code"))] { return code; });
    }

    void WireUpdateChecksAndOptions() {
        duic::Win32Window& window = *m_window;
        m_updatePrompt = {[this](BoxKind kind, const std::u16string& caption, const std::u16string& text) {
                              return m_desktopShell.ShowBox(IconOf(kind), caption, text);
                          },
                          [this](const std::string& url) { OpenDownloadPage(m_desktopShell, url); }};
        UpdateChecks& updateChecks = m_updateChecks.emplace(
            kBuildNumber,
            obpublic::CheckUpdate::MakeRequestUrl(obpublic::GetServiceEndpoints(), kUpdateProduct),
            [this, &window](UpdateReply reply, const std::u16string& url) {
                // A reply that arrives while the program ends is dropped with the window.
                if (!window.handle()) return;
                PresentUpdateReply(reply, url, m_updatePrompt);
            });
        // The settings button: the options dialog over the main window, a saved result applied.
        m_view->SetOptionsCallback([this, &window, &updateChecks, &tray = *m_tray] {
            OptionsDialogSetup setup;
            setup.checkNow = [&updateChecks] { updateChecks.Start(true); };
            OptionsEffects effects;
            effects.saveSettings = [this] { SaveSettings(m_settingsPath); };
            effects.showFloating = [this] { m_floating->Show(); };
            effects.hideFloating = [this] { m_floating->window().Hide(); };
            effects.refreshTexts = [this, &tray] {
                m_view->RefreshPlaceholder();
                m_floating->FollowLanguage();
                SetFloatingTexts(*m_floating);
                SetServicesLanguage();
                tray.RefreshMenu();
            };
            effects.setAutoStart = [](bool enable) {
                if (!SetAutoStart(enable)) Log("start at logon not switched");
            };
            OnOptions(&window, m_device.get(), m_font, setup, effects);
        });
    }

    // The services' messages and the title bar's news and feedback buttons.
    void WireServiceMessages() {
        duic::Win32Window& window = *m_window;
        MainMessages::Actions actions{[&window](const obpublic::NewsInfo& item, const std::u16string& title) {
                                          if (!window.handle()) return;
                                          obpublic::ShowNewsDialog(GTK_WINDOW(window.handle()), title,
                                                                   item.url, item.FormWidth, item.FormHeight,
                                                                   item.color);
                                      },
                                      [this] {
                                          m_desktopShell.ShowBox(duic::GtkDesktopShell::BoxIcon::Information,
                                                                 Tr("message"), Tr("no_unread_message"));
                                      },
                                      {},
                                      [this](const std::u16string& caption, const std::u16string& text) {
                                          m_desktopShell.ShowBox(duic::GtkDesktopShell::BoxIcon::Information,
                                                                 caption, text);
                                      },
                                      [this] { SaveSettings(m_settingsPath); },
                                      [view = m_view] { view->Invalidate(); }};
        // An empty address turns a service off for good (StartServices starts nothing then).
        const obpublic::ServiceEndpoints endpoints = obpublic::GetServiceEndpoints();
        MainMessages& messages =
            m_messages.emplace(m_view->newsMark, m_view->unreadMark, GetSettings(), std::move(actions),
                               MainMessages::Services{!endpoints.news.empty(), !endpoints.feedback.empty()});
        m_view->SetNewsCallback([&messages] { messages.OnNewsClicked(); });
        m_view->SetFeedbackCallback([&messages] { messages.OnFeedbackClicked(); });
    }

    bool CreateMainWindow() {
        // Before the window exists: GTK gives the default icon only to windows realized later.
        if (!InstallDefaultWindowIcon()) Log("no application icon found");
        if (m_window->Create(Tr("app_title"), kMainWidth, kMainHeight, true)) return true;
        Log("main window not created");
        return false;
    }

    // What needs the window made: the signals' target, focus, the drop-down and popup menu
    // hosts, the dialogs' parent and the previews.
    void InstallWindowHosts() {
        duic::Win32Window& window = *m_window;
        m_signals.SetMainWindow(window.id());
        m_host->SetFocus(m_view->searchEdit());
        duic::InstallDropdownHost(window, *m_host, m_device.get(), m_font);
        duic::InstallPopupMenuHost(window, *m_host, m_device.get(), m_font);
        m_desktopShell.SetParent(GTK_WINDOW(window.handle()));
        m_view->SetDesktopShell(&m_desktopShell);
        if (ShellActions* actions = m_view->shellActions())
            actions->showProgress = [this, &window](const MoveShown& shown, MoveProgress& progress) {
                ShowMoveProgress(&window, m_device.get(), m_font, shown, progress);
            };
        duic::InstallPreviewHooks(*m_device);
    }

    void RouteWindowMessages() {
        m_window->SetMessageHook(
            [view = m_view, &messages = *m_messages](uint32_t message, uintptr_t wParam, intptr_t) {
                if (message != platform::WM_RESULTS_CHANGED) return messages.Handle(message, wParam);
                view->OnWorkerRepaint();
                return true;
            });
        m_view->SetRepaintPoster([windowId = m_window->id()] {
            duic::PostToWindow(windowId, platform::WM_RESULTS_CHANGED, 0, 0);
        });
    }

    void AddTrayIcon() {
        if (!m_tray->Add(Tr("app_title"), MakeTrayCallbacks(*m_callbacks))) Log("no tray icon");
        TrayMenuFollowsWindows(*m_tray, *m_window, m_floating.get());
    }

    // Their results come as the main window's messages.
    void StartServices() {
        const duic::WindowId windowId = m_window->id();
        try {
            m_news = obpublic::StartNewsFetch(windowId, GetSettings().lastNewsId);
            m_support = obpublic::StartSupportService(windowId);
        } catch (const std::system_error& e) {
            Log(std::string("a service did not start: ") + e.what());
        }
        if (m_support) {
            m_messages->SetFeedback([this, &window = *m_window] {
                if (window.handle() && m_support)
                    obpublic::ShowSupportDialog(m_support, GTK_WINDOW(window.handle()), Tr("app_title"), 0);
            });
        }
    }

    void ShowFloatingAndCheckForUpdates() {
        if (GetSettings().showFloatingOnStartup) m_floating->Show();
        ScheduleUpdateCheck(*m_updateChecks, m_settingsPath);
    }

    void WatchInstanceAndClock() {
        m_instanceWatch.emplace(
            *m_instance, [&window = *m_window, &callbacks = *m_callbacks](const std::string& startupId) {
                return Activate(window, callbacks, startupId);
            });
        m_crashOffsetTimer = g_timeout_add_seconds(kCrashOffsetRefreshSeconds, &RefreshCrashOffset, nullptr);
    }

    // What must come before any member goes.
    void StopAfterMessageLoop() {
        // Nothing serves a later start from here on, and the teardown may take seconds (the
        // index is written back): it waits for the lock and runs in this one's place.
        m_instanceWatch.reset();
        m_instance->StopListening();
        // Transfers still running end now, so the service threads are joined at once.
        obpublic::SetServicesStopping(true);
        m_installRecord.reset();
        g_source_remove(m_crashOffsetTimer);
        // Text copied from the results stays on the clipboard after the program has gone.
        duic::StoreClipboard();
        duic::UninstallDropdownHost();
        // The service threads are joined next: a second signal still ends a shutdown that hangs.
        m_signals.Stop();
    }

    int m_argc;
    char** m_argv;
    bool m_autostart = false;
    unsigned m_crashOffsetTimer = 0;

    // Start-up order; destroyed from the last up.
    SignalWatch m_signals; // held from the first step, before the data root and the lock
    std::optional<platform::SingleInstance> m_instance;
    std::optional<obpublic::NetworkScope> m_network;
    std::unique_ptr<duic::IRenderDevice> m_device;
    std::shared_ptr<QhvEngine> m_engine;
    std::u16string m_settingsPath;
    std::unique_ptr<obpublic::InstallRecord> m_installRecord; // joined after the loop
    duic::Ref<duic::Font> m_font;
    HopvaneView* m_view = nullptr; // owned by the host
    // Outlives the view, whose actions ask it for dialogs; it makes nothing before its parent is set.
    duic::GtkDesktopShell m_desktopShell;
    std::optional<duic::WidgetHost> m_host;
    std::optional<duic::WidgetWindowDelegate> m_delegate;
    std::optional<duic::Win32Window> m_window;
    std::unique_ptr<FloatingWindow> m_floating;
    // Callbacks go first at shutdown, then the tray, then the floating window above.
    std::optional<TrayIcon> m_tray;
    std::optional<AppCallbacks> m_callbacks;
    UpdatePrompt m_updatePrompt;
    std::optional<UpdateChecks> m_updateChecks;
    std::optional<MainMessages> m_messages;
    // Released first at shutdown (support, then news), after the process-wide stop of the
    // services: their destructors join workers that send to the main window, and a join
    // while the loop could still deliver would wait for ever.
    std::unique_ptr<obpublic::GetNews> m_news;
    std::shared_ptr<obpublic::ZuvoSupport> m_support;
    std::optional<InstanceWatch> m_instanceWatch;
};

} // namespace

int RunProgram(int argc, char** argv) {
    platform::InstallCrashHandler();
    Program program(argc, argv);
    return program.Run();
}
