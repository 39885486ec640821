/*
 * Builds the data the RTK session tests run on and drives one session from start to commit. The
 * constructor makes the options and a run folder. A test then fills the project with StaticPair or
 * KinematicFixture, calls MakeRun to prepare the job and hand its work out by engine mode, and
 * RunSession to run one RTK job. That order matters, because MakeRun works from the objects,
 * options and folder path present at that moment. TFakeRun holds the job and the context a session
 * works on, and the free functions read properties back or run a Python script.
 */
#include "processing/engine/rtk/tests/rtk_test_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "framework/propobj/property_access.h"
#include "platform/objcore/app_folders.h"
#include "processing/engine/job/processing_option_ids.h"
#include "processing/engine/options/processing_options.h"
#include "processing/engine/results/apply_results.h"
#include "processing/engine/results/processed_positions.h"
#include "processing/engine/rtk/rtk_engine_session.h"

namespace fs = std::filesystem;

namespace {

std::string SamplePath(const std::string& name) { return std::string(KV_SAMPLES_DIR) + "/gnss/" + name; }

}  // namespace

TFakeRun::TFakeRun(IUnknown* environment, IPropertyObject* project, IPropertyObject* options, YString run_folder,
                   ILogStream* log)
    : environment_(environment), project_(project), options_(options), run_folder_(std::move(run_folder)), log_(log) {
  EXPECT_EQ(context_.Init("Omnisat PostProcessing", environment, false), S_OK);
}

TFakeRun::~TFakeRun() {
  // ResultsStep here closes the context but does not release it, so after a normal test it is
  // still held and is released at this point.
  if (!context_.IsReleased()) context_.Release(true, false);
}

// Read afresh from the options on every call, so a later SetEngines shows in the next answer.
TEngineModes TFakeRun::EngineModes() const { return EngineModesOf(ReadJobOptions(options_.Get())); }

// Writes on every call without waiting for a number of commits, and counts the calls so that a
// test can check them.
HRESULT TFakeRun::ResultsStep() {
  ++results_steps;
  context_.Open(true);
  WriteProcessedPoints(job_, &context_, log_);
  TApplyResultsInputs in;
  in.job = &job_;
  in.context = &context_;
  in.log = log_;
  ApplyResults(in);
  context_.Close();
  return S_OK;
}

RtkTest::RtkTest() {
  EXPECT_EQ(CreateProcessingOptions(&options_), S_OK);
  SetEngines(11, 8);
  run_folder_ = MakeRunFolder();
}

RtkTest::~RtkTest() {
  // The run goes first, while the folder and the objects it refers to still exist.
  run_.reset();
  SetAppDir("");
  std::error_code ec;
  // A failed test keeps its folder so that its files can be looked at. The path is empty when
  // mkdtemp failed, and the error code keeps a failed removal from throwing out of the destructor.
  if (!::testing::Test::HasFailure() && !parent_folder_.empty()) fs::remove_all(parent_folder_, ec);
}

YString RtkTest::MakeRunFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rtk-session-XXXXXX";
  // mkdtemp replaces the X characters in place, so from here on the pattern is the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder from " << pattern;
    return "/nonexistent/SOL1A2F.tmp/";
  }
  parent_folder_ = pattern;
  // The name has the shape RTKRunId reads: for SOL1A2F.tmp the run id is 1A2F.
  const std::string folder = pattern + "/SOL1A2F.tmp";
  EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
  return folder + "/";
}

void RtkTest::SetEngines(uint8_t static_engine, uint8_t kinematic_engine) {
  SetU8(options_.Get(), 9, 1);
  SetU8(options_.Get(), 13, static_engine);
  SetU8(options_.Get(), 19, kinematic_engine);
}

void RtkTest::StaticPair(std::optional<std::array<double, 3>> base_position,
                         std::optional<std::array<double, 3>> rover_position) {
  p0759_ = Point("0759", base_position);
  p3040_ = Point("3040", rover_position);
  s0759_ = Source("07590920.05o");
  s3040_ = Source("30400920.05o");
  o0759_ = Occupation({.name = "07590920.05o", .point = p0759_.Get(), .source = s0759_.Get(), .start = 0,
                       .end = 3600, .receiver = "R0759"});
  o3040_ = Occupation({.name = "30400920.05o", .point = p3040_.Get(), .source = s3040_.Get(), .start = 0,
                       .end = 3600, .receiver = "R3040"});
  vector_ = Observation("0759-3040", 1, {o0759_.Get()}, {o3040_.Get()}, p0759_.Get(), p3040_.Get(), 0);
  SetTime(vector_.Get(), 7, TGPSTimeNS(kSampleDay, 0));
  // Property 8 takes a length, not an end time: 3600 seconds from the start of kSampleDay cover
  // the hour of both occupations.
  SetTime(vector_.Get(), 8, TGPSTimeNS(3600, 0));
}

void RtkTest::KinematicFixture(const std::vector<TGPSTimeNS>& times) {
  p0759_ = Point("0759");
  s0759_ = Source("07590920.05o");
  s3040_ = Source("30400920.05o");
  o0759_ = Occupation({.name = "07590920.05o", .point = p0759_.Get(), .source = s0759_.Get(), .start = 0,
                       .end = 3600, .receiver = "R0759"});
  // This occupation gets no point. Each ray brings its own instead.
  o3040_ = Occupation({.name = "30400920.05o", .source = s3040_.Get(), .start = 0, .end = 3600, .kind = 4,
                       .receiver = "R3040"});
  kinematic_ = KinematicRun("3040 kinematic", 5, o0759_.Get(), o3040_.Get());
  for (size_t i = 0; i < times.size(); ++i) {
    // Points and rays grow together, so ray_points_[i], rays_[i] and times[i] belong to one epoch;
    // the points are named K0, K1 and so on.
    ray_points_.push_back(Point(("K" + std::to_string(i)).c_str()));
    rays_.push_back(Ray(kinematic_.Get(), static_cast<uint32_t>(i), p0759_.Get(), ray_points_.back().Get(), times[i]));
  }
}

void RtkTest::MakeRun() {
  // The fake run takes its own copy of the folder path, so a test that wants another run_folder_
  // must set it before this call.
  run_ = std::make_unique<TFakeRun>(env.Get(), project_.Get(), options_.Get(), run_folder_, log_.Get());
  ASSERT_EQ(run_->Job().PrepareProcessingJob(Inputs()), S_OK);
  run_->Job().DistributeByMode(run_->EngineModes());
  ASSERT_FALSE(run_->Job().rtk_jobs.empty());
}

void RtkTest::ExportSampleFiles() {
  for (const auto& [group, file] : run_->Job().files) {
    // One raw file is copied per group, so a group with more sources would be exported
    // incompletely.
    ASSERT_EQ(file.sources.size(), 1u);
    const YString name = GetPropertyString(file.sources.begin()->first, 1);
    YString nav = name;
    // The navigation file differs from the observation file in its last letter only: 07590920.05o
    // gives 07590920.05n.
    nav.back() = 'n';
    // The job's file id is the name: id 3 gives 3.rxd and 3.nav. The ids exist only after MakeRun.
    const std::string to = run_folder_ + std::to_string(file.id);
    fs::copy_file(SamplePath(name), to + ".rxd", fs::copy_options::overwrite_existing);
    fs::copy_file(SamplePath(nav), to + ".nav", fs::copy_options::overwrite_existing);
  }
}

HRESULT RtkTest::RunSession(int32_t job_index) {
  ComPtr<IEngineSession> session;
  EXPECT_EQ(CreateRTKEngineSession(run_.get(), job_index, &session), S_OK);
  if (!session) return E_FAIL;
  const HRESULT started = session->StartSession(env.Get(), log_.Get());
  // A session that did not start has no worker to wait for and is not committed.
  if (started != S_OK) return started;
  // The engine takes a few seconds on the sample pair; a hung one fails
  // the test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(session->IsFinished(), S_OK) << "the session did not end";
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_OK);
  EXPECT_EQ(percent, 100);
  // The commit comes after the worker has finished and runs on the calling thread, where the
  // results are written.
  EXPECT_EQ(session->EndSession(1), S_OK);
  return started;
}

std::vector<std::pair<int32_t, YString>> RtkTest::Lines() const {
  std::vector<std::pair<int32_t, YString>> lines;
  for (const TLogLine& line : LogLines()) lines.emplace_back(line.kind, line.text);
  return lines;
}

// A file that cannot be opened gives an empty string, not an error.
std::string RtkTest::ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<TGPSTimeNS> RtkTest::RinexEpochTimes(const char* file) {
  std::vector<TGPSTimeNS> times;
  std::istringstream text(ReadWhole(SamplePath(file)));
  std::string line;
  bool body = false;
  while (std::getline(text, line)) {
    if (!body) {
      // The line that ends the header is itself skipped; epochs are looked for from the next line
      // on.
      body = line.find("END OF HEADER") != std::string::npos;
      continue;
    }
    // Epoch lines of the sample day: " 05  4  2 hh mm ss.sssssss".
    if (line.compare(0, 10, " 05  4  2 ") != 0) continue;
    const int hour = std::stoi(line.substr(10, 3));
    const int minute = std::stoi(line.substr(13, 3));
    const double second = std::stod(line.substr(15, 11));
    const double whole = std::floor(second);
    // Whole seconds and nanoseconds are kept apart. An epoch at 01:30:15.5 gives 796435200 + 5415
    // = 796440615 seconds and 500000000 nanoseconds.
    times.emplace_back(kSampleDay + static_cast<uint32_t>(hour * 3600 + minute * 60 + whole),
                       static_cast<uint32_t>(std::lround((second - whole) * 1e9)));
  }
  return times;
}

namespace rtk_test {

double DoubleAt(IPropertyObject* o, int32_t id) {
  // NaN fails every near or equal comparison, so a missing value cannot pass for a result.
  double d = std::numeric_limits<double>::quiet_NaN();
  return o->get_Value_raw(id, &d, 0) == S_OK ? d : std::numeric_limits<double>::quiet_NaN();
}
float FloatAt(IPropertyObject* o, int32_t id) {
  float f = std::numeric_limits<float>::quiet_NaN();
  return o->get_Value_raw(id, &f, 0) == S_OK ? f : std::numeric_limits<float>::quiet_NaN();
}
uint16_t StatusAt(IPropertyObject* o) {
  // A missing status and a stored 0 look the same to the caller.
  uint16_t s = 0;
  o->get_Value_raw(60, &s, 0);
  return s;
}
bool IsEmpty(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  return o->get_Value(id, &v, 0) != S_OK || v.GetType() == kBinNone;
}

}  // namespace rtk_test

std::string RunPython(const std::vector<std::string>& arguments, int* code) {
  std::string command = "/usr/bin/python3";
  for (const std::string& argument : arguments) {
    std::string quoted = "'";
    // Inside single quotes the shell takes everything literally except the quote itself, which
    // must be closed, escaped and reopened: it's becomes 'it'\''s'.
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  // Error output joins the returned text, so a Python traceback can be shown by the test that
  // failed.
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *code = -1;
    return "cannot run " + command;
  }
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // The output has been read to its end by now, so the script cannot be stuck on a full pipe. A
  // script ended by a signal has no exit code and gives -1.
  const int status = ::pclose(pipe);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}
