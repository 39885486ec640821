/*
 * Checks how CopyIntegerBytes moves an integer between widths and signedness, using Convert to run
 * it on typed values. The sign is extended only when both sides are signed, and narrowing drops
 * the high bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/numbers/integer_bytes.h"

namespace {

template <class To, class From>
To Convert(From value, bool to_unsigned, bool from_unsigned) {
  To result;
  std::memset(&result, 0xAB, sizeof result);  // every byte must be written
  CopyIntegerBytes(&result, sizeof(To), to_unsigned, &value, sizeof(From), from_unsigned);
  return result;
}

TEST(CopyIntegerBytes, WidensWithSignOnlyBetweenSignedSides) {
  EXPECT_EQ((Convert<int32_t, int16_t>(-2, false, false)), -2);
  EXPECT_EQ((Convert<int32_t, int16_t>(200, false, false)), 200);
  EXPECT_EQ((Convert<int64_t, int8_t>(-1, false, false)), -1);
  // An unsigned side on either end never extends the sign.
  EXPECT_EQ((Convert<uint32_t, uint16_t>(0xFFFF, true, true)), 0x0000FFFFu);
  EXPECT_EQ((Convert<int32_t, uint16_t>(0x8000, false, true)), 0x8000);
  // The bytes of -2 are 0xFFFE; with an unsigned destination the upper half is filled with zeros.
  EXPECT_EQ((Convert<uint32_t, int16_t>(-2, true, false)), 0x0000FFFEu);
}

TEST(CopyIntegerBytes, NarrowingKeepsTheLowBytes) {
  EXPECT_EQ((Convert<uint8_t, uint32_t>(0x12345678u, true, true)), 0x78);
  // The low half of -70000 is 0xEE90, which reads as -4464 in an int16_t.
  EXPECT_EQ((Convert<int16_t, int32_t>(-70000, false, false)), static_cast<int16_t>(-70000 & 0xFFFF));
  EXPECT_EQ((Convert<uint32_t, uint32_t>(0xDEADBEEFu, true, true)), 0xDEADBEEFu);
}

TEST(CopyIntegerBytes, MissingSourceGivesZero) {
  // Starts with all bits set, so the zero must have been written.
  uint32_t result = 0xFFFFFFFFu;
  CopyIntegerBytes(&result, 4, false, nullptr, 2, false);
  EXPECT_EQ(result, 0u);
  CopyIntegerBytes(nullptr, 4, false, &result, 4, false);  // no destination: nothing happens
}

}  // namespace
