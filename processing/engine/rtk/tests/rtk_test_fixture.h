// RTK session tests: the sample pair on the host model, a run folder as the
// run makes it (with the raw-data files its export would write), and a
// small run that gives the session what the processing run gives it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/engine_session.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/run/processing_run.h"

// GPS seconds of 2005-04-02 00:00:00, the sample pair's day (the job
// fixture's kDay is 27 days early; the engine dates its epochs for real).
inline constexpr uint32_t kSampleDay = 796435200;

// The sample pair's header positions.
inline constexpr std::array<double, 3> kHeader0759{-3976219.5082, 3382372.5671, 3652512.9849};
inline constexpr std::array<double, 3> kHeader3040{-3978242.4348, 3382841.1715, 3649902.7667};

// What the processing run gives its sessions; its results step writes the
// processed points and the observations' results as the run does.
class TFakeRun final : public TProcessingRun {
 public:
  TFakeRun(IUnknown* environment, IPropertyObject* project, IPropertyObject* options, YString run_folder,
           ILogStream* log);
  ~TFakeRun();

  IUnknown* RunUnknown() override { return environment_.Get(); }
  IPropertyObject* Project() const override { return project_.Get(); }
  IPropertyObject* Options() const override { return options_.Get(); }
  const YString& RunFolder() const override { return run_folder_; }
  TProcJob& Job() override { return job_; }
  TEngineModes EngineModes() const override;
  POExecutionContext& Context() override { return context_; }
  TProcessingUndoAction* UndoAction() const override { return nullptr; }
  const TComLogStream& Log() const override { return log_; }
  IUnknown* Environment() const override { return environment_.Get(); }
  void CountCommit(bool rtk) override {
    ++commits;
    if (rtk) ++rtk_commits;
  }
  HRESULT ResultsStep() override;

  int commits = 0, rtk_commits = 0, results_steps = 0;

 private:
  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObject> project_, options_;
  YString run_folder_;
  TComLogStream log_;
  TProcJob job_;
  POExecutionContext context_;
};

class RtkTest : public JobTest {
 protected:
  RtkTest();
  ~RtkTest() override;

  // Options with the engine settings (and GPS only: the sample pair has
  // GPS navigation data only).
  void SetEngines(uint8_t static_engine, uint8_t kinematic_engine);
  // The sample pair's points (positions optional), occupations over the
  // hour of both files and the static vector 0759 -> 3040 over that hour.
  void StaticPair(std::optional<std::array<double, 3>> base_position,
                  std::optional<std::array<double, 3>> rover_position);
  // A kinematic observation of 3040's file (no point) against 0759 with
  // one ray per time, each on a point of its own; the base point has no
  // position.
  void KinematicFixture(const std::vector<TGPSTimeNS>& times);
  // A run over the prepared job, its work handed out by the options'
  // engine modes.
  void MakeRun();
  // Copies the sample files in as the raw-data export names them.
  void ExportSampleFiles();

  // Runs the session of RTK job 0: start, wait for its worker, commit.
  // Answers StartSession's result.
  HRESULT RunSession(int32_t job_index = 0);
  std::vector<std::pair<int32_t, YString>> Lines() const;

  YString MakeRunFolder();
  static std::string ReadWhole(const std::string& path);
  // The sample file's epoch times.
  static std::vector<TGPSTimeNS> RinexEpochTimes(const char* file);

  ComPtr<IPropertyObject> options_;
  ComPtr<IPropertyObject> p0759_, p3040_, s0759_, s3040_, o0759_, o3040_, vector_, kinematic_;
  std::vector<ComPtr<IPropertyObject>> ray_points_, rays_;
  std::string parent_folder_;
  std::unique_ptr<TFakeRun> run_;
};

namespace rtk_test {
// Property reads: NaN (0 for the status) when the object holds no value.
double DoubleAt(IPropertyObject* o, int32_t id);
float FloatAt(IPropertyObject* o, int32_t id);
uint16_t StatusAt(IPropertyObject* o);
bool IsEmpty(IPropertyObject* o, int32_t id);
}  // namespace rtk_test

// Runs a script with /usr/bin/python3; its standard output, and its exit
// code in `code`.
std::string RunPython(const std::vector<std::string>& arguments, int* code);
