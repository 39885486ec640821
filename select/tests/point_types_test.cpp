/*
 * Checks how PointTypeAccepted maps a point's flag word to category bits, and which names
 * IsAnonymousName accepts. A parameterized table pairs each flag word with its one category and
 * tries it twice, against that category alone and against the others. The control categories have
 * a test of their own, because one point can belong to several of them at once. The remaining
 * tests cover flags without a category, an empty choice of categories and overlapping flags.
 */
#include <gtest/gtest.h>

#include "select/points/point_filter.h"

namespace {

// The category bits of the point-type list.
constexpr uint32_t kTsOccupation = 0x1, kTsBacksight = 0x2, kTsSideshot = 0x4, kRtkBase = 0x8,
                   kRtkStatic = 0x10, kRtkKinematic = 0x20, kGpsStop = 0x40, kGpsGo = 0x80, kGpsStatic = 0x100,
                   kGpsKinematic = 0x200, kUnknown = 0x400, kManual = 0x800, kCoGo = 0x1000, kDesign = 0x2000,
                   kStakeout = 0x4000, kHorizontalControl = 0x8000, kVerticalControl = 0x10000,
                   kBothControl = 0x20000, kAdjusted = 0x40000, kEvent = 0x200000, kScan = 0x400000,
                   kImageMeasured = 0x800000, kTape = 0x1000000, kDlSideshot = 0x2000000, kDlTraverse = 0x4000000;

struct TypeCase {
  uint32_t flags;
  uint32_t category;  // the one category the point belongs to
};

class PointCategories : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PointCategories, EachFlagSetFallsIntoItsFirstMatchingCategory) {
  const TypeCase& c = GetParam();
  EXPECT_TRUE(PointTypeAccepted(c.flags, c.category)) << std::hex << "flags 0x" << c.flags;
  // The mask holds every bit except the expected category and the three control bits; for kCoGo
  // (0x1000) it is 0xFFFC6FFF. A point that also fell into a second category would be accepted
  // here and fail the test.
  EXPECT_FALSE(PointTypeAccepted(c.flags, ~c.category & ~(kHorizontalControl | kVerticalControl | kBothControl)))
      << std::hex << "flags 0x" << c.flags << " belongs to no other category";
}

// Some rows share flags, so the order of the checks matters: 0x50 contains 0x40, which alone is a
// stakeout, yet its 0x10 makes it CoGo. Likewise 0x408 is GPS Stop although 0x400 alone is GPS
// Static.
INSTANTIATE_TEST_SUITE_P(
    Table, PointCategories,
    ::testing::Values(TypeCase{0x10, kCoGo}, TypeCase{0x50, kCoGo}, TypeCase{0x20000000, kImageMeasured},
                      TypeCase{0x20, kDesign}, TypeCase{0, kUnknown}, TypeCase{0x8000000, kScan},
                      TypeCase{0x1, kManual}, TypeCase{0x40, kStakeout}, TypeCase{0x4000000, kEvent},
                      TypeCase{0x8000, kAdjusted}, TypeCase{0x4000, kRtkBase}, TypeCase{0x1000, kRtkStatic},
                      TypeCase{0x800, kRtkKinematic}, TypeCase{0x400, kGpsStatic}, TypeCase{0x408, kGpsStop},
                      TypeCase{0xC, kGpsGo}, TypeCase{0x4, kGpsKinematic}, TypeCase{0x200, kTsOccupation},
                      TypeCase{0x80, kTsSideshot}, TypeCase{0x100, kTsBacksight}, TypeCase{0x80000, kDlSideshot},
                      TypeCase{0x800000, kDlTraverse}, TypeCase{0x40000, kTape}));

TEST(ControlPoints, CountForEveryControlCategoryTheirFlagsName) {
  EXPECT_TRUE(PointTypeAccepted(0x30000, kBothControl));
  EXPECT_TRUE(PointTypeAccepted(0x30000, kHorizontalControl));
  EXPECT_TRUE(PointTypeAccepted(0x30000, kVerticalControl));
  EXPECT_TRUE(PointTypeAccepted(0x20000, kHorizontalControl)) << "flag 0x20000 is horizontal control";
  // The two arguments number their bits differently: 0x20000 as a flag is horizontal control,
  // while the category bit 0x20000 is kBothControl.
  EXPECT_FALSE(PointTypeAccepted(0x20000, kBothControl)) << "both takes 0x10000 and 0x20000";
  EXPECT_TRUE(PointTypeAccepted(0x10000, kVerticalControl));
  EXPECT_FALSE(PointTypeAccepted(0x10000, kHorizontalControl));
}

TEST(PointTypes, NoCategoryAndNoSelectedItemRejects) {
  // The mask includes every category bit named above, so the rejection can only come from the
  // flags.
  EXPECT_FALSE(PointTypeAccepted(0x2, 0x7FFFFFFF)) << "flags outside every line";
  EXPECT_FALSE(PointTypeAccepted(0x10, 0)) << "no item selected";
  EXPECT_FALSE(PointTypeAccepted(0x408, kGpsStatic)) << "a GPS Stop point is no GPS Static point";
  EXPECT_FALSE(PointTypeAccepted(0x50, kStakeout)) << "a CoGo stakeout counts as CoGo only";
}

TEST(AnonymousNames, BeginWithHashOrBang) {
  EXPECT_TRUE(IsAnonymousName("#12"));
  EXPECT_TRUE(IsAnonymousName("!x"));
  EXPECT_FALSE(IsAnonymousName(""));
  EXPECT_FALSE(IsAnonymousName("P#1"));
}

}  // namespace
