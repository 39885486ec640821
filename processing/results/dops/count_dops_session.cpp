/*
 * Works through a run's job and puts HDOP and VDOP into its vectors and fan rays. PrepareSession
 * copies what the host objects hold into inputs_, Execute works from those copies and writes into
 * the job, and Commit reports to the group and asks for its results step. Whatever Execute looks
 * up with Find must have been taken in PrepareSession. The items share store_ and cache_, which is
 * why static vectors are sorted and each fan fills the store once.
 */
#include "processing/results/dops/count_dops_session.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <set>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "processing/engine/run/processing_run.h"
#include "processing/results/dops/dop_strings.h"

namespace {

constexpr int32_t kOptElevationMask = 8;

// The epochs an occupation would hold at its recording interval.
uint64_t NominalEpochCount(const TDopOccupation* occupation) {
  if (occupation == nullptr) return 0;
  const uint32_t interval = occupation->epochs.interval_ms;
  if (interval == 0) return 0;
  const TGPSTimeNS& duration = occupation->duration;
  const double seconds = duration.Seconds() + duration.Nanoseconds() * 1e-9;
  // For 90.5 s at 15000 ms this is 90500 / 15000 = 6.03, so 6 epochs; a part of an interval does
  // not count.
  return static_cast<uint64_t>(std::trunc(seconds * 1000.0 / interval));
}

// Orders the static vectors so that those sharing their longer occupation
// come one after another and the epoch cache keeps it between them: by
// the longer occupation's count and identity, then the shorter's. The
// vector itself settles a tie, so two vectors over the same occupations
// both get their DOPs.
struct TPairRecord {
  uint64_t larger_count = 0;
  IPropertyObject* larger = nullptr;
  uint64_t smaller_count = 0;
  IPropertyObject* smaller = nullptr;
  TProcVector* vector = nullptr;
  const TDopObservation* observation = nullptr;

  bool operator<(const TPairRecord& o) const {
    // Identities compare as addresses, in one total order.
    const auto less = std::less<const void*>();
    if (larger_count != o.larger_count) return larger_count < o.larger_count;
    if (larger != o.larger) return less(larger, o.larger);
    if (smaller_count != o.smaller_count) return smaller_count < o.smaller_count;
    if (smaller != o.smaller) return less(smaller, o.smaller);
    return less(vector, o.vector);
  }
};

// The first base and the first rover alone decide the order. A missing side gets a null identity
// and the count 0.
TPairRecord PairRecordOf(TProcVector& vector, const TDopObservation& observation) {
  const TDopOccupation* base = observation.bases.empty() ? nullptr : observation.bases.front();
  const TDopOccupation* rover = observation.rovers.empty() ? nullptr : observation.rovers.front();
  TPairRecord record;
  record.vector = &vector;
  record.observation = &observation;
  uint64_t base_count = NominalEpochCount(base), rover_count = NominalEpochCount(rover);
  record.larger = base != nullptr ? base->occupation : nullptr;
  record.smaller = rover != nullptr ? rover->occupation : nullptr;
  // At equal counts the base stays the longer one. With 100 base and 250 rover epochs, identities
  // and counts are both swapped, giving larger_count 250 and smaller_count 100.
  if (rover_count > base_count) {
    std::swap(record.larger, record.smaller);
    std::swap(base_count, rover_count);
  }
  record.larger_count = base_count;
  record.smaller_count = rover_count;
  return record;
}

}  // namespace

int32_t DopElevationMask(IPropertyObject* options) {
  // The property is read as unsigned, so the cast brings a stored negative back: 4294967291 is -5
  // again and clamps to 0, while 120 clamps to 90.
  const auto stored = static_cast<int32_t>(GetPropertyULong(options, kOptElevationMask));
  return std::clamp(stored, 0, 90);
}

HRESULT TCountDOPsSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TCountDOPsSession::Init(TProcessingRun* group) {
  group_ = group;
  project_ = group != nullptr ? group->Project() : nullptr;
  // Read here, on the host's thread, from the run's own copy of the options.
  mask_degrees_ = group != nullptr ? DopElevationMask(group->Options()) : 0;
  cache_.reset();
  SetProgress(0);
  SetCurrentState(kSessionWorking);
  return S_OK;
}

const TComLogStream& TCountDOPsSession::Log() const {
  static const TComLogStream kNone;
  // The session's own stream comes first, then the group's; the empty static one serves a session
  // that has neither.
  if (LogStream()) return LogStream();
  return group_ != nullptr ? group_->Log() : kNone;
}

void TCountDOPsSession::StepProgress(uint64_t total) {
  // With 200 items and 50 done this gives 99 * 50 / 200 = 24. The count rises afterwards, so the
  // first item shows 0, and the min caps the value at 99.
  if (total != 0) SetProgress(static_cast<int32_t>(99 * std::min(done_, total) / total));
  ++done_;
}

HRESULT TCountDOPsSession::PrepareSession() {
  inputs_.Clear();
  refused_spans_.clear();
  if (group_ == nullptr) return S_OK;
  const TProcJob& job = group_->Job();
  for (const auto* vectors : {&job.static_vectors, &job.stop_go_vectors})
    for (const auto& [key, vector] : *vectors)
      if (vector.processed) inputs_.Take(vector.observation.get(), job);
  for (const auto* fans : {&job.stop_go_fans, &job.kinematic_fans}) {
    for (const auto& [key, fan] : *fans) {
      // The fan's store comes from the bases of its first ray, whatever
      // that ray is.
      if (!fan.rays.empty()) inputs_.Take(fan.rays.begin()->second.observation.get(), job);
      // The first ray may come by again here; Take then returns the record it already has.
      for (const auto& [time, ray] : fan.rays)
        if (ray.solved && !ray.event_ray) inputs_.Take(ray.observation.get(), job);
    }
  }
  return S_OK;
}

HRESULT TCountDOPsSession::Execute() {
  if (group_ == nullptr) {
    SetProgress(100);
    return S_OK;
  }
  // The run stays while its last child works.
  const ComPtr<IUnknown> hold_group(group_->RunUnknown());
  cache_ = std::make_unique<TEpochCache>(false);
  const YString title = LoadModuleString(dop_strings::kComputeDops);
  SetStatusText(title);
  Log().Message(title, kLogInfo);

  TProcJob& job = group_->Job();
  // total_rays is signed; without the max a negative count would become a huge unsigned total.
  const uint64_t total = job.static_vectors.size() + job.stop_go_vectors.size() +
                         static_cast<uint64_t>(std::max(job.total_rays, 0));
  done_ = 0;
  bool stopped = false;
  auto compute = [&](TProcVector& vector, const TDopObservation* observation) {
    double hdop = 0, vdop = 0;
    vector.dop_valid =
        observation != nullptr && ObservationDOP(*observation, &hdop, &vdop, mask_degrees_, nullptr) ? 1 : 0;
    // When no DOPs come out, the old numbers stay in dop, so dop_valid has to be read first.
    if (vector.dop_valid) vector.dop = {hdop, vdop};
  };

  // The records point into the job's map and into inputs_, so neither may lose entries until the
  // loop over the pairs is done.
  std::set<TPairRecord> pairs;
  for (auto& [key, vector] : job.static_vectors)
    if (vector.processed)
      if (const TDopObservation* observation = inputs_.Find(vector.observation.get()))
        pairs.insert(PairRecordOf(vector, *observation));
  for (const TPairRecord& pair : pairs) {
    compute(*pair.vector, pair.observation);
    StepProgress(total);
    if ((stopped = StopRequested())) break;
  }

  for (auto it = job.stop_go_vectors.begin(); !stopped && it != job.stop_go_vectors.end(); ++it) {
    if (it->second.processed) compute(it->second, inputs_.Find(it->second.observation.get()));
    // Unprocessed vectors count as a step here, since the total includes them.
    StepProgress(total);
    stopped = StopRequested();
  }

  for (auto* fans : {&job.stop_go_fans, &job.kinematic_fans}) {
    for (auto fan = fans->begin(); !stopped && fan != fans->end(); ++fan) {
      auto& rays = fan->second.rays;
      if (rays.empty()) continue;
      // One store for the fan, from the bases of its first ray.
      store_.Clear();
      // The store has just been cleared, so if this observation is missing the fan does not work
      // with the satellites of the fan before it.
      if (const TDopObservation* first = inputs_.Find(rays.begin()->second.observation.get())) FillFromBases(*first);
      for (auto it = rays.begin(); !stopped && it != rays.end(); ++it) {
        TProcRay& ray = it->second;
        if (ray.solved && !ray.event_ray) {
          double hdop = 0, vdop = 0;
          const TDopObservation* observation = inputs_.Find(ray.observation.get());
          // Passing the ray makes ObservationDOP use the store as filled for the fan; compute
          // passes null, and the store is refilled for each vector.
          ray.dop_valid =
              observation != nullptr && ObservationDOP(*observation, &hdop, &vdop, mask_degrees_, &ray) ? 1 : 0;
          if (ray.dop_valid) ray.dop = {hdop, vdop};
          StepProgress(total);
        }
        stopped = StopRequested();
      }
    }
  }

  Log().Message(title + (stopped ? " -" : " OK"), kLogInfo);
  if (!stopped) SetProgress(100);
  cache_.reset();
  // A stopped run answers 1, which SUCCEEDED still accepts; the items done so far keep their
  // values.
  return stopped ? 1 : 0;
}

HRESULT TCountDOPsSession::Commit() {
  inputs_.Clear();
  if (group_ == nullptr) return S_OK;
  // Counted before the results step is asked for, because that step depends on which children have
  // committed.
  group_->CountCommit(false);
  const HRESULT hr = group_->ResultsStep();
  // The results step goes on while others are still to commit; that is no
  // failure of this session.
  return hr == kSessionGoesOn ? S_OK : hr;
}

HRESULT TCountDOPsSession::Revert() {
  // Only the copies are dropped; DOPs already written into the job stay there.
  inputs_.Clear();
  return S_OK;
}

HRESULT CreateCountDOPsSession(TProcessingRun* group, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<TCountDOPsSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  // The first reference is taken before anything can fail, so that Release destroys the session on
  // failure. On success it passes to the caller.
  session->AddRef();
  HRESULT hr = session->FinalConstruct();
  if (SUCCEEDED(hr)) hr = session->Init(group);
  if (FAILED(hr)) {
    session->Release();
    return hr;
  }
  *out = session;
  return S_OK;
}
