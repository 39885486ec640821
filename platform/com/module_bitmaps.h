// How code below the drawing library gets a module's bitmap resource: the
// drawing library (platform/gdi) installs its loader when it is loaded.
#pragma once

#include <cstdint>

#include "platform/com/data_object.h"  // HBITMAP

namespace kv {
using ModuleBitmapLoader = HBITMAP (*)(const void* module, uint32_t bitmap_id);
void SetModuleBitmapLoader(ModuleBitmapLoader loader);
// A new bitmap of the module's BITMAP resource `bitmap_id`; null without a
// loader or such a bitmap.
HBITMAP LoadModuleBitmap(const void* module, uint32_t bitmap_id);
}  // namespace kv
