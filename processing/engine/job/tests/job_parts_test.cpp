// The small pieces job preparation stands on: log texts, engine modes, the
// first-epoch scan, the options' defaults and the occupation order.
#include <gtest/gtest.h>

#include "processing/engine/job/engine_modes.h"
#include "processing/engine/job/log_text.h"
#include "processing/engine/job/object_order.h"
#include "processing/engine/job/proc_job.h"
#include "processing/engine/job/processing_option_ids.h"
#include "processing/engine/job/raw_epoch_probe.h"

namespace {

TEST(JobLogText, PlaceholdersTakeTheArgumentsInOrderAndNothingElseIsAFormat) {
  EXPECT_EQ(FillPlaceholders("Add Static vector %s->%s to processing", {"A", "B"}),
            "Add Static vector A->B to processing");
  EXPECT_EQ(FillPlaceholders("%d %s %n %s", {"x"}), "%d x %n %s") << "a missing argument leaves the rest";
  EXPECT_EQ(FillPlaceholders("in %s", {"50%s"}), "in 50%s") << "an argument is not read again";
}

TEST(EngineModes, ListPositionsTurnIntoModesAndRtkModesAreAboveTen) {
  const int32_t expected[] = {0, 1, 2, 5, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0};
  for (uint8_t position = 0; position < std::size(expected); ++position)
    EXPECT_EQ(EngineModeFromPosition(position), expected[position]) << int(position);
  EXPECT_EQ(EngineModeFromPosition(255), 0);
  EXPECT_FALSE(IsRtkMode(10));
  EXPECT_TRUE(IsRtkMode(11));
  TJobOptions options;
  options.static_engine = 11;
  options.stop_go_engine = 3;
  options.kinematic_engine = 8;
  const TEngineModes modes = EngineModesOf(options);
  EXPECT_EQ(modes.static_mode, 11) << "the static setting is the mode itself";
  EXPECT_EQ(modes.stop_go_mode, 5);
  EXPECT_EQ(modes.kinematic_mode, 11);
}

TRawEpochRecord Epoch(std::initializer_list<uint16_t> signal_flags, uint8_t satellites = 1) {
  TRawEpochRecord record{};
  record[24] = satellites;
  size_t entry = 0;
  for (uint16_t flags : signal_flags) {
    record[200 + 28 * entry] = static_cast<uint8_t>(flags);
    record[201 + 28 * entry] = static_cast<uint8_t>(flags >> 8);
    ++entry;
  }
  return record;
}

TEST(FirstEpochScan, PhaseCountsWhileTheSignalsOfTheFirstSatelliteFollowEachOther) {
  struct Case {
    const char* what;
    TRawEpochRecord record;
    uint8_t flag;
  };
  std::vector<Case> cases = {
      {"phase on the first signal", Epoch({0x0200}), 1},
      {"phase on the second signal", Epoch({0x0190, 0x0300}), 1},
      {"code only", Epoch({0x0110, 0x0100}), 0},
      {"phase after the chain ends", Epoch({0x0110, 0x0200}), 0},
      {"no satellite", Epoch({0x0200}, 0), 0},
  };
  std::vector<uint16_t> long_chain(24, 0x0080);
  long_chain.push_back(0x0200);
  TRawEpochRecord beyond{};
  beyond[24] = 9;
  for (size_t i = 0; i < long_chain.size(); ++i) {
    beyond[200 + 28 * i] = static_cast<uint8_t>(long_chain[i]);
    beyond[201 + 28 * i] = static_cast<uint8_t>(long_chain[i] >> 8);
  }
  cases.push_back({"phase past the 24 scanned entries", beyond, 0});
  for (const Case& c : cases) EXPECT_EQ(FirstEpochCarriesPhase(c.record), c.flag) << c.what;
}

TEST(FirstEpochScan, AnOccupationWithoutRawDataHasNoEpochs) {
  const TRawEpochFacts facts = ProbeRawEpochs(nullptr);
  EXPECT_EQ(facts.epoch_count, 0);
  EXPECT_EQ(facts.first_epoch_flag, 0);
}

TEST(JobOptionsRead, WithoutAnOptionsObjectEveryValueIsTheNewObjectsDefault) {
  const TJobOptions o = ReadJobOptions(nullptr);
  EXPECT_EQ(o.elevation_mask, 15);
  EXPECT_EQ(o.sat_system, 0);
  EXPECT_EQ(o.static_engine, 0);
  EXPECT_EQ(o.tropo_model, 0);
  EXPECT_EQ(o.use_meteo_model, 0);
  EXPECT_EQ(o.tropo_height, 0.0);
  EXPECT_EQ(o.tropo_dry_temp, 20.0);
  EXPECT_EQ(o.tropo_pressure, 1013.2);
  EXPECT_EQ(o.tropo_humidity, 50.0);
  EXPECT_EQ(o.use_estimate_zenith_path_delay, 0);
  EXPECT_EQ(o.ezpd_min_length, 50.0);
  EXPECT_EQ(o.ezpd_duration, 2.0);
  EXPECT_EQ(o.ezpd_duration_of_constant, 0.5);
}

TEST(OccupationOrder, NameThenTimeThenDurationAndPointsByNameOnly) {
  TOccupationOrder order;
  TOrderedObject a{{}, "A", TGPSTimeNS(10, 0), TGPSTimeNS(5, 0)};
  TOrderedObject a_later{{}, "A", TGPSTimeNS(20, 0), TGPSTimeNS(1, 0)};
  TOrderedObject a_longer{{}, "A", TGPSTimeNS(10, 0), TGPSTimeNS(6, 0)};
  TOrderedObject b{{}, "B", TGPSTimeNS(1, 0), TGPSTimeNS(1, 0)};
  TOrderedObject lower{{}, "a", TGPSTimeNS(1, 0), TGPSTimeNS(1, 0)};
  EXPECT_TRUE(order(a, a_later));
  EXPECT_TRUE(order(a, a_longer));
  EXPECT_TRUE(order(a_later, b));
  EXPECT_TRUE(order(b, lower)) << "names compare as bytes";
  EXPECT_FALSE(order(a, a));
  EXPECT_FALSE(TPointOrder()(a, a_later));
}

TEST(ResultNumbers, OnlyNumbersFromOneToTheListsLengthNameAnEntry) {
  TProcVector a, b;
  const std::vector<TProcVector*> list = {&a, &b};
  EXPECT_EQ(ListEntry(list, 1), &a);
  EXPECT_EQ(ListEntry(list, 2), &b);
  for (int32_t unknown : {0, -1, 3, INT32_MIN, INT32_MAX}) EXPECT_EQ(ListEntry(list, unknown), nullptr) << unknown;
  EXPECT_EQ(ListEntry(std::vector<TProcFan*>{}, 1), nullptr);
}

}  // namespace
