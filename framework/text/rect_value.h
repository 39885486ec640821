// A rectangle (a window position) as a typed value: a plain 16-byte record
// of left, top, right and bottom.
#pragma once

#include "framework/values/typed_value.h"
#include "platform/ui/geometry.h"

template <>
struct BinValueKind<CRect> : BinValueKindOf<CRect, kBinRecord> {};
static_assert(BinValueKind<CRect>::size == 16);

using TRectValue = TBinValue<CRect>;
