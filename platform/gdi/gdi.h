// Drawing handles of the window library, over cairo: a bitmap is an image
// surface (ARGB32, premultiplied), a device context only names the window
// (or the screen) it belongs to and is carried to the calls that want one.
//
// Handles are opaque numbers, never dereferenced: a stale or foreign handle
// finds nothing instead of freed memory, and handles are never reused.
// Every call may be made from any thread.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "platform/com/data_object.h"  // HBITMAP, which data objects hand over
#include "platform/ui/ui_types.h"

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;

// A new bitmap of that size, white and opaque; null for a negative size or
// when memory runs out. A size of 0 is a valid, empty bitmap.
HBITMAP KVCreateBitmap(int32_t width, int32_t height);
// A new bitmap holding a reference to `surface` (an ARGB32 or RGB24 image
// surface); null for anything else.
HBITMAP KVCreateBitmapFromSurface(cairo_surface_t* surface);
// The bitmap's surface, with a reference the caller releases
// (cairo_surface_destroy); null for a handle that is no bitmap.
cairo_surface_t* KVGetBitmapSurface(HBITMAP bitmap);
BOOL KVGetBitmapSize(HBITMAP bitmap, int32_t* width, int32_t* height);
// The colour (0xRRGGBB) and alpha (0..255) of pixel (x, y), y from the top.
BOOL KVGetBitmapPixel(HBITMAP bitmap, int32_t x, int32_t y, uint32_t* rgb, uint8_t* alpha = nullptr);

// Frees a bitmap. FALSE for a handle that is no (longer a) GDI object.
BOOL DeleteObject(HGDIOBJ object);

// The device context of a window's client area (null: the whole screen);
// null for a window that does not exist. Each one is given back with
// ReleaseDC (1 released, 0 not: an unknown context or another window's).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Whether the context is one GetDC gave and nobody released yet.
BOOL KVIsDC(HDC dc);
