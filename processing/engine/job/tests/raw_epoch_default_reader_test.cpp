// Job preparation reads an imported occupation's raw data through the
// host's raw-epoch source by default: its epoch count and whether its first
// epoch starts with carrier phase.
#include "platform/framework/execution_context.h"
#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/host/objects/host_rinex_import.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "processing/engine/job/raw_epoch_probe.h"

namespace {

struct RawEpochDefaultReaderTest : HostModelTest {};

TEST_F(RawEpochDefaultReaderTest, AnImportedOccupationGivesItsEpochCountAndFirstEpochFlag) {
  SetRawEpochReader(nullptr);
  auto job = New(CLSID_HostJob);
  const std::filesystem::path path = std::filesystem::path(KV_SAMPLES_DIR) / "gnss" / "30400920.05o";
  kv::gnssraw::RinexSource source;
  std::string error;
  ASSERT_TRUE(ReadRinexFiles(path, {}, &source, &error)) << error;
  POExecutionContext context;
  ASSERT_EQ(context.Init("Import", env.Get(), true), S_OK);
  RinexImportResult result;
  ASSERT_EQ(ImportRinexSource(job.Get(), env.Get(), source, &context, &result), S_OK);
  context.Release(true, false);
  fixture.Adopt(result.source_record.Get());
  for (const auto& o : result.occupations) {
    fixture.Adopt(o.Get());
    if (auto point = ObjectAt(o.Get(), 2)) fixture.Adopt(point.Get());
    if (auto antenna = ObjectAt(o.Get(), 3)) fixture.Adopt(antenna.Get());
  }
  ASSERT_EQ(result.occupations.size(), 1u);

  const TRawEpochFacts facts = ProbeRawEpochs(result.occupations[0].Get());
  EXPECT_EQ(facts.epoch_count, 120);
  EXPECT_EQ(facts.first_epoch_flag, 1) << "the first satellite of the first epoch has L1 phase";

  auto bare = New(CLSID_HostGpsOccupation);
  const TRawEpochFacts none = ProbeRawEpochs(bare.Get());
  EXPECT_EQ(none.epoch_count, 0);
  EXPECT_EQ(none.first_epoch_flag, 0);
}

}  // namespace
