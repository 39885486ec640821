/*
 * Checks the ownership rules of VARIANT and SAFEARRAY together with the conversions of dates and
 * text. The copying cases change or clear the source and then look at the copy, which shows that
 * the two share no memory. The date cases go from calendar to number and back. Failure cases
 * preload the output to see whether a refused call touched it.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/memory.h"

TEST(Variant, CopyDuplicatesTextAndClearFreesIt) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"north");
  b.vt = VT_BSTR;
  b.bstrVal = SysAllocString(u"replaced");  // freed by the copy
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // Different pointers matter here: with a shared string, clearing a would leave b pointing at
  // freed memory.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"north");
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(b.bstrVal), u"north");
  EXPECT_EQ(VariantCopy(&b, &b), S_OK);  // self copy keeps the text
  EXPECT_EQ(std::u16string(b.bstrVal), u"north");
  EXPECT_EQ(VariantClear(&b), S_OK);
}

TEST(Variant, ScalarKindsCopyAndUnknownKindsAreRefused) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_R8;
  a.dblVal = 2.5;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.vt, VT_R8);
  EXPECT_EQ(b.dblVal, 2.5);
  a.vt = VT_BOOL;
  a.boolVal = VARIANT_TRUE;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.boolVal, VARIANT_TRUE);
  a.vt = 0x2008;  // an array kind this build does not have
  EXPECT_EQ(VariantCopy(&b, &a), DISP_E_BADVARTYPE);
  // VT_BOOL is left from the copy before, so the type is checked before the target is cleared.
  EXPECT_EQ(b.vt, VT_BOOL) << "a refused copy leaves the target alone";
  EXPECT_EQ(VariantClear(&a), DISP_E_BADVARTYPE);
}

TEST(VariantDate, CalendarTimesAndDatesConvertBothWays) {
  // One moment in both forms. The third field of time is the day of the week, left 0 because the
  // conversion ignores it on input; day_of_week is what the way back must compute.
  struct Case {
    SYSTEMTIME time;
    double date;
    uint16_t day_of_week;
  };
  // A quarter of a day is six hours, so 2 April 2005 06:00 is 38444.25. For -1.25 the whole part
  // gives 29 December 1899 and the quarter again adds six hours.
  const Case cases[] = {
      {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0, 6},
      {{1900, 1, 0, 1, 0, 0, 0, 0}, 2.0, 1},
      {{1980, 1, 0, 6, 0, 0, 0, 0}, 29226.0, 0},  // the GPS epoch, a Sunday
      {{2005, 4, 0, 2, 6, 0, 0, 0}, 38444.25, 6},
      {{1899, 12, 0, 29, 6, 0, 0, 0}, -1.25, 5},  // before the epoch the fraction counts forward
      {{2038, 1, 0, 19, 3, 14, 7, 0}, 50424.0 + (3 * 3600 + 14 * 60 + 7) / 86400.0, 2},
  };
  for (const Case& c : cases) {
    DATE date = 0;
    ASSERT_EQ(SystemTimeToVariantTime(&c.time, &date), 1) << c.date;
    // 1e-9 of a day is under a tenth of a millisecond, far finer than the whole seconds compared
    // below.
    EXPECT_NEAR(date, c.date, 1e-9);
    SYSTEMTIME back;
    ASSERT_EQ(VariantTimeToSystemTime(date, &back), 1) << c.date;
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wMonth, c.time.wMonth);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wHour, c.time.wHour);
    EXPECT_EQ(back.wMinute, c.time.wMinute);
    EXPECT_EQ(back.wSecond, c.time.wSecond);
    EXPECT_EQ(back.wDayOfWeek, c.day_of_week) << c.date;
  }
}

TEST(VariantDate, TimesOutsideTheCalendarAreRefusedAndLeaveTheOutputAlone) {
  // In turn: a year below 100, month 13, 29 February in a common year, hour 24, and day 0.
  const SYSTEMTIME bad[] = {
      {99, 12, 0, 31, 0, 0, 0, 0}, {2001, 13, 0, 1, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0},
      {2001, 1, 0, 1, 24, 0, 0, 0}, {2001, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& time : bad) {
    // 42 is a marker that the refused call must leave in place.
    DATE date = 42;
    EXPECT_EQ(SystemTimeToVariantTime(&time, &date), 0) << time.wYear << "-" << time.wMonth << "-" << time.wDay;
    EXPECT_EQ(date, 42);
  }
  SYSTEMTIME time{};
  time.wYear = 7;
  // A thousand million days is finite but lies far beyond the year 9999; NaN is refused by a
  // separate check.
  EXPECT_EQ(VariantTimeToSystemTime(1e9, &time), 0);
  EXPECT_EQ(VariantTimeToSystemTime(std::nan(""), &time), 0);
  EXPECT_EQ(time.wYear, 7);
}

TEST(VariantText, BooleansNumbersAndTextsBecomeText) {
  struct Case {
    VARIANT in;
    std::u16string text;
  };
  VARIANT f, t, n, d;
  f.vt = VT_BOOL;
  f.boolVal = VARIANT_FALSE;
  t.vt = VT_BOOL;
  t.boolVal = VARIANT_TRUE;
  n.vt = VT_I4;
  n.lVal = -1033;
  d.vt = VT_R8;
  d.dblVal = 35.25;
  // True becomes -1 because VARIANT_TRUE has all bits set, and the text keeps that numeric value.
  for (const Case& c : {Case{f, u"0"}, Case{t, u"-1"}, Case{n, u"-1033"}, Case{d, u"35.25"}}) {
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &c.in, 0, VT_BSTR), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out.bstrVal), c.text);
    VariantClear(&out);
  }
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"kept");
  // Source and target are the same variant, so freeing the target first would destroy the text to
  // be converted.
  ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(text.bstrVal), u"kept");
  VariantClear(&text);
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &n, 0, VT_R8), DISP_E_TYPEMISMATCH);
}

TEST(VariantArray, VectorsOfVariantsKeepCopiesAndCopyDeeply) {
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 3), nullptr) << "only variant elements";
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(array, nullptr);
  int32_t lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  VARIANT name;
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(u"P1");
  int32_t index = 1;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &name), S_OK);
  VariantClear(&name);  // the array holds its own copy
  // Valid indexes run from 0 to 2, so 3 and -1 are the nearest ones outside. The index is refused
  // whatever the value holds; name is already empty here.
  index = 3;
  EXPECT_EQ(SafeArrayPutElement(array, &index, &name), DISP_E_BADINDEX);
  index = -1;
  EXPECT_EQ(SafeArrayPutElement(array, &index, &name), DISP_E_BADINDEX);

  VARIANT holder;
  holder.vt = VT_ARRAY | VT_VARIANT;
  // The holder takes over the array, so clearing it later destroys the array and the bare pointer
  // must not be used after that.
  holder.parray = array;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  ASSERT_NE(copy.parray, array);
  ASSERT_EQ(VariantClear(&holder), S_OK);  // frees the first array and its text

  // Needs no VariantInit, because SafeArrayGetElement initialises its output before copying into
  // it.
  VARIANT element;
  index = 1;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
  ASSERT_EQ(element.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(element.bstrVal), u"P1");
  VariantClear(&element);
  index = 2;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
  EXPECT_EQ(element.vt, VT_EMPTY) << "elements not put stay empty";
  // Sets the lock count by hand to provoke the refusal. It must return to 0, or the VariantClear
  // below would be refused too and the array would stay allocated.
  copy.parray->cLocks = 1;
  EXPECT_EQ(SafeArrayDestroy(copy.parray), DISP_E_ARRAYISLOCKED);
  copy.parray->cLocks = 0;
  EXPECT_EQ(VariantClear(&copy), S_OK);
}
