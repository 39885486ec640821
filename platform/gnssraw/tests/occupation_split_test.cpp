// Splitting an imported occupation at an epoch: both parts' spans and
// epochs, the copied properties, the re-indexed satellite flags, one undo
// step, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/framework/execution_context.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/gnssraw/satellite_epoch_flags.h"
#include "platform/gnssraw/split.h"
#include "platform/gnssraw/tests/gnss_test_support.h"
#include "platform/host/objects/host_rinex_import.h"
#include "platform/host/objects/tests/host_test_support.h"

namespace {

namespace gr = kv::gnssraw;
namespace rec = kv::gnssraw::record;

constexpr int32_t kFlags = 101;

uint32_t EpochCount(IPropertyObject* occupation) {
  ComPtr<IRawEpochSource> raw;
  occupation->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut());
  uint32_t count = 0;
  if (raw) raw->GetEpochCount(&count);
  return count;
}

// Seconds and milliseconds of an epoch.
std::pair<uint32_t, uint16_t> EpochTime(IPropertyObject* occupation, uint32_t index) {
  ComPtr<IRawEpochSource> raw;
  occupation->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut());
  std::array<uint8_t, rec::kSize> record{};
  if (raw) raw->ReadEpochs(index, 1, 24, 0, 7, record.data());
  uint32_t seconds = 0;
  uint16_t ms = 0;
  std::memcpy(&seconds, record.data() + rec::kGpsSeconds, 4);
  std::memcpy(&ms, record.data() + rec::kMilliseconds, 2);
  return {seconds, ms};
}

TSplitPoint PointAt(IPropertyObject* occupation, int32_t index) {
  const auto [seconds, ms] = EpochTime(occupation, static_cast<uint32_t>(index));
  return {TGPSTimeNS(seconds + ms / 1000.0), index};
}

uint8_t FlagAt(IPropertyObject* o, size_t index) {
  TStoredBinValue v;
  if (o->get_Value(kFlags, &v, static_cast<int32_t>(index)) != S_OK || v.GetByteSize() != 1) return 0;
  return *static_cast<const uint8_t*>(v.GetData());
}

struct OccupationSplit : HostModelTest {
  void SetUp() override {
    job = New(CLSID_HostJob);
    gr::RinexSource source;
    std::string error;
    const auto path = gr::testing::SamplePath("07590920.05o");
    ASSERT_TRUE(ReadRinexFiles(path, NavigationFilesBeside(path), &source, &error)) << error;
    POExecutionContext context;
    ASSERT_EQ(context.Init("Import", env.Get(), true), S_OK);
    RinexImportResult result;
    ASSERT_EQ(ImportRinexSource(job.Get(), env.Get(), source, &context, &result), S_OK) << result.refusal;
    context.Release(true, false);
    ASSERT_EQ(result.occupations.size(), 1u);
    occupation = result.occupations.front();
    fixture.Adopt(result.source_record.Get());
    fixture.Adopt(occupation.Get());
    ASSERT_EQ(EpochCount(occupation.Get()), 120u);
  }
  ComPtr<IPropertyObject> job;
  ComPtr<IPropertyObject> occupation;
};

TEST_F(OccupationSplit, GivesTwoHalvesThatShareTheEpochsAndFlagsAndUndoAsOneStep) {
  // Satellite G03 disabled in epochs 10 and 70 of 120.
  TComPropertyObject original(occupation.Get());
  POExecutionContext disable;
  ASSERT_EQ(disable.Init("Disable", env.Get(), true), S_OK);
  ASSERT_EQ(original.set_value_dims(kFlags, gr::SatelliteEpochIndex(70, 0x03, 120) + 1, true, &disable), S_OK);
  for (size_t epoch : {10u, 70u}) {
    const size_t index = gr::SatelliteEpochIndex(epoch, 0x03, 120);
    ASSERT_EQ(original.set_value(kFlags, Of(kBinUnsigned, uint8_t{1}), static_cast<int32_t>(index), true, &disable),
              S_OK);
  }
  disable.Release(true, false);
  const auto first_time = EpochTime(occupation.Get(), 60);
  const YString name = TextAt(occupation.Get(), 1);

  std::vector<TComPropertyObject> made;
  ASSERT_EQ(Split({PointAt(occupation.Get(), 60)}, original, env.Get(), &made), S_OK);
  ASSERT_EQ(made.size(), 1u);
  fixture.Adopt(made[0].get());
  IPropertyObject* second = made[0].get();
  EXPECT_EQ(EpochCount(occupation.Get()), 60u);
  EXPECT_EQ(EpochCount(second), 60u);
  EXPECT_EQ(EpochTime(second, 0), first_time);
  EXPECT_EQ(TextAt(second, 1), name + " 2");
  EXPECT_EQ(ObjectAt(second, 2).Get(), ObjectAt(occupation.Get(), 2).Get()) << "the point is copied";
  EXPECT_EQ(ObjectAt(second, 50).Get(), job.Get()) << "the new occupation joins the job";
  EXPECT_EQ(FlagAt(occupation.Get(), gr::SatelliteEpochIndex(10, 0x03, 60)), 1);
  EXPECT_EQ(FlagAt(second, gr::SatelliteEpochIndex(10, 0x03, 60)), 1) << "epoch 70 is epoch 10 of the second half";
  EXPECT_EQ(FlagAt(second, gr::SatelliteEpochIndex(50, 0x03, 60)), 0);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);  // the split, one step
  EXPECT_EQ(EpochCount(occupation.Get()), 120u);
  EXPECT_EQ(FlagAt(occupation.Get(), gr::SatelliteEpochIndex(70, 0x03, 120)), 1);
}

TEST_F(OccupationSplit, RefusesPointsThatAreNotItsEpochsAndChangesNothing) {
  TComPropertyObject original(occupation.Get());
  TSplitPoint off = PointAt(occupation.Get(), 60);
  off.time = TGPSTimeNS(off.time.Seconds() + 1, off.time.Nanoseconds());
  const std::vector<std::vector<TSplitPoint>> refused = {
      {},
      {PointAt(occupation.Get(), 0)},                                // the first epoch
      {TSplitPoint{PointAt(occupation.Get(), 119).time, 120}},       // past the last
      {off},                                                         // a time that is not epoch 60's
      {PointAt(occupation.Get(), 80), PointAt(occupation.Get(), 40)},  // not rising
  };
  for (const auto& points : refused) {
    EXPECT_EQ(Split(points, original, env.Get()), E_INVALIDARG) << points.size();
    EXPECT_EQ(EpochCount(occupation.Get()), 120u);
  }
  EXPECT_EQ(Split({PointAt(occupation.Get(), 60)}, TComPropertyObject(), env.Get()), E_POINTER);
  ComPtr<IPropertyObject> bare = New(CLSID_HostGpsOccupation);
  EXPECT_EQ(Split({PointAt(occupation.Get(), 60)}, TComPropertyObject(bare.Get()), env.Get()), E_NOINTERFACE);
}

}  // namespace
