#pragma once

#include <cstdint>
#include <vector>

namespace duic {

// The restored window rectangle in screen pixels, whether it was maximized, and the index
// of its monitor in the display's monitor list.
struct WindowPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool maximized = false;
    int32_t monitorIndex = 0;
};

// A rectangle in whole screen pixels.
struct ScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    friend constexpr bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// A window's normal (restored) rectangle, followed through the window manager's reports of
// its size and state (configure events); GTK keeps none. The rectangle the window had while
// maximized is never the normal one: a window manager may report the size before the
// maximized state, or drop the state and leave that size (one that ends a move begun on the
// maximized window puts back the size the move began with).
class NormalRect {
public:
    // A rectangle the program gave the window.
    void Place(const ScreenRect& rect);
    // The window's rectangle and state at a configure.
    void Report(const ScreenRect& rect, bool maximized, bool minimized);
    ScreenRect rect() const;

private:
    ScreenRect m_normal;
    ScreenRect m_previous;  // the normal rectangle before the last report changed it
    ScreenRect m_maximized; // the rectangle last seen while maximized
};

// A saved placement is restored only when it is larger than 100 x 80.
bool IsPlacementUsable(const WindowPlacement& placement);

// round(length x scale), rounding as truncate(value + 0.5); saturates instead of overflowing.
int32_t ScaleLength(int32_t length, float scale);

// The window centred in the work area, in integer arithmetic.
ScreenRect CenterInWorkArea(const ScreenRect& workArea, int32_t width, int32_t height);

// A saved rectangle is kept while a usable part of it lies in one of the work areas. Else it
// moves into the work area nearest to it, shrunk only where it does not fit, so a window
// saved on a monitor that is gone never opens out of reach.
ScreenRect ClampToWorkAreas(const ScreenRect& rect, const std::vector<ScreenRect>& workAreas);

} // namespace duic
