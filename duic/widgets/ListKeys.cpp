/*
 * Maps Up, Down, Home and End to a new selection index, kept within the list.
 */
#include "duic/widgets/ListKeys.h"

#include <algorithm>

namespace duic {

int SelectionAfterKey(Key key, int selected, int count) {
    if (count <= 0) return selected;
    // An out-of-range selection becomes -1, so Down gives 0 and Up gives max(-2, 0) = 0.
    const int current = selected >= 0 && selected < count ? selected : -1;
    switch (key) {
    case Key::Up:
        return std::max(current - 1, 0);
    case Key::Down:
        return std::min(current + 1, count - 1);
    case Key::Home:
        return 0;
    case Key::End:
        return count - 1;
    default:
        return selected;
    }
}

} // namespace duic
