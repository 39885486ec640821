// Image lists: the pictures of the items of trees and lists, equal squares
// cut from one bitmap resource of a module. Nothing is drawn here: an image
// list keeps the pixels so that views (and tests) can read them.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/objcore/resources.h"

struct KVImageList;
using HIMAGELIST = KVImageList*;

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

int32_t ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int32_t* width, int32_t* height);
// The colour (0xRRGGBB) of pixel (x, y) of image `index`, y from the top.
BOOL ImageList_GetPixel(HIMAGELIST list, int32_t index, int32_t x, int32_t y, uint32_t* rgb);
BOOL ImageList_Destroy(HIMAGELIST list);
