#pragma once

#include <string>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

// The first of the names that the desktop's icon theme holds, loaded at the size in pixels;
// a new reference, or null.
GdkPixbuf* LookupThemedIcon(const std::vector<std::string>& names, int pixelSize);
