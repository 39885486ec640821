#include <gtest/gtest.h>

#include <cmath>

#include "platform/proccore/tests/real_tool.h"
#include "platform/proccore/tests/sample_epochs.h"
#include "platform/proccore/tests/task_fixtures.h"
#include "platform/proccore/unit_results.h"

namespace kvproccore {
namespace {

using testing::kSampleDayNs;
using testing::RunRealTool;
using testing::SampleFile;
using testing::TempFolder;

constexpr GpsMs kDayMs = 9218LL * 86400000;
constexpr int32_t kSampleDay = 9218;

template <typename T>
std::array<T, 3> Triple(const T (&values)[3]) {
  return {values[0], values[1], values[2]};
}

template <typename Record>
std::vector<Record> OfKind(const std::vector<ResultRecord>& records) {
  std::vector<Record> found;
  for (const auto& record : records) {
    if (auto* r = std::get_if<Record>(&record)) found.push_back(*r);
  }
  return found;
}

// The whole sample session, 0759 base and 3040 rover, run by the real tool.
struct SampleRun {
  SolutionFile solutions;
  ResidualFile residuals;
};

SampleRun RunSample(UnitKind kind) {
  WorkUnit unit;
  unit.kind = kind;
  unit.number = 1;
  unit.rover_file = SampleFile(kind == UnitKind::kOccupation ? "07590920.05o" : "30400920.05o");
  if (kind != UnitKind::kOccupation) unit.base_file = SampleFile("07590920.05o");
  unit.start = kDayMs;
  unit.end = kDayMs + 3570005;
  TaskJob job;
  job.process_mode = "Auto";
  UnitData data{true, true, {SampleFile("30400920.05n"), SampleFile("07590920.05n")}};
  TempFolder folder;
  const auto output = RunRealTool(folder.path(), unit.Name(), PlanToolRun(job, unit, data));
  EXPECT_EQ(output.status, 0) << output.err;
  return {ReadSolutionFile(output.pos),
          ReadResidualFile(testing::ReadWholeFile(folder.path() / (unit.Name() + ".pos.stat")))};
}

WorkUnit Unit(UnitKind kind, int number = 1) {
  WorkUnit unit;
  unit.kind = kind;
  unit.number = number;
  return unit;
}

TEST(SampleOutput, StaticVectorIsFixedWithItsResidualsAtTheRoversEpochs) {
  const SampleRun run = RunSample(UnitKind::kVector);
  EXPECT_EQ(run.solutions.malformed_lines, 0u);
  EXPECT_EQ(run.residuals.malformed_lines, 0u);
  EXPECT_EQ(run.solutions.solutions.size(), 115u);  // none of the last five epochs
  RunOutcome outcome;
  outcome.rover_epochs = testing::Sample3040Epochs();
  const auto records = VectorResults(Unit(UnitKind::kVector), run.solutions, run.residuals, outcome);
  ASSERT_FALSE(records.empty());
  ASSERT_TRUE(std::holds_alternative<TRXDVector>(records.back()));
  const auto vector = std::get<TRXDVector>(records.back());
  EXPECT_EQ(vector.status, kSolved | kVectorFixed);
  EXPECT_NEAR(vector.delta[0], -2022.770, 0.005);
  EXPECT_NEAR(vector.delta[1], 468.628, 0.005);
  EXPECT_NEAR(vector.delta[2], -2610.290, 0.005);
  EXPECT_EQ(Triple(vector.base), *run.solutions.reference);
  EXPECT_EQ(vector.quality, 100.0f);
  for (float sigma : vector.sigma) EXPECT_GT(sigma, 0.0f);
  for (float rho : {vector.rho[0], vector.rho[1], vector.rho[2]}) EXPECT_LE(std::fabs(rho), 1.0f);
  // The tool's last line: sdxy -0.0013 over 0.0013 and 0.0017.
  EXPECT_NEAR(vector.rho[0], -0.0013 * 0.0013 / (0.0013 * 0.0017), 1e-4);

  const auto residuals = OfKind<TRXDResidual>(records);
  ASSERT_EQ(residuals.size(), 115u);
  EXPECT_EQ(records.size(), 116u);  // residuals first, the vector last
  for (const auto& residual : residuals) {
    EXPECT_EQ(residual.vector, 1);
    EXPECT_EQ(residual.days, kSampleDay);
    bool second_kind = false;
    for (const auto& entry : residual.entries) {
      EXPECT_FALSE(second_kind && !(entry.flags & kSecondKind)) << "L1 entries come first";
      second_kind = entry.flags & kSecondKind;
      EXPECT_GE(entry.satellite, 1);
      EXPECT_LE(entry.satellite, 32);
    }
  }
  // The last solved epoch is printed as 00:57:00.000; the rover's own is .996.
  EXPECT_EQ(residuals.back().milliseconds_of_day, (56 * 60 + 59) * 1000 + 996);
}

TEST(SampleOutput, KinematicRaysArePlacedAtTheRoversOwnEpochs) {
  const SampleRun run = RunSample(UnitKind::kFan);
  RunOutcome outcome;
  outcome.rover_epochs = testing::Sample3040Epochs();
  const auto records = FanResults(Unit(UnitKind::kFan), run.solutions, outcome);
  ASSERT_FALSE(records.empty());
  const auto fan = std::get<TRXDFan>(records.front());
  EXPECT_EQ(fan.status, kSolved);
  const auto rays = OfKind<TRXDRay>(records);
  ASSERT_EQ(rays.size(), run.solutions.solutions.size());
  std::vector<int32_t> times;
  for (const auto& ray : rays) {
    EXPECT_EQ(ray.days, kSampleDay);
    times.push_back(ray.milliseconds_of_day);
    if (ray.status & kSolved) {
      EXPECT_NEAR(ray.delta[0], -2022.770, 0.1);
      EXPECT_NEAR(ray.delta[2], -2610.290, 0.1);
    }
  }
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_NE(std::find(times.begin(), times.end(), (55 * 60 + 59) * 1000 + 996), times.end());
  EXPECT_EQ(std::find(times.begin(), times.end(), (56 * 60) * 1000), times.end());
}

TEST(SampleOutput, RawFilterAveragesTheSingleSolutionsNearTheHeaderPosition) {
  const SampleRun run = RunSample(UnitKind::kOccupation);
  WorkUnit unit = Unit(UnitKind::kOccupation, 3);
  unit.start = kDayMs;
  unit.end = kDayMs + 3600000 - 1;
  const auto records = OccupationResults(unit, run.solutions, {});
  ASSERT_EQ(records.size(), 1u);
  const auto occupation = std::get<TRXDOccupation>(records[0]);
  EXPECT_EQ(occupation.number, 3);
  EXPECT_EQ(occupation.solved_epochs, run.solutions.solutions.size());
  EXPECT_GT(occupation.solved_epochs, 100u);
  const std::array<double, 3> header = {-3976219.5082, 3382372.5671, 3652512.9849};
  const double distance = std::hypot(occupation.position[0] - header[0], occupation.position[1] - header[1],
                                     occupation.position[2] - header[2]);
  EXPECT_LT(distance, 1.0);
  for (float sigma : occupation.sigma) EXPECT_GT(sigma, 0.0f);
  for (float rho : {occupation.rho[0], occupation.rho[1], occupation.rho[2]}) EXPECT_LE(std::fabs(rho), 1.0f);
}

// Solution lines as the tool writes them, CR LF ended.
std::string Line(double tow, double x, double y, double z, int q, std::array<double, 6> sd = {0.003, 0.004, 0.005,
                                                                                                -0.002, 0.001, 0})
{
  char text[256];
  std::snprintf(text, sizeof text, "1316 %.3f %14.4f %14.4f %14.4f %3d %3d %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %6.2f %6.1f\r\n",
                tow, x, y, z, q, 7, sd[0], sd[1], sd[2], sd[3], sd[4], sd[5], 0.0, 3.0);
  return text;
}

const std::string kHeader = "% program   : RTKLIB ver.2.4.3\r\n% ref pos   : 100.0000 200.0000 300.0000\r\n%\r\n";

TEST(SolutionFileReading, PassesOverMalformedLinesAndCountsThem) {
  const std::string text = kHeader + Line(518400, 101, 202, 303, 1) + "garbage\r\n" +
                           "1316 518430.000 1 2 nan 1 7 0 0 0 0 0 0 0 0\r\n" + "1316 518460.000 1 2 3\r\n" +
                           "99999999 1.0 1 2 3 1 7 0 0 0 0 0 0 0 0\r\n" + std::string(5000, '1') + "\r\n" +
                           "15360 1.0 1 2 3 1 7 0 0 0 0 0 0 0 0\r\n" +
                           "1316 604800.000 1 2 3 1 7 0 0 0 0 0 0 0 0\r\n" +
                           "\r\n" + Line(518490, 101, 202, 304, 2);
  const SolutionFile file = ReadSolutionFile(text);
  EXPECT_EQ(file.malformed_lines, 7u);
  ASSERT_EQ(file.solutions.size(), 2u);
  EXPECT_EQ(file.solutions[1].quality, 2);
  EXPECT_EQ(file.solutions[1].time, 1316LL * 604800 * 1000000000 + 518490LL * 1000000000);
  ASSERT_TRUE(file.reference);
  EXPECT_EQ((*file.reference)[2], 300.0);
}

TEST(SolutionFileReading, TakesValuesBeyondAnyEarthlySolutionForABrokenLine) {
  // They would not fit the result file's single-precision fields.
  const SolutionFile file = ReadSolutionFile(
      "% ref pos   : 1e300 2 3\r\n" + Line(518400, 1, 2, 3, 1, {1e40, 1, 1, 0, 0, 0}) + Line(518430, 2e9, 2, 3, 1) +
      Line(518460, 1, 2, 3, 1));
  EXPECT_FALSE(file.reference);
  EXPECT_EQ(file.malformed_lines, 2u);
  EXPECT_EQ(file.solutions.size(), 1u);
}

TEST(VectorRecords, CorrelationsStayWithinOne) {
  // Rounded columns: sdxy 0.0021 over sdx and sdy 0.002 gives 1.1025.
  const SolutionFile file =
      ReadSolutionFile(kHeader + Line(518400, 101, 202, 303, 1, {0.002, 0.002, 0.002, -0.0021, 0, 0}));
  EXPECT_EQ(std::get<TRXDVector>(VectorResults(Unit(UnitKind::kVector), file, {}, {}).back()).rho[0], -1.0f);
}

TEST(SolutionFileReading, ReadsLinesEndedByCarriageReturnsAlone) {
  std::string text = kHeader + Line(518400, 101, 202, 303, 1) + Line(518430, 101, 202, 303, 1);
  std::erase(text, '\n');
  EXPECT_EQ(ReadSolutionFile(text).solutions.size(), 2u);
}

TEST(ResidualFileReading, KeepsValidSatellitesOfKnownSystems) {
  const std::string text =
      "$POS,1316,518400.000,1,1,2,3,4,5,6\r\n"
      "$SAT,1316,518400.000,G07,1,298.1,16.2,-1.0337,-0.0022,1,0.0,2,0,1,0,0,0\r\n"
      "$SAT,1316,518400.000,G07,2,298.1,16.2,0.2373,-0.0012,1,0.0,2,0,1,0,0,0\r\n"
      "$SAT,1316,518400.000,G08,1,242.9,20.1,0.8877,0.0039,0,0.0,2,0,1,0,0,0\r\n"  // not valid
      "$SAT,1316,518400.000,E11,1,22.9,69.4,0.0000,0.0000,1,0.0,2,0,1,0,0,0\r\n"   // not carried
      "$SAT,1316,518400.000,R12,1,22.9,69.4,0.0000,0.0040,1,0.0,2,0,1,0,0,0\r\n"
      "$SAT,1316,518400.000,G09,3,22.9,69.4,0.0000,0.0040,1,0.0,2,0,1,0,0,0\r\n"   // no third kind
      "$SAT,1316,518400.000,G09\r\n"
      "$SATX,whatever\r\n";
  const ResidualFile file = ReadResidualFile(text);
  EXPECT_EQ(file.malformed_lines, 3u);
  ASSERT_EQ(file.residuals.size(), 3u);
  EXPECT_EQ(file.residuals[1].frequency, 2);
  EXPECT_FLOAT_EQ(file.residuals[1].carrier_residual, -0.0012f);
  EXPECT_EQ(file.residuals[2].satellite, 0x8C);
}

TEST(SatelliteCodes, FollowTheResultFilesNumbering) {
  EXPECT_EQ(SatelliteCode("G07"), 7);
  EXPECT_EQ(SatelliteCode("R01"), 0x81);
  EXPECT_EQ(SatelliteCode("120"), 0x40 | 20);
  EXPECT_EQ(SatelliteCode("E11"), 0);
  EXPECT_EQ(SatelliteCode("G64"), 0);
  EXPECT_EQ(SatelliteCode("G"), 0);
  EXPECT_EQ(SatelliteCode(""), 0);
}

struct QualityCase {
  int q;
  uint32_t status;
};

TEST(VectorRecords, TakeTheirTypeFromTheLastSolutionsQuality) {
  for (const QualityCase c : {QualityCase{1, kSolved | kVectorFixed}, QualityCase{2, kSolved | kVectorFloat},
                              QualityCase{4, kSolved | kVectorCode}, QualityCase{5, kToolFailed},
                              QualityCase{3, kToolFailed}}) {
    const SolutionFile file = ReadSolutionFile(kHeader + Line(518400, 0, 0, 0, 1) + Line(518430, 101, 202, 303, c.q));
    RunOutcome outcome;
    outcome.failure = kToolFailed;
    const auto records = VectorResults(Unit(UnitKind::kVector, 4), file, {}, outcome);
    ASSERT_EQ(records.size(), 1u);
    const auto vector = std::get<TRXDVector>(records[0]);
    EXPECT_EQ(vector.number, 4);
    EXPECT_EQ(vector.status, c.status) << "Q=" << c.q;
    if (vector.status & kSolved) {
      EXPECT_EQ(Triple(vector.delta), (std::array<double, 3>{1, 2, 3}));
      EXPECT_EQ(vector.quality, c.q == 1 ? 100.0f : 50.0f);  // per cent of the lines fixed
    }
  }
}

TEST(VectorRecords, CorrelationsKeepTheSignOfTheCovarianceAndAreZeroWithoutSigma) {
  const SolutionFile file =
      ReadSolutionFile(kHeader + Line(518400, 101, 202, 303, 1, {0.002, 0.004, 0.0, -0.002, 0.001, 0.003}));
  const auto vector = std::get<TRXDVector>(VectorResults(Unit(UnitKind::kVector), file, {}, {}).back());
  EXPECT_FLOAT_EQ(vector.rho[0], -0.002f * 0.002f / (0.002f * 0.004f));
  EXPECT_EQ(vector.rho[2], 0.0f);  // σZ is 0
  EXPECT_EQ(vector.rho[1], 0.0f);
}

TEST(VectorRecords, AnAveragedBaseLosesItsAntennaOffsetAndTheVectorStillEndsAtTheRover) {
  // The 0759 station; its antenna 1.5 m above the mark.
  const std::string header = "% ref pos   : -3976219.4089 3382372.6534 3652512.7713\r\n";
  const SolutionFile file = ReadSolutionFile(header + Line(518400, -3978242.1788, 3382841.2813, 3649902.4817, 1));
  RunOutcome outcome;
  outcome.reference_antenna_neu = {0, 0, 1.5};
  const auto vector = std::get<TRXDVector>(VectorResults(Unit(UnitKind::kVector), file, {}, outcome).back());
  const std::array<double, 3> reference = *file.reference;
  const std::array<double, 3> lowered = {reference[0] - vector.base[0], reference[1] - vector.base[1],
                                         reference[2] - vector.base[2]};
  const double radius = std::hypot(reference[0], reference[1], reference[2]);
  EXPECT_NEAR(std::hypot(lowered[0], lowered[1], lowered[2]), 1.5, 1e-9);
  // Up differs from the radial direction by well under a degree here.
  EXPECT_GT((lowered[0] * reference[0] + lowered[1] * reference[1] + lowered[2] * reference[2]) / radius, 1.4999);
  EXPECT_NEAR(vector.base[0] + vector.delta[0], -3978242.1788, 1e-6);
  EXPECT_NEAR(vector.base[2] + vector.delta[2], 3649902.4817, 1e-6);
}

TEST(VectorRecords, WithoutSolutionOrReferenceCarryTheFailureOnly) {
  RunOutcome outcome;
  outcome.failure = kNoEphemeris;
  auto records = VectorResults(Unit(UnitKind::kVector, 2), ReadSolutionFile(kHeader), {}, outcome);
  EXPECT_EQ(std::get<TRXDVector>(records.at(0)).status, kNoEphemeris);
  records = VectorResults(Unit(UnitKind::kVector, 2), ReadSolutionFile(Line(518400, 1, 2, 3, 1)), {}, outcome);
  EXPECT_EQ(std::get<TRXDVector>(records.at(0)).status, kNoEphemeris);
}

TEST(FanRecords, RaysWithoutARoverEpochWithinATenthOfASecondAreDropped) {
  // Epochs at 0.000, 29.996 and 60.000 s after 518400.
  const GpsNs week_start = 1316LL * 604800 * 1000000000;
  RunOutcome outcome;
  outcome.rover_epochs = {week_start + 518400000000000, week_start + 518429996000000, week_start + 518460000000000};
  const SolutionFile file =
      ReadSolutionFile(kHeader + Line(518400.0, 101, 202, 303, 1) + Line(518430.0, 101, 202, 303, 2) +
                       Line(518445.0, 101, 202, 303, 1) + Line(518460.2, 101, 202, 303, 4));
  const auto records = FanResults(Unit(UnitKind::kFan, 2), file, outcome);
  const auto rays = OfKind<TRXDRay>(records);
  ASSERT_EQ(rays.size(), 2u);
  EXPECT_EQ(rays[0].status, kSolved);
  EXPECT_EQ(rays[1].status, kSolved | kRayFloat);
  EXPECT_EQ(rays[1].fan, 2);
  // 518429.996 s of the week is Saturday 00:00:29.996.
  EXPECT_EQ(rays[1].milliseconds_of_day, 29996);
  EXPECT_EQ(rays[1].days, 1316 * 7 + 6);
  EXPECT_EQ(Triple(rays[1].delta), (std::array<double, 3>{1, 2, 3}));
}

TEST(FanRecords, CodeDifferentialRaysOverTheRmsLimitAreNotSolved) {
  const SolutionFile file = ReadSolutionFile(kHeader + Line(518400, 101, 202, 303, 4, {6, 6, 6, 0, 0, 0}) +
                                             Line(518430, 101, 202, 303, 4, {5, 5, 5, 0, 0, 0}));
  RunOutcome outcome;
  outcome.max_ray_rms = 10.0;  // 6·√3 = 10.39 is over it, 5·√3 = 8.66 under
  const auto rays = OfKind<TRXDRay>(FanResults(Unit(UnitKind::kFan), file, outcome));
  ASSERT_EQ(rays.size(), 2u);
  EXPECT_EQ(rays[0].status, kNoRelativeSolution);
  EXPECT_EQ(rays[1].status, kSolved | kRayCode);
}

TEST(FanRecords, AFanWithoutSolvedRaysIsNotSolved) {
  const SolutionFile file = ReadSolutionFile(kHeader + Line(518400, 101, 202, 303, 5));
  const auto records = FanResults(Unit(UnitKind::kFan), file, {});
  EXPECT_EQ(std::get<TRXDFan>(records.at(0)).status, 0u);
  EXPECT_EQ(std::get<TRXDRay>(records.at(1)).status, kNoRelativeSolution);
  RunOutcome outcome;
  outcome.failure = kToolFailed;
  EXPECT_EQ(std::get<TRXDFan>(FanResults(Unit(UnitKind::kFan), ReadSolutionFile(""), outcome).at(0)).status,
            kToolFailed);
}

// An occupation of Saturday 2005-04-02 (GPS week 1316) over all of it.
WorkUnit WholeDay() {
  WorkUnit unit = Unit(UnitKind::kOccupation);
  unit.start = kDayMs;
  unit.end = kDayMs + 86400000 - 1;
  return unit;
}

TEST(OccupationRecords, NeedTwoSolutionsForASpread) {
  auto one = std::get<TRXDOccupation>(OccupationResults(WholeDay(), ReadSolutionFile(Line(518400, 1, 2, 3, 5)), {}).at(0));
  EXPECT_EQ(one.solved_epochs, 1u);
  EXPECT_EQ(Triple(one.position), (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(Triple(one.sigma), (std::array<float, 3>{0, 0, 0}));
  auto two = std::get<TRXDOccupation>(
      OccupationResults(WholeDay(), ReadSolutionFile(Line(518400, 1, 2, 3, 5) + Line(518430, 3, 2, 5, 5)), {}).at(0));
  EXPECT_EQ(Triple(two.position), (std::array<double, 3>{2, 2, 4}));
  EXPECT_FLOAT_EQ(two.sigma[0], std::sqrt(2.0f));
  EXPECT_EQ(two.sigma[1], 0.0f);
  EXPECT_FLOAT_EQ(two.rho[1], 1.0f);
  EXPECT_EQ(two.rho[0], 0.0f);
  auto none = std::get<TRXDOccupation>(OccupationResults(WholeDay(), ReadSolutionFile(""), {}).at(0));
  EXPECT_EQ(none.solved_epochs, 0u);
  EXPECT_EQ(Triple(none.position), (std::array<double, 3>{0, 0, 0}));
}

TEST(OccupationRecords, KeepToTheOccupationsOwnEpochs) {
  // Epochs at 00:00:00.000, 00:00:29.996 and 00:01:00.004; the occupation
  // ends at 00:01:00.000, so its last epoch is the second.
  RunOutcome outcome;
  outcome.rover_epochs = {kSampleDayNs, kSampleDayNs + 29996000000, kSampleDayNs + 60004000000};
  WorkUnit unit = Unit(UnitKind::kOccupation);
  unit.start = kDayMs;
  unit.end = kDayMs + 60000 - 1;
  // Printed (clock-corrected) at 518430.000 and 518460.000 of week 1316.
  const SolutionFile file = ReadSolutionFile(Line(518400, 1, 2, 3, 5) + Line(518430, 3, 2, 5, 5) +
                                             Line(518460, 9, 9, 9, 5));
  const auto record = std::get<TRXDOccupation>(OccupationResults(unit, file, outcome).at(0));
  EXPECT_EQ(record.solved_epochs, 2u);
  EXPECT_EQ(Triple(record.position), (std::array<double, 3>{2, 2, 4}));
  unit.start = kDayMs + 1;  // the first epoch is before the start
  EXPECT_EQ(std::get<TRXDOccupation>(OccupationResults(unit, file, outcome).at(0)).solved_epochs, 1u);
}

TEST(EpochPlacement, TakesTheNearestEpochWithinATenthOfASecond) {
  const std::vector<GpsNs> epochs = {kSampleDayNs, kSampleDayNs + 30000000000};
  EXPECT_EQ(NearestEpoch(epochs, kSampleDayNs + 100000000), kSampleDayNs);
  EXPECT_EQ(NearestEpoch(epochs, kSampleDayNs + 100000001), std::nullopt);
  EXPECT_EQ(NearestEpoch(epochs, kSampleDayNs - 4000000), kSampleDayNs);
  EXPECT_EQ(NearestEpoch(epochs, kSampleDayNs + 29950000000), kSampleDayNs + 30000000000);
  EXPECT_EQ(NearestEpoch({}, kSampleDayNs), std::nullopt);
}

}  // namespace
}  // namespace kvproccore
