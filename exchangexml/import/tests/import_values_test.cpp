/*
 * Checks the conversions from file numbers and names to the values objects hold, calling them
 * directly with no project or session.
 */
#include <gtest/gtest.h>

#include "exchangexml/import/import_values.h"

namespace {

TEST(ImportValues, StylesBecomeFlagBitsAndOtherValuesStay) {
  EXPECT_EQ(StyleValueToObject32(-1), 0x80000000u);
  EXPECT_EQ(StyleValueToObject32(-2), 0x40000000u);
  EXPECT_EQ(StyleValueToObject32(0xff00), 0xff00u);
  EXPECT_EQ(StyleValueToObject8(-1), 0x80);
  EXPECT_EQ(StyleValueToObject8(-2), 0x40);
  // Only the low byte survives: 0x1203 becomes 0x03.
  EXPECT_EQ(StyleValueToObject8(0x1203), 0x03);
}

TEST(ImportValues, AttributeTypesFollowTheObjectsOrder) {
  // Just the low byte is translated and the higher bits stay: 5 is no known type and becomes 0xFF,
  // so 0x105 becomes 0x1FF.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}, {-1, -1}, {5, 0xFF},
                                               {0x105, 0x1FF}};
  for (const auto& [file, object] : cases) EXPECT_EQ(AttributeTypeToObject(file), object) << file;
  EXPECT_EQ(AttributeTypeCode(AttributeTypeToObject(-1)), kAttributeTypeUnknown) << "only the low byte says the type";
}

TEST(ImportValues, PointTypeBitsReplaceTheWholeWord) {
  EXPECT_EQ(PointTypeToObject(1 | 8), 0x30u);
  EXPECT_EQ(PointTypeToObject(6), 0x30000u) << "control is both control bits";
  EXPECT_EQ(PointTypeToObject(16 | 32 | 64), 0u) << "GPS, TS and DL set nothing";
  EXPECT_EQ(PointTypeToObject(128 | 256 | 512 | 1024 | 2048 | 4096), 0x40000u | 0x4000u | 0x1000u | 0x800u |
                                                                          0x100000u | 0x40u);
  EXPECT_TRUE(IsBmpFormat(1));
  EXPECT_FALSE(IsBmpFormat(0x7FFFFFFF));
}

TEST(ImportValues, OnlyABareFileNameNamesAPicture) {
  for (const char* refused : {"", ".", "..", "../../x", "a/b.jpg", "a\\b.jpg", "/etc/passwd", "C:x.jpg", "a\nb"})
    EXPECT_FALSE(SafePictureFileName(refused)) << refused;
  // Each character here would be acceptable, so the length alone causes the refusal.
  EXPECT_FALSE(SafePictureFileName(std::string(300, 'a')));
  EXPECT_EQ(SafePictureFileName("job_12.jpg"), "job_12.jpg");
  // Leading dots are no obstacle; "." and ".." are refused as whole names.
  EXPECT_EQ(SafePictureFileName("..hidden.bmp"), "..hidden.bmp");
}

}  // namespace
