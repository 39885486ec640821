// Bitmaps from a module's compiled-in BITMAP resources (res/bitmap.<id>.bmp,
// see cmake/KvResources.cmake): the window library's LoadBitmap and the two
// loaders of the maker's window helpers that commands use for their menu
// and toolbar pictures. They live beside the other GDI handles because they
// hand one out. Each new bitmap is the caller's, freed with DeleteObject.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/objcore/resources.h"

// The bitmap as it is stored (a BMP of 24 or 32 bits per pixel, BI_RGB,
// rows either way up), opaque. Null when the module has no such bitmap or
// its data is no such BMP.
HBITMAP LoadBitmap(HINSTANCE module, uint32_t bitmap_id);
// As LoadBitmap, with the toolbar's button-face grey (0xC0C0C0) made
// transparent, so the picture sits on whatever face the toolbar has.
HBITMAP KVLoadToolbarBitmap(HINSTANCE module, uint32_t bitmap_id);
// As LoadBitmap, with the colour of the top-left pixel made transparent,
// the way item pictures of menus and lists mark their background.
HBITMAP KVLoadItemBitmap(HINSTANCE module, uint32_t bitmap_id);
