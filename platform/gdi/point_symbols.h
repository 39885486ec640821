// Point symbols as the CAD view paints them: a small table of shapes by
// symbol number, drawn around a centre in one colour, without
// anti-aliasing, so that every pixel painted is exactly that colour and
// opaque and every other pixel is left as it was.
//
// | number | symbol                         | at scale 1          |
// |--------|--------------------------------|---------------------|
// | 0      | dot                            | 3 x 3 square        |
// | 1      | cross (+)                      | arms 5 px           |
// | 2      | diagonal cross (x)             | arms 5 px           |
// | 3      | circle (outline)               | radius 5 px         |
// | 4      | square (outline)               | 11 x 11 px          |
// | 5      | triangle, point up (outline)   | 11 px wide          |
// | 6      | diamond (outline)              | 11 x 11 px          |
// | 7      | filled square                  | 9 x 9 px            |
// | other  | dot, as 0                      |                     |
//
// Sizes grow with `scale` (rounded to whole pixels, at least one pixel).
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/ui/geometry.h"

inline constexpr uint32_t kPointSymbolCount = 8;

// Paints symbol `symbol` (low 30 bits; the table above) in `colour`
// (COLORREF) centred on `centre` into the bitmap selected in `dc`. FALSE
// when the context holds no bitmap.
BOOL KVPaintPointImage(HDC dc, CPoint centre, uint32_t symbol, COLORREF colour, double scale);
