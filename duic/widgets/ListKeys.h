#pragma once

#include "duic/core/Input.h"

// How Up, Down, Home and End move the one selection of a list, shared by the list box and
// the list view.
namespace duic {

// The selection after a key in a list of `count` rows. Only a row in [0, count) counts as
// selected: none (-1) and one kept from an earlier, longer list are alike, and Up or Down
// then selects the first row. Up and Down stop at the ends. Any other key, and any key in
// an empty list, gives `selected` back unchanged, so "nothing moved" is `result == selected`.
int SelectionAfterKey(Key key, int selected, int count);

} // namespace duic
