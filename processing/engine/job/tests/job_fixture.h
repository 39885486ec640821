// Host objects for job tests: a project with points, raw-data sources,
// antennas, occupations and GPS observations as an import and the vector
// creator leave them, kinematic runs with their rays, and a scripted
// answer for the occupations' raw epochs.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/framework/log_stream.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "processing/engine/job/proc_job.h"
#include "processing/results/index/occup_index.h"

// GPS seconds of 2005-04-02 00:00:00, the day of the sample pair.
inline constexpr uint32_t kDay = 794102400;
// The sample pair's stations, WGS84 X, Y, Z in metres.
inline constexpr std::array<double, 3> kXyz0759{-3957198.997, 3310199.667, 3737713.798};
inline constexpr std::array<double, 3> kXyz3040{-3959221.767, 3310668.295, 3735103.508};

struct TOccupationSpec {
  const char* name = "";
  IPropertyObject* point = nullptr;
  IPropertyObject* source = nullptr;
  uint32_t start = 0;  // seconds after kDay
  uint32_t end = 0;
  uint8_t kind = 3;
  uint8_t enabled = 1;
  IPropertyObject* antenna = nullptr;
  const char* receiver = "R";
  int32_t epochs = 120;    // raw epochs the occupation serves; -1 none
  bool phase_first = true;  // its first epoch starts with carrier phase
};

class JobTest : public HostModelTest {
 protected:
  JobTest();
  ~JobTest() override;

  // A point of the project; with a position, WGS84 X, Y, Z.
  ComPtr<IPropertyObject> Point(const char* name, std::optional<std::array<double, 3>> xyz = std::nullopt,
                                uint32_t flags = 0);
  ComPtr<IPropertyObject> Source(const char* file_name);
  ComPtr<IPropertyObject> Antenna(const char* name);
  ComPtr<IPropertyObject> Occupation(const TOccupationSpec& spec);
  // A GPS observation of the class (a static vector by default) with its
  // flags (46), base (55) and rover (56) occupations, its points (3, 4) set
  // as the host will derive them, and its time (7) = the later start.
  ComPtr<IPropertyObject> Observation(const char* name, uint8_t flags, std::vector<IPropertyObject*> bases,
                                      std::vector<IPropertyObject*> rovers, IPropertyObject* base_point,
                                      IPropertyObject* rover_point, uint32_t time = 0,
                                      REFCLSID clsid = CLSID_HostStaticVector);
  // A kinematic observation (46 = flags) of the project with its base and
  // rover occupation; Ray adds one auto-topo observation per element.
  ComPtr<IPropertyObject> KinematicRun(const char* name, uint8_t flags, IPropertyObject* base, IPropertyObject* rover);
  ComPtr<IPropertyObject> Ray(IPropertyObject* run, uint32_t element, IPropertyObject* base_point,
                              IPropertyObject* point, TGPSTimeNS time);

  static void SetU8(IPropertyObject* o, int32_t id, uint8_t v);
  static void SetU32(IPropertyObject* o, int32_t id, uint32_t v);
  static void SetF64(IPropertyObject* o, int32_t id, double v);
  static void SetTime(IPropertyObject* o, int32_t id, TGPSTimeNS t);
  static void Join(IPropertyObject* observation, int32_t side, IPropertyObject* occupation);

  // The run's inputs over the project, with a fresh log.
  TJobRunInputs Inputs(IObjectFilter* filter = nullptr, bool whole_project = true);
  // The lines of the run's log section.
  std::vector<TLogLine> LogLines() const;
  std::vector<YString> LogTexts() const;

  ComPtr<IPropertyObject> project_;
  TOccupIndex index_;
  ComPtr<ILogStream> log_;
  YString run_folder_ = "/tmp/SOL1A2F.tmp/";

 private:
  std::map<IPropertyObject*, std::pair<int32_t, bool>> epochs_;
};
