/*
 * Checks SelectionAfterKey(key, selected, count), which gives the row a list key moves to. An
 * empty list leaves any selection as it is. Otherwise a selection below 0 or at or past count
 * counts as none, so Up, Down and Home go to 0 and End goes to count - 1. Up and Down stop at the
 * ends, and every other key, page keys included, returns the selection unchanged.
 */
#include "duic/widgets/ListKeys.h"

#include <gtest/gtest.h>

namespace duic {
namespace {

TEST(ListKeys, SelectionAfterKeyStopsAtTheEndsAndTreatsRowsPastTheEndAsNone) {
    const struct {
        const char* what;
        Key key;
        int selected;
        int count;
        int after;
    } cases[] = {
        {"empty: Down", Key::Down, -1, 0, -1},
        {"empty: End", Key::End, -1, 0, -1},
        {"empty, stale selection kept", Key::Home, 3, 0, 3},
        {"none: Up", Key::Up, -1, 5, 0},
        {"none: Down", Key::Down, -1, 5, 0},
        {"none: Home", Key::Home, -1, 5, 0},
        {"none: End", Key::End, -1, 5, 4},
        {"below none: Down", Key::Down, -7, 5, 0},
        {"past the end: Up", Key::Up, 9, 5, 0},
        {"past the end: Down", Key::Down, 9, 5, 0},
        {"just past the end: Up", Key::Up, 5, 5, 0},
        {"past the end: End", Key::End, 9, 5, 4},
        {"first: Up stays", Key::Up, 0, 5, 0},
        {"first: Down", Key::Down, 0, 5, 1},
        {"second: Up", Key::Up, 1, 5, 0},
        {"last: Down stays", Key::Down, 4, 5, 4},
        {"last: Up", Key::Up, 4, 5, 3},
        {"middle: Home", Key::Home, 2, 5, 0},
        {"middle: End", Key::End, 2, 5, 4},
        {"one row: Down", Key::Down, 0, 1, 0},
        {"one row, none: Up", Key::Up, -1, 1, 0},
        {"other key", Key::Left, 2, 5, 2},
        {"page keys do not move a list", Key::PageDown, 2, 5, 2},
        {"other key past the end", Key::Enter, 9, 5, 9},
    };
    // Each case carries its own name into the failure message, since the table has no other label.
    for (const auto& c : cases) EXPECT_EQ(SelectionAfterKey(c.key, c.selected, c.count), c.after) << c.what;
}

} // namespace
} // namespace duic
