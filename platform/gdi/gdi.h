// Drawing handles of the window library, over cairo: a bitmap is an image
// surface (ARGB32, premultiplied), a device context only names the window
// (or the screen) it belongs to and is carried to the calls that want one.
//
// Handles are opaque numbers, never dereferenced: a stale or foreign handle
// finds nothing instead of freed memory, and handles are never reused.
// Every call may be made from any thread.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "platform/com/data_object.h"  // HBITMAP, which data objects hand over
#include "platform/ui/ui_types.h"

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;

// A colour as the window library passes it: red in the low byte, then
// green, then blue (0x00BBGGRR).
using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
  return COLORREF{red} | COLORREF{green} << 8 | COLORREF{blue} << 16;
}
constexpr uint8_t GetRValue(COLORREF colour) { return static_cast<uint8_t>(colour); }
constexpr uint8_t GetGValue(COLORREF colour) { return static_cast<uint8_t>(colour >> 8); }
constexpr uint8_t GetBValue(COLORREF colour) { return static_cast<uint8_t>(colour >> 16); }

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

// Frees a bitmap. FALSE for a handle that is no (longer a) GDI object, and
// for a bitmap that is selected into a memory context (select it out
// first).
BOOL DeleteObject(HGDIOBJ object);

// A new 32-bit bitmap for drawing in memory, every pixel transparent
// (colour and alpha 0), so that what is painted into it is all it shows.
// `dc` may be null (the screen) or any live context; null for a dead
// context or a size that is not positive.
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// A memory context to draw into bitmaps with (`dc` null or live, as above).
// It starts with no bitmap of its own selected; free it with DeleteDC.
HDC CreateCompatibleDC(HDC dc);
// Selects `object` (a bitmap) into the memory context and answers what was
// selected before: an internal placeholder for the context's starting
// state, which may be selected back. Null (nothing changed) for a context
// that is no memory context, a handle that is no bitmap, or a bitmap that
// another context holds.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// The bitmap now selected into a memory context; null when none is.
HBITMAP KVGetSelectedBitmap(HDC dc);
// Frees a memory context (the bitmap in it stays and is free for others).
BOOL DeleteDC(HDC dc);

// The device context of a window's client area (null: the whole screen);
// null for a window that does not exist. Each one is given back with
// ReleaseDC (1 released, 0 not: an unknown context or another window's).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Whether the context is one GetDC or CreateCompatibleDC gave and nobody
// released or deleted yet.
BOOL KVIsDC(HDC dc);

// Icons: a small picture with transparency (an ARGB32 surface), or, for
// the shell's file icons, a handle without pixels that only stands for
// where the icon came from.
struct HICON__;
using HICON = HICON__*;
// A new icon holding a copy of the pixels of `surface` (ARGB32 or RGB24);
// with a null surface, an icon without pixels. Null when memory runs out.
HICON KVCreateIcon(cairo_surface_t* surface);
// The icon's pixels with a reference the caller releases; null for an icon
// without pixels or a handle that is no (longer an) icon.
cairo_surface_t* KVGetIconSurface(HICON icon);
BOOL KVIsIcon(HICON icon);
BOOL DestroyIcon(HICON icon);
// Icons made and not destroyed yet.
size_t KVLiveIconCount();
