// Pictures from a module's compiled-in resources, as GDK images.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

#include "platform/objcore/resources.h"

// The bitmap resource `id` of `instance` (a BMP); with `magenta_transparent`
// its magenta (0xFF00FF) pixels become transparent, as toolbar strips and
// icons mark them. Null when there is none or it cannot be read; the caller
// owns the image.
GdkPixbuf* LoadBitmapResource(HINSTANCE instance, uint32_t id, bool magenta_transparent);
// The icon `id`: an icon resource, else the bitmap of that id with magenta
// transparent (the resource compiler keeps icons as bitmaps).
GdkPixbuf* LoadIconResource(HINSTANCE instance, uint32_t id);
