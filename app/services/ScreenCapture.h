#pragma once

#include "obpublic/ScreenSelection.h"

#include <cstdint>
#include <optional>
#include <string>

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkSeat GdkSeat;

namespace duic {
class ModalLoop;
}

// The screenshot of the feedback pages: the user drags a rectangle over a frozen picture
// of the screen, and the area comes back as PNG bytes, kept in memory (no file). On X11 the
// picture is the root window's; in a Wayland session, where the X server cannot see the
// other programs' windows, the desktop portal takes the screenshot and its own selection.
// UI thread only.
namespace obpublic {

// The user's selection of the screen as PNG bytes; nothing when cancelled, when nothing was
// selected, or when the screen cannot be captured. Runs its own modal loop.
std::optional<std::string> CaptureScreenRegion();

// The whole X screen as it is now (a new reference, device pixels) and its scale (device
// pixels per unit); null without an X11 display.
GdkPixbuf* CaptureRootWindow(int32_t& scale);

// PNG bytes of the picture, or of one area of it; empty on failure.
std::string EncodePng(GdkPixbuf* picture, const std::optional<PixelRect>& area = std::nullopt);

// A popup over the whole screen that shows a frozen picture darkened, the dragged rectangle
// in its true colours with a red outline, and takes the pointer and the keyboard while it
// is up (an override-redirect window gets no keys otherwise, and Escape must work).
class CaptureOverlay {
public:
    // picture: the frozen screen (a reference is taken); scale: its device pixels per unit.
    CaptureOverlay(GdkPixbuf* picture, int32_t scale);
    ~CaptureOverlay();
    CaptureOverlay(const CaptureOverlay&) = delete;
    CaptureOverlay& operator=(const CaptureOverlay&) = delete;

    // Shows the overlay and takes pointer and keyboard; false, and done, when they cannot be
    // had.
    bool Show();
    // Runs a nested loop until the selection is done or cancelled, or the program's quit is
    // asked for (then without a selection; the destructor lets the input go).
    void Run();
    bool done() const { return m_tracker.done(); }
    // The accepted selection in the picture's device pixels; nothing when cancelled or empty.
    std::optional<PixelRect> Result() const;

    GtkWidget* widget() const { return m_window; }

private:
    struct Signals; // GTK's signal handlers

    void Finish();

    GdkPixbuf* m_picture;
    int32_t m_scale;
    GtkWidget* m_window = nullptr;
    GdkSeat* m_seat = nullptr;         // held while grabbed
    duic::ModalLoop* m_loop = nullptr; // while Run runs
    SelectionTracker m_tracker;
};

} // namespace obpublic
