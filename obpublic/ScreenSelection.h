#pragma once

#include <cstdint>
#include <optional>

// The rules of the screenshot overlay, without a display: the user drags a rectangle over
// a frozen picture of the screen. A left drag selects; a right-button release or Escape
// cancels; a click without movement selects nothing.
namespace obpublic {

struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The rectangle between the drag's two corners, whichever way it went; nothing when it has
// no width or no height.
std::optional<PixelRect> SelectionRect(int32_t startX, int32_t startY, int32_t endX, int32_t endY);

// A selection in the overlay's units as device pixels of the captured picture (scale: the
// window's device pixels per unit), cut to the picture; nothing when nothing of it is left.
std::optional<PixelRect> DeviceCrop(const PixelRect& selection, int32_t scale, int32_t imageWidth,
                                    int32_t imageHeight);

// Button numbers as the pointer reports them: 1 left, 3 right.
class SelectionTracker {
public:
    void Press(int button, int32_t x, int32_t y);
    // True when the picture must be painted again.
    bool Motion(int32_t x, int32_t y);
    void Release(int button, int32_t x, int32_t y);
    void Escape();

    bool done() const { return m_done; }
    bool accepted() const { return m_accepted; }
    bool dragging() const { return m_dragging; }
    // What to show undarkened: the rectangle so far, once the pointer moved.
    std::optional<PixelRect> selection() const;
    // The accepted selection; nothing when cancelled, not yet done, or empty.
    std::optional<PixelRect> Result() const;

private:
    bool m_dragging = false;
    bool m_done = false;
    bool m_accepted = false;
    int32_t m_startX = 0, m_startY = 0, m_x = 0, m_y = 0;
};

} // namespace obpublic
