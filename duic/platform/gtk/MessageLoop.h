#pragma once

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
// PostQuitMessage: ends RunMessageLoop once control is back in it (a modal loop that runs
// meanwhile finishes first).
void QuitMessageLoop(int code);
bool IsMessageLoopEnded();

// A nested loop for a modal dialog.
class ModalLoop {
public:
    ModalLoop();
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    int Run();
    void Quit(int code = 0);
    bool running() const;

private:
    void* m_loop; // GMainLoop
    int m_code = 0;
    bool m_quit = false;
};

} // namespace duic
