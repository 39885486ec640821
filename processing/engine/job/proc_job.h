// The processing job of one run: the raw-data file groups to export, the
// points with their known positions, the occupations with their antennas
// and epochs, the static and stop-and-go vectors, the stop-and-go and
// kinematic fans and the RTK jobs. The run fills it once during its set-up
// (on the user-interface thread); the task writer writes it, the result
// reader and the RTK session read and update it; it goes with the run.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/framework/commands/object_filter.h"
#include "platform/framework/log_stream.h"
#include "processing/engine/job/engine_modes.h"
#include "processing/engine/job/job_records.h"
#include "processing/engine/job/object_order.h"
#include "processing/engine/job/rtk_jobs.h"

class TOccupIndex;

// Nothing to process: the run inserts no session.
inline constexpr HRESULT KV_S_NO_VECTORS = 0x00040104;

// What job preparation takes from its run.
struct TJobRunInputs {
  IPropertyObject* project = nullptr;
  IObjectFilter* filter = nullptr;  // null passes every object
  TOccupIndex* index = nullptr;     // the engine's, not owned
  TComLogStream log;
  IUnknown* session = nullptr;      // the run, tied to its log section once there is work
  YString run_folder;               // ends with the folder separator
  bool whole_project = true;
};

// The entry of a session's vector or fan list that a result record names by
// its 1-based number; null for a number below 1 or past the list, so a
// record of an unknown number never reads outside the list.
template <class T>
T* ListEntry(const std::vector<T*>& list, int32_t number) {
  if (number < 1 || static_cast<size_t>(number) > list.size()) return nullptr;
  return list[static_cast<size_t>(number) - 1];
}

class TProcJob {
 public:
  using TOccupations = std::map<TOrderedObject, TProcOccup, TOccupationOrder>;
  using TPoints = std::map<TOrderedObject, TProcPoint, TPointOrder>;
  using TVectors = std::map<TOrderedObject, TProcVector, TOccupationOrder>;
  using TFanKey = std::pair<IPropertyObjectSet*, IPropertyObjectSet*>;  // base group, rover group
  using TFans = std::map<TFanKey, TProcFan>;

  TProcJob() = default;
  TProcJob(const TProcJob&) = delete;
  TProcJob& operator=(const TProcJob&) = delete;

  // Logs the run folder, collects vectors and fans and numbers them; 0, or
  // KV_S_NO_VECTORS (logged, kind 50) when there is nothing to process.
  HRESULT PrepareProcessingJob(const TJobRunInputs& run);
  // Walks the project's GPS observations into vectors and fans, then
  // numbers everything.
  HRESULT CollectVectorsAndFans(const TJobRunInputs& run);

  // Enters the occupation (and, for a group new to the job, the group's
  // other enabled occupations); answers its point (may be empty). Only an
  // occupation with raw data (a raw-data file object) is entered.
  TComPropertyObject AddOccupation(IPropertyObject* occupation);
  // The file group an occupation with raw data is exported with; null for
  // one without raw data, which the job never enters.
  IPropertyObjectSet* RawDataGroup(IPropertyObject* occupation) const;
  void FillOccupation(IPropertyObject* occupation, TProcOccup& record);
  void AddPoint(IPropertyObject* point);
  void AddStaticVector(IPropertyObject* observation, TProcVector record);
  void AddStopGoVector(IPropertyObject* observation, TProcVector record);
  void AssignIds();
  // Hands each vector and fan to its processing list or, in an RTK mode, to
  // the RTK jobs.
  void DistributeByMode(const TEngineModes& modes);

  // Lookups by object (points by name).
  TProcOccup* FindOccupation(IPropertyObject* occupation);
  const TProcOccup* FindOccupation(IPropertyObject* occupation) const;
  TProcPoint* FindPoint(IPropertyObject* point);
  const TProcPoint* FindPoint(IPropertyObject* point) const;
  const TProcFile* FindFile(IPropertyObjectSet* group) const;
  // 0 for an antenna not in the job.
  int32_t AntennaId(IPropertyObject* antenna) const;

  // Job preparation's inputs that the readers need afterwards.
  TOccupIndex* index = nullptr;
  TComPropertyObject project;
  bool whole_project = true;

  int32_t extra_point_ids = 0;  // re-occupation point numbers handed out
  int32_t total_rays = 0;
  // Residual records queued while one result file is read, and the
  // highest vector number among them; both start afresh with each file.
  std::vector<TProcResidualRecord> residual_queue;
  int32_t highest_residual_vector = 0;

  std::map<IPropertyObjectSet*, TProcFile> files;
  TOccupations occupations;
  std::map<IPropertyObject*, TProcAntenna> antennas;
  TPoints points;
  TVectors static_vectors, stop_go_vectors;
  TFans kinematic_fans, stop_go_fans;
  double longest_stop_go_vector = 0.0;  // metres

  std::vector<TProcVector*> static_list, stop_go_vector_list;
  std::vector<TProcFan*> stop_go_fan_list, kinematic_fan_list;
  TRTKJobList rtk_jobs;

  // The result reader's cursor in a fan's rays.
  std::map<TGPSTimeNS, TProcRay>::iterator current_ray;

 private:
  void AddRay(TProcFan& fan, IPropertyObject* observation);
  // Pairs of base and rover groups whose rays were left out (and said so)
  // during the walk.
  std::set<TFanKey> refused_fans_;
  bool HasWork() const;
  // The file group's record, made when new; the bool says whether it was.
  std::pair<TProcFile*, bool> FileOf(IPropertyObjectSet* group);
  // Fills and enters an occupation of a placed group; false without a
  // raw-data file object.
  bool EnterOccupation(IPropertyObject* occupation, IPropertyObjectSet* group, TProcOccup record);
  void CollectRay(const TJobRunInputs& run, IPropertyObject* observation, uint8_t flags);
  void CollectVector(const TJobRunInputs& run, IPropertyObject* observation, uint8_t flags);
  void VectorFacts(TProcVector& vector) const;
};
