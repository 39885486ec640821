// Saving a bitmap as a BMP file, as the window library's helper does for
// report pictures.
#pragma once

#include "platform/gdi/gdi.h"

// Writes `bitmap` at `path` (UTF-8) as a Windows BMP: BITMAPFILEHEADER
// ("BM", 14 bytes), BITMAPINFOHEADER (40 bytes: 24 bits per pixel, BI_RGB,
// 2835 pixels per metre both ways), then the rows bottom-up, three bytes a
// pixel (blue, green, red; premultiplied colours taken as they are, as a
// screen shows them), each row padded with zeros to a multiple of 4 bytes.
// An existing file is replaced. `dc` must be a live device context
// (GetDC), as the pixels are read through one.
// Answers S_OK; E_INVALIDARG for a handle that is no bitmap or no live
// context, or a null path; the system's error (HRESULT_FROM_WIN32) when
// the file cannot be created or written, which then is removed again if
// this call created it.
HRESULT SaveBMPToFile(const char* path, HBITMAP bitmap, HDC dc);
