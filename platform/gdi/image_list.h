// Image lists: equal pictures kept side by side, as tree and list views and
// the icon makers use them. A list keeps each image's pixels with their
// transparency; nothing is drawn on a screen.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"

struct KVImageList;
using HIMAGELIST = KVImageList*;

constexpr uint32_t ILC_MASK = 0x0001;
constexpr uint32_t ILC_COLOR24 = 0x0018;
constexpr uint32_t ILC_COLOR32 = 0x0020;
constexpr uint32_t ILD_NORMAL = 0x0000;
constexpr uint32_t ILD_TRANSPARENT = 0x0001;

// An empty list of `width` by `height` images; `initial` and `grow` are
// room hints (the list grows as needed). Null for a size that is not
// positive or negative hints.
HIMAGELIST ImageList_Create(int32_t width, int32_t height, uint32_t flags, int32_t initial, int32_t grow);
// Adds the images the bitmap holds, cut left to right at the list's width
// (the bitmap as high as the list, its width a multiple of the list's).
// `mask` is not used: the bitmap's own alpha is kept. Answers the index of
// the first image added, -1 when nothing was added.
int32_t ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// The same, with `mask_colour` (COLORREF) as the transparent colour: in a
// bitmap that is opaque throughout, every pixel of exactly that colour
// becomes transparent. A bitmap that has transparent pixels of its own (a
// memory bitmap painted on its transparent start) keeps its alpha as it
// is, so a symbol painted in the mask colour stays visible.
int32_t ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask_colour);
// A new icon of image `index` (DestroyIcon frees it); null for an index
// out of range. `flags` (ILD_*) change nothing: the icon keeps the image's
// transparency either way.
HICON ImageList_GetIcon(HIMAGELIST list, int32_t index, uint32_t flags);
int32_t ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int32_t* width, int32_t* height);
// The colour (0xRRGGBB) of pixel (x, y) of image `index`, y from the top;
// `alpha`, when given, receives its alpha (0..255).
BOOL ImageList_GetPixel(HIMAGELIST list, int32_t index, int32_t x, int32_t y, uint32_t* rgb,
                        uint8_t* alpha = nullptr);
BOOL ImageList_Destroy(HIMAGELIST list);
