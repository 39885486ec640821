// A small VARIANT: the kinds the modules hand across interfaces.
#pragma once

#include "platform/com/com.h"

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE { VT_EMPTY = 0, VT_I4 = 3, VT_R8 = 5, VT_BSTR = 8, VT_BOOL = 11 };

constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    int32_t lVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
};

void VariantInit(VARIANT* v);
// Frees what the variant owns and leaves it empty; DISP_E_BADVARTYPE (and
// the variant untouched) for a kind this build does not know.
HRESULT VariantClear(VARIANT* v);
// Clears `dest`, then copies `src` (a BSTR is duplicated).
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
