/*
 * Checks that the readers return the stored value from an odd offset into a byte buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/values/byte_readers.h"

namespace {

TEST(ByteReaders, ReadAtAnyOffset) {
  unsigned char buffer[64] = {};
  unsigned char* odd = buffer + 3;
  const GUID id = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
  std::memcpy(odd, &id, sizeof id);
  EXPECT_EQ(ReadGuidBytes(odd), id);

  const double d = 1.0 / 3.0;
  std::memcpy(odd, &d, 8);
  EXPECT_EQ(ReadDoubleBytes(odd), d);

  // The expected numbers assume little-endian order: 78 56 34 12 reads as 0x12345678, and two
  // bytes from offset 1 give 0x3456.
  const unsigned char words[] = {0x78, 0x56, 0x34, 0x12, 0x05, 0x00, 0x00, 0x00};
  std::memcpy(odd, words, sizeof words);
  EXPECT_EQ(ReadUInt32Bytes(odd), 0x12345678u);
  EXPECT_EQ(ReadUInt16Bytes(odd + 1), 0x3456);
  EXPECT_EQ(ReadUInt8Bytes(odd + 3), 0x12);
  EXPECT_EQ(ReadGPSTimeBytes(odd).Seconds(), 0x12345678u);
  EXPECT_EQ(ReadGPSTimeNSBytes(odd), TGPSTimeNS(0x12345678u, 5));
}

}  // namespace
