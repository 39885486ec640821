// Which two GPS occupations make an observation, of which kind and with
// which base, judged on occupations imported from RINEX files: the sample
// session 0759-3040 and small synthetic files whose satellites, carrier
// frequencies and marker positions each case chooses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/values/typed_value.h"
#include "processing/engine/options/processing_options.h"
#include "processing/results/agents/pairing_measures.h"
#include "processing/results/agents/pairing_rules.h"
#include "processing/results/dops/tests/imported_occupations.h"

namespace {

using kvresults::testing::ImportedOccupationTest;
namespace fs = std::filesystem;

constexpr int32_t kPropStart = 9, kPropEnd = 10, kPropKind = 15, kPropEnabled = 99, kPropStep = 103,
                  kPropReceiver = 53;
constexpr int32_t kOptMinTimeType = 10, kOptEnableKinematic = 12, kOptMaxBLLen = 42,
                  kOptEnableGo = 45;

// An Earth-centred position on the equator, `metres` east of the first.
std::array<double, 3> AlongEquator(double metres) { return {6378137.0, metres, 0.0}; }

std::string Line(std::string content, const std::string& label) {
  content.resize(60, ' ');
  return content + label + "\n";
}

// A RINEX 2.11 file of 30 s epochs from 2005-04-02 00:00:00 on in which
// every epoch sees the same satellites ("G05", "R12"); dual-frequency
// files carry carrier phase on L1 and L2, the others on L1 only.
std::string SyntheticRinex(const std::string& marker, const std::array<double, 3>& position,
                           const std::vector<std::string>& satellites, bool dual, int epochs) {
  char buffer[128];
  std::string text = Line("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
                     Line(marker, "MARKER NAME");
  std::snprintf(buffer, sizeof buffer, "%14.4f%14.4f%14.4f", position[0], position[1], position[2]);
  text += Line(buffer, "APPROX POSITION XYZ");
  text += Line(dual ? "     4    L1    C1    L2    P2" : "     2    L1    C1", "# / TYPES OF OBSERV");
  text += Line("    30.000", "INTERVAL") + Line("", "END OF HEADER");
  for (int e = 0; e < epochs; ++e) {
    std::snprintf(buffer, sizeof buffer, " 05  4  2 %2d %2d%11.7f  0%3d", e * 30 / 3600, e * 30 / 60 % 60,
                  double(e * 30 % 60), int(satellites.size()));
    text += buffer;
    for (const std::string& s : satellites) text += s;
    text += "\n";
    for (size_t s = 0; s < satellites.size(); ++s) {
      const double range = 20000000.0 + 1000.0 * double(s);
      if (dual)
        std::snprintf(buffer, sizeof buffer, "%14.3f  %14.3f  %14.3f  %14.3f  \n", range / 0.19, range, range / 0.24,
                      range);
      else
        std::snprintf(buffer, sizeof buffer, "%14.3f  %14.3f  \n", range / 0.19, range);
      text += buffer;
    }
  }
  return text;
}

std::vector<std::string> Gps(int first, int last) {
  std::vector<std::string> s;
  for (int prn = first; prn <= last; ++prn) s.push_back((prn < 10 ? "G0" : "G") + std::to_string(prn));
  return s;
}

std::vector<std::string> Glonass(int first, int last) {
  std::vector<std::string> s;
  for (int slot = first; slot <= last; ++slot) s.push_back((slot < 10 ? "R0" : "R") + std::to_string(slot));
  return s;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr const char* kPython = "/usr/bin/python3";

// The outside judge's word on the counts of satellites two RINEX files
// have in common (GPS, GLONASS).
::testing::AssertionResult JudgeCommonSatellites(const fs::path& a, const fs::path& b, int gps, int glonass) {
  if (access(kPython, X_OK) != 0) return ::testing::AssertionFailure() << kPython << " is missing: the judge needs it";
  const std::string command = std::string(kPython) + " '" + KV_COMMON_SATELLITES_JUDGE + "' '" + a.string() + "' '" +
                              b.string() + "' " + std::to_string(gps) + " " + std::to_string(glonass) + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ::testing::AssertionFailure() << "cannot run " << command;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pclose(pipe) != 0) return ::testing::AssertionFailure() << "the common-satellite judge says:\n" << output;
  return ::testing::AssertionSuccess() << output;
}

class PairingRulesTest : public ImportedOccupationTest {
 protected:
  PairingRulesTest() {
    EXPECT_EQ(CreateProcessingOptions(&options), S_OK);
    rules.SetPairingOptions(options.Get());
    rules.SetOccupIndex(&index);
    SetByte(options.Get(), kOptMinTimeType, 0);  // the automatic rule
  }

  static void SetByte(IPropertyObject* o, int32_t id, uint8_t v) {
    ASSERT_EQ(TComPropertyObject(o).set_value(id, TBinValue<uint8_t>(v), 0, false, nullptr), S_OK) << id;
  }
  static void SetULong(IPropertyObject* o, int32_t id, uint32_t v) {
    ASSERT_EQ(TComPropertyObject(o).set_value(id, TBinValue<unsigned long>(v), 0, false, nullptr), S_OK) << id;
  }
  static TGPSTimeNS TimeOf(IPropertyObject* o, int32_t id) {
    TBinValue<TGPSTimeNS> v;
    TComPropertyObject(o).get_value(id, v);
    EXPECT_TRUE(v.IsValid()) << id;
    return v.Get();
  }
  // Occupation times (9, 10) `first` to `last` seconds after the start of
  // the imported data.
  void SetSpan(IPropertyObject* o, uint32_t first, uint32_t last) {
    const TComPropertyObject object(o);
    EXPECT_EQ(object.set_value(kPropStart, TBinValue<TGPSTimeNS>(TGPSTimeNS(data_start + first, 0)), 0, false,
                               nullptr),
              S_OK);
    EXPECT_EQ(
        object.set_value(kPropEnd, TBinValue<TGPSTimeNS>(TGPSTimeNS(data_start + last, 0)), 0, false, nullptr),
        S_OK);
  }

  // An occupation of two hours (its times 9, 10) over a few epochs of raw
  // data: the rules read only the satellites and the first epoch.
  ComPtr<IPropertyObject> Synthetic(const std::vector<std::string>& satellites, bool dual = true,
                                    std::array<double, 3> position = AlongEquator(0.0)) {
    const std::string marker = "S" + std::to_string(++made);
    ComPtr<IPropertyObject> o =
        ImportText(marker + ".05o", SyntheticRinex(marker, position, satellites, dual, 3));
    if (!o) return o;
    data_start = TimeOf(o.Get(), kPropStart).Seconds();
    SetSpan(o.Get(), 0, 7200);
    return o;
  }
  // An occupation the host made without raw data, kind and times set.
  ComPtr<IPropertyObject> WithoutRawData(uint8_t kind, bool with_times = true) {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    SetByte(o.Get(), kPropEnabled, 1);
    SetByte(o.Get(), kPropKind, kind);
    if (with_times) SetSpan(o.Get(), 0, 7200);
    return o;
  }

  bool Pair(IPropertyObject* a, IPropertyObject* b, bool* swap = nullptr) const {
    return rules.TestPair(a, b, swap);
  }

  ComPtr<IPropertyObject> options;
  TOccupIndex index;
  TVectorCreatorRules rules;
  uint32_t data_start = 0;
  int made = 0;
};

TEST_F(PairingRulesTest, TheSampleSessionPairsAsAStaticVectorOfItsTwoStations) {
  const fs::path file_a = fs::path(KV_SAMPLES_DIR) / "gnss" / "07590920.05o";
  const fs::path file_b = fs::path(KV_SAMPLES_DIR) / "gnss" / "30400920.05o";
  const auto a = Import(file_a);
  const auto b = Import(file_b);
  ASSERT_TRUE(a && b);
  // The stations lie about 3.3 km apart (their files' header positions).
  const double length = BaselineLength(a.Get(), b.Get());
  const double headers = std::hypot(-3976219.5082 - -3978242.4348, 3382372.5671 - 3382841.1715,
                                    3652512.9849 - 3649902.7667);
  EXPECT_NEAR(length, headers, 1e-3);
  EXPECT_TRUE(JudgeCommonSatellites(file_a, file_b,
                                    TVectorCreatorRules::CountCommonSatellites(a.Get(), b.Get(), kGpsSelector),
                                    TVectorCreatorRules::CountCommonSatellites(a.Get(), b.Get(), kGlonassSelector)));

  // About an hour in common; the receivers' clocks put the epochs a few
  // milliseconds off the whole second, and only whole seconds count.
  const TGPSTimeNS start_a = TimeOf(a.Get(), kPropStart), end_a = TimeOf(a.Get(), kPropEnd);
  const TGPSTimeNS start_b = TimeOf(b.Get(), kPropStart), end_b = TimeOf(b.Get(), kPropEnd);
  const int64_t expected = int64_t{std::min(end_a, end_b).Seconds()} - std::max(start_a, start_b).Seconds();
  EXPECT_NEAR(expected, 3600, 1);
  bool swap = false;
  int64_t common = 0;
  EXPECT_TRUE(rules.TestPair(a.Get(), b.Get(), &swap, &common));
  EXPECT_EQ(common, expected);
  EXPECT_EQ(swap, end_b.Seconds() - start_b.Seconds() >= end_a.Seconds() - start_a.Seconds())
      << "the longer occupation (the second when equally long) is the base";
  // A maximum shorter than the baseline refuses it, a longer one lets it
  // pass as a short baseline.
  SetULong(options.Get(), kOptMaxBLLen, 3);
  EXPECT_FALSE(Pair(a.Get(), b.Get()));
  SetULong(options.Get(), kOptMaxBLLen, 4);
  EXPECT_TRUE(Pair(a.Get(), b.Get()));
}

TEST_F(PairingRulesTest, CommonSatellitesCountPerSystem) {
  const auto a = Synthetic(Join(Gps(1, 9), Glonass(1, 3)));
  const auto b = Synthetic(Join(Gps(5, 12), Glonass(2, 4)));
  const auto bare = WithoutRawData(kOccupationStatic);
  const auto bare2 = WithoutRawData(kOccupationStatic);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(TVectorCreatorRules::CountCommonSatellites(a.Get(), b.Get(), kGpsSelector), 5);
  EXPECT_EQ(TVectorCreatorRules::CountCommonSatellites(a.Get(), b.Get(), kGlonassSelector), 2);
  EXPECT_TRUE(JudgeCommonSatellites(folder / "S1.05o", folder / "S2.05o", 5, 2));
  // An occupation without raw data stands for every satellite ...
  EXPECT_EQ(TVectorCreatorRules::CountCommonSatellites(a.Get(), bare.Get(), kGpsSelector), 9);
  EXPECT_EQ(TVectorCreatorRules::CountCommonSatellites(bare.Get(), b.Get(), kGlonassSelector), 3);
  // ... but two of them saw nothing in common.
  EXPECT_EQ(TVectorCreatorRules::CountCommonSatellites(bare.Get(), bare2.Get(), kGpsSelector), 0);
  EXPECT_EQ(TVectorCreatorRules::CountCommonSatellites(bare.Get(), bare2.Get(), kGlonassSelector), 0);
}

// The automatic rule on two occupations of a chosen sharing: GPS
// satellites 1..gps and GLONASS slots 1..glonass in both, `apart` metres
// between their markers, `common` seconds of common time.
struct AutomaticCase {
  const char* what;
  int gps, glonass;
  bool dual;
  uint32_t max_km;
  double apart;
  uint32_t common;
  bool pairs;
};

class AutomaticRuleTest : public PairingRulesTest, public ::testing::WithParamInterface<AutomaticCase> {};

TEST_P(AutomaticRuleTest, SatellitesTimeAndLengthDecide) {
  const AutomaticCase& c = GetParam();
  const auto satellites = Join(Gps(1, c.gps), Glonass(1, c.glonass));
  const auto a = Synthetic(satellites, c.dual, AlongEquator(0.0));
  const auto b = Synthetic(satellites, c.dual, AlongEquator(c.apart));
  ASSERT_TRUE(a && b);
  SetULong(options.Get(), kOptMaxBLLen, c.max_km);
  SetSpan(a.Get(), 0, 7200);
  SetSpan(b.Get(), 7200 - c.common, 7200 + 600);
  EXPECT_EQ(Pair(a.Get(), b.Get()), c.pairs) << c.what;
  EXPECT_EQ(Pair(b.Get(), a.Get()), c.pairs) << c.what << ", other order";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticRuleTest,
    ::testing::Values(
        // Without a maximum length the baseline counts as long, however short.
        AutomaticCase{"7 sats, 599 s, long", 7, 0, true, 0, 100.0, 599, false},
        AutomaticCase{"7 sats, 600 s, long", 7, 0, true, 0, 100.0, 600, true},
        AutomaticCase{"5 sats, 1799 s, long", 5, 0, true, 0, 100.0, 1799, false},
        AutomaticCase{"5 sats, 1800 s, long", 5, 0, true, 0, 100.0, 1800, true},
        AutomaticCase{"3 sats never", 3, 0, true, 0, 100.0, 7200, false},
        AutomaticCase{"8 sats, 59 s, short", 8, 0, true, 50, 100.0, 59, false},
        AutomaticCase{"8 sats, 60 s, short", 8, 0, true, 50, 100.0, 60, true},
        AutomaticCase{"7 sats, 599 s, 10 km", 7, 0, true, 50, 10000.0, 599, false},
        AutomaticCase{"7 sats, 600 s, 10 km", 7, 0, true, 50, 10000.0, 600, true},
        AutomaticCase{"7 sats, 600 s, beyond the maximum", 7, 0, true, 50, 60000.0, 3600, false},
        AutomaticCase{"exactly the maximum passes", 9, 0, true, 5, 5000.0, 3600, true},
        AutomaticCase{"single frequency, 8 sats, 179 s, short", 8, 0, false, 50, 100.0, 179, false},
        AutomaticCase{"single frequency, 8 sats, 180 s, short", 8, 0, false, 50, 100.0, 180, true},
        AutomaticCase{"single frequency, 9 sats, 3599 s, long", 9, 0, false, 0, 100.0, 3599, false},
        AutomaticCase{"single frequency, 4 sats, 3600 s, long", 4, 0, false, 0, 100.0, 3600, true},
        // Common GLONASS satellites count one less than their number.
        AutomaticCase{"4 GPS + 3 GLONASS = 6, 300 s, short", 4, 3, true, 50, 100.0, 300, true},
        AutomaticCase{"4 GPS + 3 GLONASS = 6, 299 s, short", 4, 3, true, 50, 100.0, 299, false},
        AutomaticCase{"4 GPS + 1 GLONASS = 4, 300 s, short", 4, 1, true, 50, 100.0, 300, false},
        AutomaticCase{"4 GPS + 1 GLONASS = 4, 1800 s, short", 4, 1, true, 50, 100.0, 1800, true}));

TEST_F(PairingRulesTest, TheAutomaticRuleFailsWithoutRawData) {
  const auto a = Synthetic(Gps(1, 12));
  const auto bare = WithoutRawData(kOccupationStatic);
  EXPECT_FALSE(Pair(a.Get(), bare.Get()));
  EXPECT_FALSE(Pair(bare.Get(), a.Get()));
  // The fixed rule does not look at raw data.
  SetByte(options.Get(), kOptMinTimeType, 1);
  EXPECT_TRUE(Pair(a.Get(), bare.Get()));
}

TEST_F(PairingRulesTest, TheFixedRuleWantsTheMinimumTimeAndAShorterBaseline) {
  const auto a = Synthetic(Gps(1, 2), false, AlongEquator(0.0));
  const auto b = Synthetic(Gps(1, 2), false, AlongEquator(5000.0));
  const auto nowhere = Synthetic(Gps(1, 2), false, {0.0, 0.0, 0.0});  // a point without position
  ASSERT_TRUE(a && b && nowhere);
  SetByte(options.Get(), kOptMinTimeType, 1);
  rules.SetMinTime(300);
  SetSpan(a.Get(), 0, 1000);
  SetSpan(b.Get(), 701, 2000);
  EXPECT_FALSE(Pair(a.Get(), b.Get())) << "299 s";
  SetSpan(b.Get(), 700, 2000);
  EXPECT_TRUE(Pair(a.Get(), b.Get())) << "300 s, few satellites do not matter";

  SetULong(options.Get(), kOptMaxBLLen, 5);
  EXPECT_FALSE(Pair(a.Get(), b.Get())) << "exactly the maximum";
  SetULong(options.Get(), kOptMaxBLLen, 6);
  EXPECT_TRUE(Pair(a.Get(), b.Get()));
  EXPECT_FALSE(Pair(a.Get(), nowhere.Get())) << "no length to compare";
  SetULong(options.Get(), kOptMaxBLLen, 0);
  EXPECT_TRUE(Pair(a.Get(), nowhere.Get()));
}

TEST_F(PairingRulesTest, OccupationsThatDoNotOverlapOrLackTimesNeverPair) {
  SetByte(options.Get(), kOptMinTimeType, 1);
  rules.SetMinTime(0);
  SetByte(options.Get(), kOptEnableKinematic, 1);
  const auto a = Synthetic(Gps(1, 9));
  const auto b = Synthetic(Gps(1, 9));
  SetSpan(a.Get(), 0, 1000);
  SetSpan(b.Get(), 1000, 2000);
  EXPECT_FALSE(Pair(a.Get(), b.Get())) << "touching";
  EXPECT_FALSE(Pair(b.Get(), a.Get())) << "touching";
  SetSpan(b.Get(), 999, 2000);
  EXPECT_TRUE(Pair(a.Get(), b.Get()));

  // An occupation without occupation times (9, 10) pairs with nothing,
  // whatever its other times say.
  for (uint8_t kind : {kOccupationStatic, kOccupationKinematic}) {
    const auto timeless = WithoutRawData(kind, false);
    EXPECT_FALSE(Pair(a.Get(), timeless.Get())) << int(kind);
    EXPECT_FALSE(Pair(timeless.Get(), a.Get())) << int(kind);
  }
}

TEST_F(PairingRulesTest, ADisabledOccupationPairsWithNothing) {
  const auto a = Synthetic(Gps(1, 12));
  const auto b = Synthetic(Gps(1, 12));
  ASSERT_TRUE(Pair(a.Get(), b.Get()));
  SetByte(b.Get(), kPropEnabled, 0);
  EXPECT_FALSE(Pair(a.Get(), b.Get()));
  EXPECT_FALSE(Pair(b.Get(), a.Get()));
  SetByte(options.Get(), kOptEnableKinematic, 1);
  SetByte(b.Get(), kPropKind, kOccupationKinematic);
  EXPECT_FALSE(Pair(b.Get(), b.Get()));
}

TEST_F(PairingRulesTest, RoverKindsPairWithAStaticBaseWhileTheirOptionIsOn) {
  const auto base = Synthetic(Gps(1, 2));  // too few satellites for a static vector
  const auto rover = Synthetic(Gps(1, 2));
  SetSpan(rover.Get(), 3000, 3030);  // 30 s: no minimum time applies
  struct Case {
    uint8_t kind;
    int32_t option;
  };
  for (const Case c : {Case{kOccupationKinematic, kOptEnableKinematic}, Case{kOccupationStopAndGoMove, kOptEnableGo}}) {
    SCOPED_TRACE(int(c.kind));
    SetByte(rover.Get(), kPropKind, c.kind);
    SetByte(options.Get(), kOptEnableKinematic, 0);
    SetByte(options.Get(), kOptEnableGo, 0);
    EXPECT_FALSE(Pair(base.Get(), rover.Get()));
    EXPECT_FALSE(Pair(rover.Get(), rover.Get()));
    SetByte(options.Get(), c.option, 1);
    bool swap = true;
    EXPECT_TRUE(Pair(base.Get(), rover.Get(), &swap));
    EXPECT_FALSE(swap) << "the static occupation is the base";
    EXPECT_TRUE(Pair(rover.Get(), base.Get(), &swap));
    EXPECT_TRUE(swap) << "the static occupation is the base";
    EXPECT_EQ(TVectorCreatorRules::BaseOfPair(rover.Get(), base.Get(), swap), base.Get());
    // Alone it is the kinematic observation without base ...
    EXPECT_TRUE(Pair(rover.Get(), rover.Get()));
  }
  // ... as long as it starts before it ends.
  SetSpan(rover.Get(), 3030, 3030);
  EXPECT_FALSE(Pair(rover.Get(), rover.Get()));
  EXPECT_FALSE(Pair(base.Get(), rover.Get()));
}

TEST_F(PairingRulesTest, TwoRoverKindsNeverPair) {
  SetByte(options.Get(), kOptEnableKinematic, 1);
  SetByte(options.Get(), kOptEnableGo, 1);
  const auto a = Synthetic(Gps(1, 12));
  const auto b = Synthetic(Gps(1, 12));
  for (uint8_t ka : {kOccupationKinematic, kOccupationStopAndGoStop, kOccupationStopAndGoMove})
    for (uint8_t kb : {kOccupationKinematic, kOccupationStopAndGoStop, kOccupationStopAndGoMove}) {
      SetByte(a.Get(), kPropKind, ka);
      SetByte(b.Get(), kPropKind, kb);
      EXPECT_FALSE(Pair(a.Get(), b.Get())) << int(ka) << " " << int(kb);
    }
}

TEST_F(PairingRulesTest, ARoverWithoutStepWaitsForTheStepsOfItsGroup) {
  SetByte(options.Get(), kOptEnableKinematic, 1);
  const auto base = Synthetic(Gps(1, 12));
  // Two owner-less occupations of one receiver form a group.
  const auto rover = WithoutRawData(kOccupationKinematic);
  const auto sibling = WithoutRawData(kOccupationKinematic);
  for (const auto& o : {rover, sibling})
    ASSERT_EQ(TComPropertyObject(o.Get()).set_value(kPropReceiver, TStoredBinValue::Text("R1"), 0, false, nullptr),
              S_OK);
  index.Register(rover.Get());
  index.Register(sibling.Get());
  SetULong(sibling.Get(), kPropStep, 500);
  EXPECT_FALSE(Pair(base.Get(), rover.Get()));
  EXPECT_TRUE(Pair(base.Get(), sibling.Get())) << "the stepped one itself pairs";
  SetULong(rover.Get(), kPropStep, 1000);
  EXPECT_TRUE(Pair(base.Get(), rover.Get()));
  SetULong(rover.Get(), kPropStep, 0);
  SetULong(sibling.Get(), kPropStep, 0);
  EXPECT_TRUE(Pair(base.Get(), rover.Get()));
}

TEST_F(PairingRulesTest, ARebuildPutsTheFirstPointNameOrTheLongerOccupationAtTheBase) {
  SetByte(options.Get(), kOptMinTimeType, 1);
  rules.SetMinTime(0);
  const auto p = Synthetic(Gps(1, 9));  // point "S1"
  const auto o = Synthetic(Gps(1, 9));  // point "S2"
  bool swap = false;
  // Equally long: P is the shorter; both static, so the names decide.
  ASSERT_TRUE(Pair(p.Get(), o.Get(), &swap));
  EXPECT_EQ(TVectorCreatorRules::BaseForRebuildOf(p.Get(), o.Get(), swap), p.Get());
  ASSERT_TRUE(Pair(o.Get(), p.Get(), &swap));
  EXPECT_EQ(TVectorCreatorRules::BaseForRebuildOf(o.Get(), p.Get(), swap), p.Get());
  // A shorter occupation of another static kind hands the base to the longer.
  SetSpan(p.Get(), 0, 3000);
  SetByte(p.Get(), kPropKind, 2);
  ASSERT_TRUE(Pair(p.Get(), o.Get(), &swap));
  EXPECT_TRUE(swap);
  EXPECT_EQ(TVectorCreatorRules::BaseForRebuildOf(p.Get(), o.Get(), swap), o.Get());
  // After an option change or a time change the longer one is the base,
  // whichever comes first.
  EXPECT_EQ(TVectorCreatorRules::BaseOfPair(p.Get(), o.Get(), swap), o.Get());
  ASSERT_TRUE(Pair(o.Get(), p.Get(), &swap));
  EXPECT_FALSE(swap);
  EXPECT_EQ(TVectorCreatorRules::BaseOfPair(o.Get(), p.Get(), swap), o.Get());
}

}  // namespace
