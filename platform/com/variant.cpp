/*
 * Implements VARIANT values, their conversion to text and dates, and one-dimensional arrays of
 * variants. A variant owns its string or array, so copying duplicates it and clearing frees it.
 * Arrays and variants call each other: copying an array copies its elements through VariantCopy,
 * and clearing a variant destroys its array. Dates go through a day count relative to 30 December
 * 1899, with the time of day as a fraction.
 */
#include "platform/com/variant.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "platform/com/memory.h"

namespace {

constexpr VARTYPE kVariantArray = VT_ARRAY | VT_VARIANT;

// The gate that VariantClear, VariantCopy and VariantChangeType put before reading the value. A
// kind added here that owns memory also needs its own branch in VariantClear and VariantCopy, or
// copies would share one pointer.
bool KnownType(VARTYPE vt) {
  return vt == VT_EMPTY || vt == VT_I4 || vt == VT_R8 || vt == VT_DATE || vt == VT_BSTR || vt == VT_BOOL ||
         vt == kVariantArray;
}

// A deep copy of an array (its elements copied one by one); null on failure.
SAFEARRAY* CopyArray(const SAFEARRAY* array) {
  if (array == nullptr) return nullptr;
  // Keeps the lower bound, so an index valid for the original is valid for the copy.
  SAFEARRAY* copy = SafeArrayCreateVector(VT_VARIANT, array->lLbound, array->cElements);
  if (copy == nullptr) return nullptr;
  for (uint32_t i = 0; i < array->cElements; ++i) {
    if (FAILED(VariantCopy(&copy->pvData[i], &array->pvData[i]))) {
      // Also frees the elements copied so far.
      SafeArrayDestroy(copy);
      return nullptr;
    }
  }
  return copy;
}

// Days from 1899-12-30 to the date, by the proleptic Gregorian calendar.
int64_t DaysFromEpoch(int year, int month, int day) {
  // Days from 0000-03-01 (civil-from-days algorithm, inverted).
  auto days_from_civil = [](int64_t y, int64_t m, int64_t d) {
    // Counts years from March, which puts the leap day at the very end of a year; January and
    // February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // From March on, month lengths repeat in groups of five months with 153 days. April gives (153
    // * 1 + 2) / 5 = 31, the days of March before it.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
  };
  // For 1 January 1900 the lambda gives -25567 and for the epoch -25569, so the result is 2.
  return days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
}

void CivilFromDays(int64_t days_since_1899, int* year, int* month, int* day) {
  // Days since 0000-03-01, as the algorithm above counts them.
  const int64_t z = days_since_1899 - DaysFromEpoch(1970, 1, 1) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 1460 is the leap day ending the fourth
  // year: (1460 - 1) / 365 = 3, where plain division would give 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index with March as 0. Day 306 gives 1532 / 153 = 10, which the lines below turn into 1
  // January.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

// Expects a month from 1 to 12, as it indexes the table directly. 1900 has 28 days in February,
// 2000 has 29.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The range of dates this conversion takes: 0100-01-01 .. 9999-12-31.
const double kFirstDay = static_cast<double>(DaysFromEpoch(100, 1, 1));
// One past the last day, used as an exclusive bound so that all of 31 December 9999 is accepted.
const double kLastDay = static_cast<double>(DaysFromEpoch(9999, 12, 31)) + 1;

}  // namespace

// Overwrites without freeing, so it suits a fresh variant or one whose content has been handed on;
// a variant that still owns something goes to VariantClear.
void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->dblVal = 0;
}

// On an error the variant is left as it was. In particular a locked array stays attached, so that
// the call can be repeated after unlocking.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!KnownType(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  if (v->vt == kVariantArray && v->parray != nullptr) {
    if (HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr)) return hr;
  }
  VariantInit(v);
  return S_OK;
}

// Builds the whole copy before touching dest, so a refused type or a failed allocation leaves dest
// unchanged. dest must hold a valid variant, since its old content is cleared.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!KnownType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  // A plain copy is enough for numbers; for strings and arrays the pointer still belongs to src
  // and is replaced below.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    // Copies by stored length, so NUL characters inside the text survive.
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  if (src->vt == kVariantArray && src->parray != nullptr) {
    copy.parray = CopyArray(src->parray);
    if (copy.parray == nullptr) return E_OUTOFMEMORY;
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest could not be cleared, so the duplicate has no owner and is freed here.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// Converts to VT_BSTR alone; the unnamed flags argument has no effect. Empty variants, dates and
// arrays as a source end in DISP_E_TYPEMISMATCH.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (!KnownType(src->vt)) return DISP_E_BADVARTYPE;
  if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  std::string text;
  switch (src->vt) {
    case VT_BSTR: return VariantCopy(dest, src);
    case VT_I4: text = std::to_string(src->lVal); break;
    case VT_BOOL: text = src->boolVal != VARIANT_FALSE ? "-1" : "0"; break;
    case VT_R8: {
      char buffer[40];
      // Fifteen significant digits hide binary rounding noise: 0.1 prints as 0.1 and 35.25 as
      // 35.25.
      std::snprintf(buffer, sizeof buffer, "%.15g", src->dblVal);
      text = buffer;
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  // Made before dest is cleared, so dest may be the same variant as src and stays intact if the
  // allocation fails.
  BSTR made = SysAllocString(Utf8ToUtf16(text).c_str());
  if (made == nullptr) return E_OUTOFMEMORY;
  VariantClear(dest);
  dest->vt = VT_BSTR;
  dest->bstrVal = made;
  return S_OK;
}

// Returns 1 on success and 0 on refusal, not an HRESULT, and writes date only on success. The
// weekday is ignored, and milliseconds are range-checked but do not enter the result.
int32_t SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date) {
  if (time == nullptr || date == nullptr) return 0;
  // The month test has to come before DaysInMonth, which uses the month as a table index.
  if (time->wYear < 100 || time->wYear > 9999 || time->wMonth < 1 || time->wMonth > 12 || time->wDay < 1 ||
      time->wDay > DaysInMonth(time->wYear, time->wMonth) || time->wHour > 23 || time->wMinute > 59 ||
      time->wSecond > 59 || time->wMilliseconds > 999)
    return 0;
  const double days = static_cast<double>(DaysFromEpoch(time->wYear, time->wMonth, time->wDay));
  const double fraction = (time->wHour * 3600.0 + time->wMinute * 60.0 + time->wSecond) / 86400.0;
  // Before the epoch the integer part counts back and the fraction still
  // counts forward: -1.25 is 1899-12-29 06:00.
  *date = days >= 0 ? days + fraction : days - fraction;
  return 1;
}

int32_t VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  if (time == nullptr || !std::isfinite(date)) return 0;
  // Splits toward zero, so -1.25 becomes day -1 and fraction 0.25, matching the way
  // SystemTimeToVariantTime joins them.
  const double whole = std::trunc(date);
  const double fraction = std::fabs(date - whole);
  int64_t day = static_cast<int64_t>(whole);
  int64_t seconds = std::llround(fraction * 86400.0);
  if (seconds >= 86400) {
    // Rounded up to the next midnight: the day moves on in time's direction.
    seconds -= 86400;
    day += date >= 0 ? 1 : -1;
  }
  // A negative date with a fraction lies within day `day` itself.
  if (day < kFirstDay || day >= kLastDay) return 0;
  int year = 0, month = 0, mday = 0;
  CivilFromDays(day, &year, &month, &mday);
  SYSTEMTIME out;
  out.wYear = static_cast<uint16_t>(year);
  out.wMonth = static_cast<uint16_t>(month);
  out.wDay = static_cast<uint16_t>(mday);
  // 1899-12-30 was a Saturday.
  out.wDayOfWeek = static_cast<uint16_t>(((day % 7) + 7 + 6) % 7);
  // Splits the seconds of the day: 11647 gives 3 hours, then 847 left over gives 14 minutes and 7
  // seconds.
  out.wHour = static_cast<uint16_t>(seconds / 3600);
  out.wMinute = static_cast<uint16_t>(seconds % 3600 / 60);
  out.wSecond = static_cast<uint16_t>(seconds % 60);
  *time = out;
  return 1;
}

// Returns null for another element type as well as for failed allocation. The caller owns the
// array until it is destroyed or handed to a variant.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lower, uint32_t count) {
  if (vt != VT_VARIANT) return nullptr;
  auto* array = new (std::nothrow) SAFEARRAY;
  if (array == nullptr) return nullptr;
  array->lLbound = lower;
  array->cElements = count;
  if (count != 0) {
    // The elements must start as VT_EMPTY, because a later VariantCopy into one clears it first
    // and refuses an unknown type.
    array->pvData = new (std::nothrow) VARIANT[count];
    if (array->pvData == nullptr) {
      delete array;
      return nullptr;
    }
  }
  return array;
}

namespace {
HRESULT ElementOf(SAFEARRAY* array, const int32_t* index, VARIANT** element) {
  if (array == nullptr || index == nullptr) return E_INVALIDARG;
  // Widened to 64 bits so that the difference of two extreme 32-bit values cannot overflow.
  const int64_t at = static_cast<int64_t>(*index) - array->lLbound;
  if (at < 0 || at >= static_cast<int64_t>(array->cElements)) return DISP_E_BADINDEX;
  *element = &array->pvData[at];
  return S_OK;
}
}  // namespace

HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* index, const VARIANT* value) {
  VARIANT* element = nullptr;
  if (HRESULT hr = ElementOf(array, index, &element); FAILED(hr)) return hr;
  if (value == nullptr) return E_INVALIDARG;
  // Stores a copy and frees the slot's former content; the caller still owns value.
  return VariantCopy(element, value);
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const int32_t* index, VARIANT* value) {
  VARIANT* element = nullptr;
  if (HRESULT hr = ElementOf(array, index, &element); FAILED(hr)) return hr;
  if (value == nullptr) return E_INVALIDARG;
  // Drops whatever value held without freeing it, so callers pass a new or cleared variant.
  // Afterwards they own the copy and must clear it.
  VariantInit(value);
  return VariantCopy(value, element);
}

// Dimensions count from 1, and these arrays have just the one.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dimension, int32_t* lower) {
  if (array == nullptr || lower == nullptr) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *lower = array->lLbound;
  return S_OK;
}

// The bound is inclusive: lower 0 with 3 elements gives 2, and an empty array gives one less than
// its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dimension, int32_t* upper) {
  if (array == nullptr || upper == nullptr) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *upper = static_cast<int32_t>(array->lLbound + static_cast<int64_t>(array->cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  // Refused before anything is freed, so a locked array stays whole. A null array counts as
  // already destroyed.
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  // Strings held by the elements are freed here, before the memory of the elements themselves
  // goes.
  for (uint32_t i = 0; i < array->cElements; ++i) VariantClear(&array->pvData[i]);
  delete[] array->pvData;
  delete array;
  return S_OK;
}

// Takes UTF-8. SysAllocString reads up to the first NUL, so text behind an embedded NUL is not
// kept.
TScopedVariant::TScopedVariant(std::string_view text) {
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(Utf8ToUtf16(text).c_str());
}
