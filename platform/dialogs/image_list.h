// Image lists of the items of trees and lists, made from one bitmap
// resource of a module cut into equal squares. The lists themselves are
// the drawing library's (platform/gdi/image_list.h).
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/gdi/image_list.h"
#include "platform/objcore/resources.h"

// A new image list from bitmap `bitmap_id` of `module` (a BMP resource,
// 24 bits per pixel, uncompressed), cut left to right into images
// `image_width` pixels wide and as high as the bitmap; `initial` and
// `grow` size the room for images added later (nothing adds any yet, so
// they are only checked). *out receives the
// HIMAGELIST, freed with ImageList_Destroy. Answers the resource lookup's
// failure for a missing bitmap, E_FAIL for a bitmap this cannot read,
// E_INVALIDARG for a width that does not divide the bitmap's.
HRESULT KVCreateImageList(HINSTANCE module, uint32_t bitmap_id, void** out, int32_t image_width, int32_t initial,
                          int32_t grow);

