// The DOPs of a 10 Hz vector whose epochs straddle a boundary of the
// satellite positions' 128 s grid, from the processing command as the user
// runs it (real rnx2rtkp solves the vector, the run's DOP session counts
// the DOPs, the run writes them into the observation). numpy judges them
// from the orbits evaluated at each epoch's own time, not through the
// grid: the chord between two slots stays within metres of the orbit near
// a slot, so the DOPs agree to 1e-4; a satellite placed from the wrong
// slot (some 400 km off) moves them by about a per cent.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/propobj/property_access.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/proccore/proccore.h"
#include "processing/engine/command/engine_ids.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/core/tests/sample_project.h"
#include "processing/results/dops/tests/python_judge.h"

namespace {

namespace fs = std::filesystem;
using kvprocessing::testing::CartesianOf;
using kvprocessing::testing::SampleProject;
using kvprocessing::testing::SamplePath;
using kvresults::testing::JsonNumber;
using kvresults::testing::JsonXyz;

constexpr int32_t kOptElevationMask = 8, kOptMinTimeType = 10, kOptMinTime = 11;
constexpr int32_t kPropPoint = 2;

// One epoch of a RINEX 2 observation file with one line per satellite
// (at most five observation types): its time of day and the satellites'
// lines.
struct TRinexEpoch {
  double seconds = 0;  // since 00:00 of the file's day
  std::vector<std::string> satellites;
  std::map<std::string, std::string> rows;
};

// The sample file written again at `step` seconds from `from` on: each
// observation the cubic through the sample's four epochs at `knots`
// (seconds of the day), which follows a satellite's range to a fraction of
// a millimetre over such a span, so the tool solves it as real data. Loss
// of lock indicators are dropped, strengths kept.
void WriteInterpolated(const fs::path& sample, const fs::path& out, const std::array<double, 4>& knots, double from,
                       int count, double step) {
  std::ifstream in(sample);
  std::vector<std::string> header;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 60 && line.compare(60, 8, "INTERVAL") == 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%10.3f", step);
      line = std::string(text) + std::string(50, ' ') + "INTERVAL";
    } else if (line.size() > 60 && line.compare(60, 17, "TIME OF FIRST OBS") == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "  2005     4     2     0%6d%13.7f     GPS         TIME OF FIRST OBS",
                    static_cast<int>(from / 60), from - 60 * static_cast<int>(from / 60));
      line = text;
    }
    header.push_back(line);
    if (line.size() > 60 && line.compare(60, 13, "END OF HEADER") == 0) break;
  }
  std::vector<TRinexEpoch> knot_epochs;
  while (std::getline(in, line) && knot_epochs.size() < knots.size()) {
    TRinexEpoch epoch;
    epoch.seconds =
        std::stoi(line.substr(9, 3)) * 3600 + std::stoi(line.substr(12, 3)) * 60 + std::stod(line.substr(15, 11));
    const int n = std::stoi(line.substr(29, 3));
    for (int k = 0; k < n; ++k) epoch.satellites.push_back(line.substr(32 + 3 * k, 3));
    for (const std::string& satellite : epoch.satellites) {
      std::getline(in, line);
      epoch.rows[satellite] = line;
    }
    if (epoch.seconds == knots[knot_epochs.size()]) knot_epochs.push_back(epoch);
  }
  ASSERT_EQ(knot_epochs.size(), knots.size()) << sample;
  std::vector<std::string> satellites;
  for (const std::string& s : knot_epochs[0].satellites) {
    bool everywhere = true;
    for (const TRinexEpoch& e : knot_epochs) everywhere = everywhere && e.rows.count(s) != 0;
    if (everywhere) satellites.push_back(s);
  }
  ASSERT_GE(satellites.size(), 5u) << sample;

  std::ofstream file(out);
  for (const std::string& h : header) file << h << "\n";
  for (int k = 0; k < count; ++k) {
    const double t = from + k * step;
    double weight[4];
    for (int j = 0; j < 4; ++j) {
      weight[j] = 1.0;
      for (int m = 0; m < 4; ++m)
        if (m != j) weight[j] *= (t - knots[m]) / (knots[j] - knots[m]);
    }
    char head[64];
    std::snprintf(head, sizeof head, " 05  4  2  0 %2d %10.7f  0%3zu", static_cast<int>(t / 60),
                  t - 60 * static_cast<int>(t / 60), satellites.size());
    file << head;
    for (const std::string& s : satellites) file << s;
    file << "\n";
    for (const std::string& s : satellites) {
      std::string row;
      for (size_t field = 0; field * 16 < knot_epochs[0].rows[s].size(); ++field) {
        double value = 0;
        bool present = true;
        for (int j = 0; j < 4 && present; ++j) {
          const std::string& r = knot_epochs[j].rows[s];
          const std::string number = r.size() > field * 16 ? r.substr(field * 16, 14) : std::string();
          present = number.find_first_not_of(' ') != std::string::npos;
          if (present) value += weight[j] * std::stod(number);
        }
        const std::string& first = knot_epochs[0].rows[s];
        const char strength = first.size() > field * 16 + 15 ? first[field * 16 + 15] : ' ';
        char text[32];
        if (present)
          std::snprintf(text, sizeof text, "%14.3f %c", value, strength);
        else
          std::snprintf(text, sizeof text, "%16s", "");
        row += text;
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      file << row << "\n";
    }
  }
}

class DopsAtSlotBoundaries : public ::testing::Test {
 protected:
  DopsAtSlotBoundaries() {
    std::string pattern = (fs::temp_directory_path() / "dops-10hz-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
  }
  ~DopsAtSlotBoundaries() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
  SampleProject job_;
  ComPtr<IPropertyObjectCommand> command_;
};

TEST_F(DopsAtSlotBoundaries, TenHertzEpochsAcrossASlotBoundaryGetTheDopsOfTheOrbitAtTheirTime) {
  if (kvproccore::FindTool().empty()) FAIL() << "rnx2rtkp (Debian package rtklib) must be on PATH";
  // 4 s at 10 Hz from 254 s into the day: the 40 epochs straddle the slot
  // boundary at 256 s, five of them at 127.5 to 127.9 s into their slot.
  for (const char* name : {"07590920.05o", "30400920.05o"}) {
    WriteInterpolated(SamplePath(name), folder_ / name, {210, 240, 270, 300}, 254.0, 40, 0.1);
    std::string navigation = name;
    navigation.back() = 'n';
    fs::copy_file(SamplePath(navigation.c_str()), folder_ / navigation);
  }
  ASSERT_FALSE(HasFailure());

  // The host keeps the command and tells it of the open job; the vector
  // of 4 s needs a fixed minimum time the pair passes.
  const ComPtr<IPropertyObject> held_options = command_.As<IPropertyObject>();
  IPropertyObject* options = held_options.Get();
  const uint8_t fixed = 1;
  const uint32_t one_second = 1;
  ASSERT_EQ(SetPropertyRaw(options, kOptMinTimeType, &fixed, false), S_OK);
  ASSERT_EQ(SetPropertyRaw(options, kOptMinTime, &one_second, false), S_OK);
  ASSERT_EQ(THostEnvironment::From(job_.root.Get())->AddHostObject(CLSID_ProcessingEngine, command_.Get()), S_OK);
  const std::string base_file = (folder_ / "07590920.05o").string(), rover_file = (folder_ / "30400920.05o").string();
  ASSERT_TRUE(job_.Import({base_file.c_str(), rover_file.c_str()}));

  ComPtr<IPropertyObjectSet> vectors;
  job_.project->get_Members(kPropOwner, &CLSID_HostStaticVector, &vectors);
  ASSERT_TRUE(vectors && vectors->count() == 1) << "the import made the one vector";
  ComPtr<IPropertyObject> vector;
  vectors->get_at(0, &vector);

  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  selection.insert(job_.project.Get(), false);
  ASSERT_EQ(KVCoExecCommand(job_.env.Get(), CLSID_ProcessingEngine, selection.get(), 0, 0, nullptr, nullptr, nullptr,
                            true),
            S_OK);
  float dops[2] = {0, 0};
  ASSERT_EQ(vector->get_Value_raw(68, &dops[0], 0), S_OK) << "the vector got its HDOP";
  ASSERT_EQ(vector->get_Value_raw(69, &dops[1], 0), S_OK) << "and its VDOP";

  // The stations as the run's point table held them: the base's known
  // position and the rover's solved one.
  const TComPropertyObject base = GetObjectFromSet(vector.Get(), true);
  const TComPropertyObject base_point = base.get_object(kPropPoint);
  const bool base_is_0759 = GetPropertyString(base_point.get(), 1) == "0759";
  const auto base_xyz = CartesianOf(base_point.get());
  const auto rover_xyz = CartesianOf(job_.Member(CLSID_HostPoint, base_is_0759 ? "3040" : "0759").Get());
  ASSERT_TRUE(base_xyz && rover_xyz);
  const std::string base_nav = (folder_ / (base_is_0759 ? "07590920.05n" : "30400920.05n")).string();
  const uint32_t mask = GetPropertyULong(options, kOptElevationMask);

  const fs::path json = folder_ / "dops.json";
  std::ofstream(json) << "[{\"name\": \"10 Hz across 256 s\", \"mask\": " << mask << ", \"nav\": [\"" << base_nav
                      << "\"], \"orbit\": \"epoch\", \"relative\": 1e-4, \"pairs\": [{\"a\": \""
                      << (base_is_0759 ? base_file : rover_file) << "\", \"b\": \""
                      << (base_is_0759 ? rover_file : base_file) << "\", \"ray\": null, \"stations\": ["
                      << JsonXyz(*base_xyz) << ", " << JsonXyz(*rover_xyz) << "], \"epochs\": null}], \"valid\": true, "
                      << "\"hdop\": " << JsonNumber(dops[0]) << ", \"vdop\": " << JsonNumber(dops[1]) << "}]\n";
  const auto agrees = kvresults::testing::PythonJudgeAgrees("the DOP judge", KV_DOPS_JUDGE, {json.string()});
  std::printf("%s", agrees.message());
  EXPECT_TRUE(agrees);
}

}  // namespace
