// Any bytes as rnx2rtkp's solution and residual files (split at the first
// zero byte), taken the whole way a processing run takes the tool's output:
// read by the processing core into the records of a static vector, a
// kinematic fan and a raw-filter occupation (which must keep to the result
// file's limits: finite single-precision values, correlations within
// [-1, 1], times within their days), written as the core's result files
// (static, kinematic, and stop-and-go with both), and read one after the
// other by the processing session's own result reader into a small
// prepared job on the host model: the sample pair's two points, a static
// vector between them with residuals of an earlier run, and a kinematic fan
// whose rays sit at rover epochs (two of them .996 epochs, one epoch
// without a ray, and an event ray), inside the run's execution context with
// its undo action. Every input gets a fresh environment and job.
//
// Seeds: the tool's own output on the sample pair, made in a scratch folder
// from the configuration the core writes (the demo's gnss-rnx2rtkp.conf,
// or a unit's recorded .conf), e.g.
//   rnx2rtkp -k static.conf -o static.pos 30400920.05o 07590920.05o *.05n
//   (cat static.pos; printf '\0'; cat static.pos.stat) > seeds/static
//   (with pos1-posmode=kinematic) cat kinematic.pos > seeds/kinematic
//   head -c 4000 seeds/static > seeds/static-head   (short inputs run faster)
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/parser/parser_log.h"
#include "platform/framework/environment.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/undo.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/objcore/resources.h"
#include "platform/proccore/result_records.h"
#include "platform/proccore/unit_results.h"
#include "processing/engine/job/proc_job.h"
#include "processing/engine/results/processing_result_reader.h"
#include "processing/engine/undo/processing_undo_action.h"

namespace {

using namespace kvproccore;

// The log lines the reader formats.
#define KV_STRING(id, text) {"STRING", id, LANG_NEUTRAL_ID, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1}
const ResourceEntry kStrings[] = {
    KV_STRING(127, "Import processing result from %s"),
    KV_STRING(136, "inverted"),
    KV_STRING(137, "Vector[%s:%d]: dx=%.3f dy=%.3f dz=%.3f %s"),
    KV_STRING(138, "Base[%s:%d]: x=%.3f y=%.3f z=%.3f Rover[%s:%d]: x=%.3f y=%.3f z=%.3f"),
    KV_STRING(139, "Fan[%d]: BasePoint[%s]: x=%.3f y=%.3f z=%.3f"),
    KV_STRING(142, "Point [%s:%d]: x=%.3f y=%.3f z=%.3f"),
};
#undef KV_STRING
const ResourceTable kTable{kStrings, std::size(kStrings)};

// The sample day, 2005-04-02 (GPS week 1316, Saturday), in GPS seconds.
constexpr uint32_t kSampleDay = 9218u * 86400u;
constexpr GpsNs kSecond = 1000000000;
// The rover's epochs in milliseconds after the day's start, drifting as
// the sample rover's do; the fan has a ray at every one but the fourth.
constexpr int64_t kRoverEpochMs[] = {0, 30000, 60000, 89996, 119996, 150000};
constexpr size_t kEpochWithoutRay = 3;
constexpr uint32_t kEventRaySeconds = 45;
// Where the vector's residuals of an earlier run were.
constexpr int32_t kEarlierResidualSecond = static_cast<int32_t>(kSampleDay) + 30;

// One folder per process, so that parallel workers never share one; it
// ends with the separator, as a run folder does.
std::string g_run_folder;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRecords(const std::vector<ResultRecord>& records) {
  for (const ResultRecord& record : records) {
    if (auto* ray = std::get_if<TRXDRay>(&record)) {
      Check(ray->milliseconds_of_day >= 0 && ray->milliseconds_of_day < 86400000 && ray->days >= 0);
      for (float sigma : ray->sigma) Check(std::isfinite(sigma));
    } else if (auto* residual = std::get_if<TRXDResidual>(&record)) {
      Check(residual->entries.size() <= UINT16_MAX);
    } else if (auto* vector = std::get_if<TRXDVector>(&record)) {
      for (float rho : vector->rho) Check(rho >= -1 && rho <= 1);
      for (float sigma : vector->sigma) Check(std::isfinite(sigma));
      Check(std::isfinite(vector->quality));
    } else if (auto* occupation = std::get_if<TRXDOccupation>(&record)) {
      for (float rho : occupation->rho) Check(rho >= -1 && rho <= 1);
      for (float sigma : occupation->sigma) Check(std::isfinite(sigma));
    }
  }
}

// Writes the records as the core does; false when the file could not be
// put in place.
bool WriteResultFile(const std::string& path, const std::vector<ResultRecord>& records) {
  std::string error;
  std::unique_ptr<IResultWriter> writer = RxdResultWriterFactory()(path, &error);
  if (!writer) return false;
  for (const ResultRecord& record : records) {
    if (!writer->Write(record)) {
      writer->Abandon();
      return false;
    }
  }
  return writer->Commit(&error);
}

TStoredBinValue Text(const std::string& text) { return TStoredBinValue::Text(text.c_str()); }

// The host objects and the job of one input; destroyed with it.
class SmallJob {
 public:
  SmallJob() {
    Check(KVCoCreateEnvironment(true, &env_) == S_OK);
    Check(KVCoCreateLog("Processing", &log_) == S_OK);
    project_ = New(CLSID_HostProject);
    project_->set_Value(1, Text("/jobs/gnss-0759-3040.kvp"), 0, 0, nullptr);
    job_.project = project_.Get();

    base_ = JobPoint("0759", {-3976219.5082, 3382372.5671, 3652512.9849});
    rover_ = JobPoint("3040", {-3978242.4348, 3382841.1715, 3649902.7667});
    MakeVector();
    MakeFan();
  }
  SmallJob(const SmallJob&) = delete;
  SmallJob& operator=(const SmallJob&) = delete;
  ~SmallJob() { fixture_.DestroyAll(); }

  // Reads the result file of `kind` from the run folder as the session
  // does, inside the run's context with its undo action.
  void Read(int32_t kind) {
    POExecutionContext ctx;
    Check(ctx.Init("Process", env_.Get(), true) == S_OK);
    auto* action = new TProcessingUndoAction(true);
    action->AddRefAction();
    ComPtr<IOleUndoUnit> unit;
    if (KVCoCreateUndoUnit("", ctx.GetUndoManager(), action, &unit) == S_OK) ctx.GetUndoManager()->Add(unit.Get());

    TResultReaderInputs inputs;
    inputs.job = &job_;
    // As the sessions: the static one has vectors, the kinematic one fans,
    // the stop-and-go one both.
    inputs.vectors = kind != 3 ? &vector_list_ : nullptr;
    inputs.fans = kind != 1 ? &fan_list_ : nullptr;
    inputs.context = &ctx;
    inputs.undo = action;
    inputs.log = log_.Get();
    inputs.save_residuals = true;
    TProcessingResultReader reader(inputs);
    TParserLog callback;
    callback = TComLogStream(log_.Get());
    reader.ReadResults(g_run_folder, kind, &callback);

    action->ReleaseAction();
    ctx.Release(true, false);
  }

 private:
  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> object;
    Check(KVCoGetNewObj(clsid, env_.Get(), &object) == S_OK && object);
    fixture_.Adopt(object.Get());
    return object;
  }

  // A point of the project and of the job, its position known roughly.
  ComPtr<IPropertyObject> JobPoint(const std::string& name, const std::array<double, 3>& xyz) {
    ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
    point->set_Value(1, Text(name), 0, 0, nullptr);
    point->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
    job_.AddPoint(point.Get());
    TProcPoint* record = job_.FindPoint(point.Get());
    Check(record != nullptr);
    record->type = 2;
    record->rms = 10;
    record->id = static_cast<int32_t>(job_.points.size());
    record->position = xyz;
    return point;
  }

  void MakeVector() {
    ComPtr<IPropertyObject> observation = New(CLSID_HostStaticVector);
    observation->set_Value(1, Text("0759-3040"), 0, 0, nullptr);
    observation->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
    observation->set_Object(3, base_.Get(), 0, nullptr, -1);
    observation->set_Object(4, rover_.Get(), 0, nullptr, -1);
    ComPtr<IResidualStore> store;
    if (observation->QueryInterface(IID_OF(IResidualStore), store.AsVoidOut()) == S_OK) {
      std::vector<uint8_t> epoch(kResidualEpochHeadBytes + kResidualEntryBytes, 0);
      std::memcpy(epoch.data(), &kEarlierResidualSecond, sizeof kEarlierResidualSecond);
      epoch[8] = 1;
      store->AddEpoch(epoch.data(), static_cast<uint32_t>(epoch.size()));
    }
    vector_.id = 1;
    vector_.observation = observation.Get();
    vector_.base_point = base_.Get();
    vector_.rover_point = rover_.Get();
    vector_list_.push_back(&vector_);
  }

  void MakeFan() {
    ComPtr<IPropertyObject> run = New(CLSID_HostKinematicObservation);
    run->set_Value(1, Text("kinematic 0759-3040"), 0, 0, nullptr);
    run->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
    fan_.id = 1;
    fan_.base_point = base_.Get();
    fan_.kinematic_objects.emplace(run.Get(), TComPropertyObject(run.Get()));
    for (size_t i = 0; i < std::size(kRoverEpochMs); ++i) {
      if (i == kEpochWithoutRay) continue;
      const int64_t ms = kRoverEpochMs[i];
      const TGPSTimeNS time(kSampleDay + static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000000u);
      ComPtr<IPropertyObject> point = JobPoint("K" + std::to_string(i), {-3978242.0, 3382841.0, 3649902.0});
      TProcRay& ray = fan_.rays[time];
      ray.index = static_cast<int32_t>(i);
      ray.observation = Ray(run.Get(), static_cast<uint32_t>(i), point.Get(), time).Get();
    }
    const TGPSTimeNS event_time(kSampleDay + kEventRaySeconds, 0);
    TProcRay& event = fan_.rays[event_time];
    event.event_ray = 1;
    event.observation = Ray(run.Get(), 99, nullptr, event_time).Get();
    fan_.event_rays.push_back(&event);
    fan_.has_event_rays = 1;
    fan_list_.push_back(&fan_);
  }

  ComPtr<IPropertyObject> Ray(IPropertyObject* run, uint32_t element, IPropertyObject* point, TGPSTimeNS time) {
    ComPtr<IPropertyObject> ray = New(CLSID_HostAutoTopoObservation);
    ray->set_Value(1, Text("ray " + std::to_string(element)), 0, 0, nullptr);
    ray->set_Value(58, TStoredBinValue::Of(kBinUnsigned, element), 0, 0, nullptr);
    ray->set_Object(57, run, 0, nullptr, -1);
    ray->set_Object(3, base_.Get(), 0, nullptr, -1);
    if (point != nullptr) ray->set_Object(4, point, 0, nullptr, -1);
    ray->set_Value_raw(7, &time, 0, 0, nullptr);
    return ray;
  }

  ComPtr<IUnknown> env_;
  ComPtr<ILogStream> log_;
  THostFixture fixture_;  // destroys the objects, links and all
  ComPtr<IPropertyObject> project_, base_, rover_;
  TProcJob job_;
  TProcVector vector_;
  TProcFan fan_;
  std::vector<TProcVector*> vector_list_;
  std::vector<TProcFan*> fan_list_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_run_folder = (std::filesystem::temp_directory_path() /
                  ("fuzz_rtklib_output_" + std::to_string(::getpid())))
                     .string() +
                 "/";
  std::filesystem::create_directories(g_run_folder);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_run_folder, ec);
  });
  RegisterHostObjectModel();
  RegisterModuleResources(GetModuleInstance(), &kTable);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view pos = input.substr(0, split);
  const std::string_view stat = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const SolutionFile solutions = ReadSolutionFile(pos);
  const ResidualFile residuals = ReadResidualFile(stat);

  WorkUnit unit;
  unit.number = 1;
  RunOutcome outcome;
  for (int64_t ms : kRoverEpochMs) outcome.rover_epochs.push_back(GpsNs(kSampleDay) * kSecond + ms * 1000000);
  outcome.max_ray_rms = 10.9;

  unit.kind = UnitKind::kVector;
  const std::vector<ResultRecord> vector_records = VectorResults(unit, solutions, residuals, outcome);
  CheckRecords(vector_records);
  unit.kind = UnitKind::kFan;
  const std::vector<ResultRecord> fan_records = FanResults(unit, solutions, outcome);
  CheckRecords(fan_records);
  RunOutcome unknown_epochs = outcome;
  unknown_epochs.rover_epochs.clear();
  CheckRecords(FanResults(unit, solutions, unknown_epochs));
  unit.kind = UnitKind::kOccupation;
  unit.end = GpsMs(kSampleDay + 86400) * 1000;
  CheckRecords(OccupationResults(unit, solutions, outcome));

  // Result file kinds: 1 static, 2 stop-and-go (vectors, then fans), 3
  // kinematic. The stop-and-go file is read last, into a job that the other
  // two have processed already.
  std::vector<ResultRecord> stop_go_records = vector_records;
  stop_go_records.insert(stop_go_records.end(), fan_records.begin(), fan_records.end());
  Check(WriteResultFile(ResultFileName(g_run_folder, 1), vector_records));
  Check(WriteResultFile(ResultFileName(g_run_folder, 2), stop_go_records));
  Check(WriteResultFile(ResultFileName(g_run_folder, 3), fan_records));
  SmallJob job;
  job.Read(1);
  job.Read(3);
  job.Read(2);
  return 0;
}
