#pragma once

typedef struct _GtkWidget GtkWidget;

// Start-up of the GTK side and the program's event loops. UI thread only.
namespace duic {

// Holds GDK at scale 1 (the toolkit scales by itself), keeps to the X11 backend and opens
// the display; false without one. Call once, before any window and before other threads run.
bool InitPlatform(int* argc, char*** argv);

// The toolkit's scale: DUIC_SCALE, else Xft.dpi / 96 times the GDK_SCALE the user had set.
float GetProcessScale();
// Recomputed from the screen (after a resolution change); returns the new scale.
float RefreshProcessScale();

// Runs until QuitMessageLoop; returns its code. A quit asked for before the loop runs ends it
// at once.
int RunMessageLoop();
// PostQuitMessage: ends RunMessageLoop with the code once control is back in it. Modal loops
// made to end on the quit end as well (and one started later returns at once), and every
// dialog shown then is answered as closed (GTK_RESPONSE_DELETE_EVENT), which ends the loop a
// box or a chooser runs, a box GTK puts up itself over a chooser included. So a quit asked
// for inside a dialog (the tray's Exit) or while a box waits still ends the program.
void QuitMessageLoop(int code);
bool IsQuitRequested();
bool IsMessageLoopEnded();

// A nested loop for a modal dialog. With endsOnQuit it also ends when the program's quit is
// asked for, and does not run at all after that: its caller must then not rely on what
// should have ended it (a window still stands).
class ModalLoop {
public:
    explicit ModalLoop(bool endsOnQuit = false);
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    int Run();
    void Quit(int code = 0);
    bool running() const;

private:
    void* m_loop; // GMainLoop
    bool m_endsOnQuit;
    int m_code = 0;
    bool m_quit = false;
};

// Marks a window as running a nested loop while the scope lives (a dialog, a box). A box or a
// chooser opened meanwhile belongs to the innermost such window, so that the window manager
// keeps it above the window whose input it blocks.
class LoopWindowScope {
public:
    explicit LoopWindowScope(GtkWidget* window);
    ~LoopWindowScope();
    LoopWindowScope(const LoopWindowScope&) = delete;
    LoopWindowScope& operator=(const LoopWindowScope&) = delete;

    GtkWidget* window() const { return m_window; }

private:
    static void OnDestroyed(GtkWidget* window, LoopWindowScope* self);

    GtkWidget* m_window; // null once destroyed
    unsigned long m_watch = 0;
};

// The innermost window running a loop that is still shown; null when there is none.
GtkWidget* InnermostLoopWindow();

} // namespace duic
