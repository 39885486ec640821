// What the epoch lists show of a record, and how rows compare.
#include "epochgrid/epoch_cells.h"

#include <cmath>

#include "epochgrid/epoch_columns.h"
#include "epochgrid/tests/epochgrid_test_support.h"

namespace epochgrid {
namespace {

using testing::MakeRecord;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
struct EpochCellsTest : testing::EpochGridTest {};

TEST_F(EpochCellsTest, SatelliteNamesFollowTheSystemBits) {
  // The low six bits are the number and the top two the system: 0x54 is 0x40 + 20, WAAS 20, and
  // 0x83 is 0x80 + 3, GLONASS 3. With both top bits set, as in 0xC5, the name falls back to GPS.
  const struct {
    uint8_t code;
    const char* name;
    int32_t image;
  } cases[] = {{0x05, "GPS 5", 0}, {0x54, "WAAS 20", 0}, {0x83, "GLONASS 3", 1}, {0xC5, "GPS 5", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(SatelliteName(c.code), c.name);
    EXPECT_EQ(SatelliteImage(c.code), c.image) << c.name;
  }
}

TEST_F(EpochCellsTest, SolutionTypesNameTheSourceAndTheDifferentialKind) {
  // Bit 0x0001 says there is a solution, so 0x0200 alone shows none. 0x0200 and 0x0400 name the
  // source, and the bits under 0x01C0 the kind: 0x02C1 is 0x0200 + 0x00C0 + 1, hardware with a
  // float solution. The kind 0x01C0 has no text, so 0x03C1 shows the source alone.
  const struct {
    uint16_t flags;
    const char* text;
  } cases[] = {
      {0x0000, "No solution"},
      {0x0200, "No solution"},
      {0x0201, "Hardware"},
      {0x0281, "Hardware, Code differential"},
      {0x0241, "Hardware, Standalone"},
      {0x02C1, "Hardware, Phase differential float"},
      {0x0301, "Hardware, Phase differential fixed"},
      {0x03C1, "Hardware"},
      {0x0401, "Software"},
      {0x0001, "Not filtered"},
  };
  for (const auto& c : cases) EXPECT_EQ(SolutionTypeText(c.flags), c.text) << std::hex << c.flags;
}

TEST_F(EpochCellsTest, EpochCellsAreEmptyWithoutTheirPresenceFlag) {
  auto r = MakeRecord(0, 4, {{3, 99, {}}, {5, 99, {}}});
  // Zero seconds is the start of 1980-01-06, and the 4 is milliseconds.
  EXPECT_EQ(EpochCellText(*r, kColTime), "1980-01-06 00:00:00.004");
  EXPECT_EQ(EpochCellText(*r, kColX), "");
  EXPECT_EQ(EpochCellText(*r, kColClockOffset), "");
  EXPECT_EQ(EpochCellText(*r, kColSatellites), "2");
  EXPECT_EQ(EpochCellText(*r, kColSolutionType), "No solution");
  // The flags announce the values put in below; without them the cells would stay empty, as
  // checked above.
  r->Put<uint16_t>(rec::kSolutionFlags, kSolPosition | kSolClockOffset | kSolPdop);
  r->Put<double>(rec::kPositionX, 1234.5);
  r->Put<double>(rec::kClockOffset, 0.000123456);
  r->Put<float>(kOffPdop, 2.5f);
  EXPECT_EQ(EpochCellText(*r, kColX), "1234.5000");
  // Seven decimals are shown, so 0.000123456 rounds to 0.0001235.
  EXPECT_EQ(EpochCellText(*r, kColClockOffset), "0.0001235");
  EXPECT_EQ(EpochCellText(*r, kColPdop), "2.5000");
  EXPECT_EQ(EpochCellText(*r, 1310), "") << "no such column";
}

TEST_F(EpochCellsTest, ARecordClaiming255SatellitesShowsAndReadsTwentyFour) {
  auto r = MakeRecord(0, 0, {});
  // Overwrites the count byte directly, as a damaged record would have it; both the cell text and
  // SatelliteCount must stop at 24.
  r->bytes[rec::kSatelliteCount] = 255;
  EXPECT_EQ(EpochCellText(*r, kColSatellites), "24");
  EXPECT_EQ(r->SatelliteCount(), 24u);
}

TEST_F(EpochCellsTest, OnlyTheFirstSignalShowsTheElevationAndNinetyNineShowsNothing) {
  auto r = MakeRecord(0, 0,
                      {{0x03, 42, {{rec::kSignalCA | rec::kPseudorangePresent, 2.0e7}, {0}, {rec::kSignalL2}}},
                       {0x07, 99, {{rec::kSignalCA}}}});
  EXPECT_EQ(ContentsCellText(*r, 0, 0, true, kColElevation), "42");
  EXPECT_EQ(ContentsCellText(*r, 0, 1, false, kColElevation), "");
  EXPECT_EQ(ContentsCellText(*r, 1, 0, true, kColElevation), "");
  EXPECT_EQ(ContentsCellText(*r, 0, 0, true, kColSlotType), "CA");
  // The second signal has neither the CA nor the L2 flag, which makes it L1P.
  EXPECT_EQ(ContentsCellText(*r, 0, 1, false, kColSlotType), "L1P");
  EXPECT_EQ(ContentsCellText(*r, 0, 2, false, kColSlotType), "L2P");
  EXPECT_EQ(ContentsCellText(*r, 0, 0, true, kColPseudorange), "20000000.0000");
  // Only the pseudorange has its presence flag set, so the other measurements of the same signal
  // stay empty.
  EXPECT_EQ(ContentsCellText(*r, 0, 0, true, kColCarrierPhase), "");
  EXPECT_EQ(ContentsCellText(*r, 0, 0, true, kColSignalToNoise), "");
}

TEST_F(EpochCellsTest, RowsCompareByTheKeyOfTheColumnIdWithPresentValuesLast) {
  auto early = MakeRecord(100, 5, {{1, 99, {}}, {2, 99, {}}});
  auto late = MakeRecord(100, 6, {{1, 99, {}}});
  EXPECT_EQ(CompareEpochRows(*early, *late, kColTime), -1) << "milliseconds count";
  EXPECT_EQ(CompareEpochRows(*early, *late, kColSatellites), 1);
  // An unknown column id compares as equal, so sorting by it ranks no row above another.
  EXPECT_EQ(CompareEpochRows(*early, *late, 1310), 0);
  late->Put<uint16_t>(rec::kSolutionFlags, kSolPosition);
  late->Put<double>(rec::kPositionX, -1e9);
  // Presence is compared before the value: were the missing X read as 0, it would sort after -1e9.
  EXPECT_EQ(CompareEpochRows(*early, *late, kColX), -1) << "a row without the value sorts first";
  early->Put<uint16_t>(rec::kSolutionFlags, kSolPosition);
  early->Put<double>(rec::kPositionX, std::nan(""));
  // NaN needs a fixed place, because each ordinary comparison with it is false and would leave the
  // sort without a consistent order.
  EXPECT_EQ(CompareEpochRows(*early, *late, kColX), -1) << "NaN sorts before numbers";
  // Solution type: by source bits, then by kind within one source.
  early->Put<uint16_t>(rec::kSolutionFlags, 0x0201 | 0x0100);
  late->Put<uint16_t>(rec::kSolutionFlags, 0x0201 | 0x0040);
  // The source is the same, so the kind decides: 0x0100 is above 0x0040.
  EXPECT_EQ(CompareEpochRows(*early, *late, kColSolutionType), 1);
  late->Put<uint16_t>(rec::kSolutionFlags, 0x0401);
  // The source outranks the kind: 0x0400 is above 0x0200, although only the early row has a kind.
  EXPECT_EQ(CompareEpochRows(*early, *late, kColSolutionType), -1);
}

TEST_F(EpochCellsTest, SlotTypesSortCaThenL1PThenL2P) {
  auto r = MakeRecord(0, 0, {{1, 99, {{rec::kSignalCA}, {0}, {rec::kSignalL2}}}});
  // The three rows share one record and satellite and differ in the signal slot, so the slot type
  // has to decide.
  TEpochContentsItem ca{0, 0, 0, r.get(), 0, 1}, l1p{0, 0, 1, r.get(), 0, 0}, l2p{0, 0, 2, r.get(), 0, 0};
  EXPECT_EQ(CompareContentsRows(ca, l1p, kColSlotType), -1);
  EXPECT_EQ(CompareContentsRows(l2p, l1p, kColSlotType), 1);
  EXPECT_EQ(CompareContentsRows(l2p, l2p, kColSlotType), 0);
}

}  // namespace
}  // namespace epochgrid
