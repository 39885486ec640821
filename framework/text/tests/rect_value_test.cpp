/*
 * Checks that a rectangle keeps its fields and byte layout as a typed value and survives a trip
 * through the general value type.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/text/rect_value.h"
#include "framework/values/simple_value.h"

namespace {

TEST(RectValue, CarriesTheRectangleAsASixteenByteRecord) {
  TRectValue value(CRect(1, -2, 300, 400));
  EXPECT_EQ(value.GetDescr(), (_bin_value_descr{1, 16, 1}));
  EXPECT_EQ(value.Get(), CRect(1, -2, 300, 400));
  const int32_t fields[4] = {1, -2, 300, 400};
  // Comparing raw bytes pins the field order and width, which comparing rectangles alone would not
  // show.
  EXPECT_EQ(std::memcmp(value.GetData(), fields, sizeof fields), 0);

  // Through a copy as the options store hands values around, and back.
  TSimpleBinValue stored(value);
  EXPECT_EQ(stored.storage(), TSimpleBinValue::kStorageShared);
  TRectValue read(stored);
  EXPECT_TRUE(read.IsValid());
  EXPECT_EQ(read.Get(), CRect(1, -2, 300, 400));

  // A value of another kind must be refused, not reinterpreted: a double has too few bytes for a
  // rectangle.
  EXPECT_FALSE(TRectValue(TBinValue<double>(1.0)).IsValid());
}

}  // namespace
