// Occupations read their epochs as 2216-byte records through time windows
// of the store; the sample pair shows every field the callers read.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::Station0759;
using testing::Station3040;

constexpr int64_t kSessionStart = 1316 * 604800ll + 6 * 86400ll;

template <typename T>
T At(const std::vector<uint8_t>& r, std::size_t offset) {
  T value;
  std::memcpy(&value, r.data() + offset, sizeof value);
  return value;
}

// As callers prepare it: capacity at 24, 0 at 25, their own pointers.
std::vector<uint8_t> PreparedRecord(uint8_t fill = 0xEE) {
  std::vector<uint8_t> r(record::kSize, fill);
  r[record::kSatelliteCount] = 24;
  r[record::kPhaseFrequencies] = 0;
  const uint32_t garbage = 0xDEADBEEF;
  std::memcpy(r.data() + record::kSatelliteArrayField, &garbage, 4);
  std::memcpy(r.data() + record::kSignalArrayField, &garbage, 4);
  return r;
}

const TimeWindow kWholeSession{{kSessionStart, 0}, {kSessionStart + 3600, 0}};

TEST(EpochRecord, WindowsAreHalfOpenOnTheStoresEpochs) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  EXPECT_EQ(CountEpochs(*store, kWholeSession), 120u);
  // [00:15:00, 00:20:00): 00:15:00.001 is inside, 00:20:00.00x is not.
  const TimeWindow quarter{{kSessionStart + 900, 0}, {kSessionStart + 1200, 0}};
  EXPECT_EQ(CountEpochs(*store, quarter), 10u);
  EXPECT_EQ(CountEpochs(*store, {{kSessionStart + 900, 1000000}, {kSessionStart + 900, 1000000}}), 0u);
  EXPECT_EQ(CountEpochs(*store, {{kSessionStart + 900, 1000000}, {kSessionStart + 900, 1000001}}), 1u);
  auto r = PreparedRecord();
  ASSERT_EQ(ReadEpochs(*store, quarter, 0, 1, 24, 7, r.data()), ReadResult::Ok);
  EXPECT_EQ(At<uint32_t>(r, record::kGpsSeconds), kSessionStart + 900);
  EXPECT_EQ(At<uint16_t>(r, record::kMilliseconds), 1);
  EXPECT_EQ(ReadEpochs(*store, quarter, 10, 1, 24, 7, r.data()), ReadResult::OutOfRange);
  EXPECT_EQ(ReadEpochs(*store, quarter, 9, 2, 24, 7, r.data()), ReadResult::OutOfRange);
  EXPECT_EQ(ReadEpochs(*store, quarter, 0, 1, 24, 7, nullptr), ReadResult::NoRecord);
}

TEST(EpochRecord, HeaderSatellitesAndSignalsOfAnEpoch) {
  const auto store = Station3040();
  ASSERT_TRUE(store);
  auto r = PreparedRecord();
  // The last epoch, 00:59:29.996 with 10 satellites.
  ASSERT_EQ(ReadEpochs(*store, kWholeSession, 119, 1, 24, 7, r.data()), ReadResult::Ok);
  EXPECT_EQ(At<uint32_t>(r, record::kGpsSeconds), kSessionStart + 3569);
  EXPECT_EQ(At<uint16_t>(r, record::kMilliseconds), 996);
  EXPECT_EQ(At<uint32_t>(r, record::kNanoseconds), 0u);
  EXPECT_EQ(r[record::kEventFlag], 0);
  EXPECT_EQ(r[record::kSatelliteCount], store->epochs[119].satelliteCount);
  EXPECT_EQ(r[record::kPhaseFrequencies], 2);
  EXPECT_EQ(At<uint16_t>(r, record::kSolutionFlags), 0);  // no clock offset in the file
  EXPECT_EQ(At<uint32_t>(r, record::kSatelliteArrayField), 104u);
  EXPECT_EQ(At<uint32_t>(r, record::kSignalArrayField), 200u);
  EXPECT_EQ(At<double>(r, record::kPositionX), 0.0);

  const auto satellites = store->SatellitesOf(store->epochs[119]);
  for (std::size_t i = 0; i < satellites.size(); ++i) {
    SCOPED_TRACE(i);
    const uint8_t* entry = r.data() + record::kSatellites + 4 * i;
    EXPECT_EQ(entry[record::kSatelliteCode], satellites[i].code);  // the file lists them in PRN order
    EXPECT_EQ(entry[record::kElevation], 99);
    // C/A (C1, L1) then L2 (P2, L2) when both are there.
    const auto values = store->ValuesOf(satellites[i]);
    const uint8_t* ca = r.data() + record::kSignals + 3 * i * record::kSignalSize;
    uint16_t flags;
    std::memcpy(&flags, ca, 2);
    EXPECT_TRUE(flags & record::kSignalCA);
    EXPECT_EQ(At<double>(r, ca - r.data() + record::kPseudorange), values[1].Value());
    EXPECT_EQ(At<double>(r, ca - r.data() + record::kCarrierPhase), values[0].Value());
    EXPECT_EQ(At<float>(r, ca - r.data() + record::kSmoothing), 0.0f);
    if (values[2].present || values[3].present) {
      EXPECT_TRUE(flags & record::kAnotherSignalFollows);
      const uint8_t* l2 = ca + record::kSignalSize;
      std::memcpy(&flags, l2, 2);
      EXPECT_EQ(flags & (record::kSignalL2 | record::kSignalCA), record::kSignalL2);
      EXPECT_EQ(At<double>(r, l2 - r.data() + record::kPseudorange), values[3].Value());
    }
    // No P code on L1 in the file: the third entry stays empty.
    const uint8_t* third = ca + 2 * record::kSignalSize;
    std::memcpy(&flags, third, 2);
    EXPECT_EQ(flags, 0);
  }
  // Past the epoch's satellites everything is zero.
  EXPECT_EQ(r[record::kSatellites + 4 * satellites.size()], 0);
}

TEST(EpochRecord, LossOfLockAndTheFirstEpochFlag) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  auto r = PreparedRecord();
  // 00:15:00.001: G03 "  60416220.8711   25622603.521", nothing on L2.
  ASSERT_EQ(ReadEpochs(*store, kWholeSession, 30, 1, 24, 7, r.data()), ReadResult::Ok);
  uint16_t flags;
  std::memcpy(&flags, r.data() + record::kSignals, 2);
  EXPECT_EQ(flags, record::kSignalCA | record::kPseudorangePresent | record::kCarrierPhasePresent);
  EXPECT_EQ(r[record::kSignals + record::kLossOfLock], 1);
  EXPECT_EQ(At<double>(r, record::kSignals + record::kCarrierPhase), 60416220.871);
  // Job preparation's first-epoch flag: the first satellite of the first
  // epoch has carrier phase.
  ASSERT_EQ(ReadEpochs(*store, kWholeSession, 0, 1, 24, 7, r.data()), ReadResult::Ok);
  std::memcpy(&flags, r.data() + record::kSignals, 2);
  EXPECT_TRUE(flags & record::kCarrierPhasePresent);
  EXPECT_TRUE(flags & record::kAnotherSignalFollows);
}

TEST(EpochRecord, CapacityCutsTheSatellitesAndAbove24IsRefused) {
  const auto store = Station3040();
  ASSERT_TRUE(store);
  auto r = PreparedRecord();
  EXPECT_EQ(ReadEpochs(*store, kWholeSession, 0, 1, 25, 7, r.data()), ReadResult::CapacityAboveLimit);
  EXPECT_EQ(r, PreparedRecord());
  ASSERT_EQ(ReadEpochs(*store, kWholeSession, 0, 1, 4, 7, r.data()), ReadResult::Ok);
  EXPECT_EQ(r[record::kSatelliteCount], 4);
  EXPECT_NE(r[record::kSatellites + 12], 0);
  EXPECT_EQ(r[record::kSatellites + 16], 0);
  EXPECT_EQ(r[record::kSignals + 12 * record::kSignalSize], 0);
  // The epoch's phase frequencies count every satellite, kept or not.
  EXPECT_EQ(r[record::kPhaseFrequencies], 2);
}

TEST(EpochRecord, ContentMaskChoosesWhatIsWritten) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  struct Case {
    uint32_t capacity, mask;
    bool satellites, signals;
  };
  for (const Case c : {Case{0, 0, false, false}, Case{24, 1, false, false}, Case{24, 2, true, false},
                       Case{24, 4, false, true}, Case{24, 7, true, true}}) {
    SCOPED_TRACE(c.mask);
    auto r = PreparedRecord();
    ASSERT_EQ(ReadEpochs(*store, kWholeSession, 5, 1, c.capacity, c.mask, r.data()), ReadResult::Ok);
    EXPECT_EQ(At<uint32_t>(r, record::kGpsSeconds), kSessionStart + 150);  // the header, always
    EXPECT_EQ(r[record::kSatelliteCount], c.capacity == 0 ? 0 : 8);
    EXPECT_EQ(r[record::kSatellites] == 0xEE, !c.satellites);
    EXPECT_EQ(r[record::kSignals + 1] == 0xEE, !c.signals);
  }
}

TEST(EpochRecord, SeveralRecordsInOneRead) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  std::vector<uint8_t> records(3 * record::kSize);
  ASSERT_EQ(ReadEpochs(*store, kWholeSession, 117, 3, 24, 7, records.data()), ReadResult::Ok);
  uint16_t ms;
  std::memcpy(&ms, records.data() + 2 * record::kSize + record::kMilliseconds, 2);
  EXPECT_EQ(ms, 5);
}

TEST(EpochRecord, SatelliteMasksOverAWindow) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  uint64_t expected = 0;
  for (const auto& s : store->satellites) expected |= uint64_t{1} << (s.code - 1);
  EXPECT_EQ(SatelliteMask(*store, kWholeSession, 0), expected);
  // The first epoch alone: G3 G7 G8 G11 G19 G20 G24 G28.
  const TimeWindow first{{kSessionStart, 0}, {kSessionStart + 1, 0}};
  uint64_t firstEpoch = 0;
  for (int prn : {3, 7, 8, 11, 19, 20, 24, 28}) firstEpoch |= uint64_t{1} << (prn - 1);
  EXPECT_EQ(SatelliteMask(*store, first, 0), firstEpoch);
  EXPECT_EQ(SatelliteMask(*store, kWholeSession, 128), 0u);
  EXPECT_FALSE(SatelliteMask(*store, kWholeSession, 64));
}

}  // namespace
}  // namespace kv::gnssraw
