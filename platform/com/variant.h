// A small VARIANT: the kinds the modules hand across interfaces.
#pragma once

#include <string_view>

#include "platform/com/com.h"
#include "platform/com/system_time.h"

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_ARRAY = 0x2000,
};

constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000Du);

// An automation date: days since 1899-12-30 00:00 (local calendar time, no
// zone); the fraction is the time of day, also for negative days.
using DATE = double;


struct SAFEARRAY;

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    int32_t lVal;
    double dblVal;
    DATE date;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    SAFEARRAY* parray;  // VT_ARRAY | VT_VARIANT: owned by the variant
  };
};

// A one-dimensional array of variants (the only kind the modules hand to
// page scripts). Elements start empty.
struct SAFEARRAY {
  uint32_t cElements = 0;
  int32_t lLbound = 0;
  uint32_t cLocks = 0;
  VARIANT* pvData = nullptr;
};

void VariantInit(VARIANT* v);
// Frees what the variant owns and leaves it empty; DISP_E_BADVARTYPE (and
// the variant untouched) for a kind this build does not know.
HRESULT VariantClear(VARIANT* v);
// Clears `dest`, then copies `src` (a BSTR is duplicated).
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

// Converts `src` into `dest` as `vt`; only text is a target (VT_BSTR):
// numbers in decimal ("%.15g" for doubles), booleans as "0" and "-1" (the
// conversion without flags), texts as they are. DISP_E_TYPEMISMATCH for
// any other pair. `dest` may be `src`.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

// Calendar time <-> automation date. Years 100..9999; a time outside, or
// fields out of range (month 13, hour 24, ...), answers FALSE and leaves
// the output as it was. Milliseconds are not carried (as the platform's
// own conversion): the date holds whole seconds. The day of the week is
// read from the date, never from the input.
int32_t SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);
int32_t VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);

// A vector of `count` empty variants with lower bound `lower`; only
// VT_VARIANT elements. Null for another kind or without memory.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lower, uint32_t count);
// Copies the variant into element `index` (a copy, texts duplicated).
HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* index, const VARIANT* value);
// Copies element `index` into `value` (an empty variant, cleared first).
HRESULT SafeArrayGetElement(SAFEARRAY* array, const int32_t* index, VARIANT* value);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dimension, int32_t* lower);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dimension, int32_t* upper);
// Frees the elements and the array; DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayDestroy(SAFEARRAY* array);

// A variant that is cleared when it goes: empty, or holding a copy of
// UTF-8 text as a BSTR.
struct TScopedVariant {
  TScopedVariant() { VariantInit(&value); }
  explicit TScopedVariant(std::string_view text);
  ~TScopedVariant() { VariantClear(&value); }
  TScopedVariant(const TScopedVariant&) = delete;
  TScopedVariant& operator=(const TScopedVariant&) = delete;
  VARIANT value;
};
