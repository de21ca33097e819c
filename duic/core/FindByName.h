#pragma once

#include "duic/core/Widget.h"

#include <string_view>

namespace duic {

// Typed lookup in an inflated tree: the first widget of that name (Widget::FindByName
// order) when it is a T; null when there is none or it is of another class, so a layout
// that names the wrong control fails the caller's check instead of its cast.
template <class T> T* FindByName(Widget* root, std::string_view widgetName) {
    return root ? dynamic_cast<T*>(root->FindByName(widgetName)) : nullptr;
}

} // namespace duic
