#pragma once

#include "duic/render/CairoBitmap.h"

#include <cstddef>

typedef struct _GdkPixbuf GdkPixbuf;

namespace duic {

// Decodes PNG, JPEG, WebP, GIF (first frame), BMP and ICO, recognised by their leading
// bytes; every other format is refused, whatever loaders are installed. Null on failure or
// when the image is larger than the backend accepts.
Ref<CairoBitmap> DecodeImageBytes(const void* data, size_t size);

// The pixbuf's pixels as a premultiplied ARGB32 surface; null when it cannot be converted.
CairoSurfacePtr SurfaceFromPixbuf(const GdkPixbuf* pixbuf);

// Which loader would decode the bytes: "png", "jpeg", "gif", "bmp", "ico", "webp" or null.
const char* SniffImageType(const void* data, size_t size);

} // namespace duic
