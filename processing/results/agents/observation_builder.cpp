/*
 * Turns a pair of occupations into an observation in the host's job, and later recomputes or
 * reverses static vectors that exist. SetProject has to come first, because a build without a
 * project does nothing. BuildObservation looks for an observation the pair already has, gathers
 * the common time and satellites in a TPair, lets one of two makers create the object, joins it to
 * the job and then links rover and base. For a rover without a point, WalkEpochs finishes the work
 * by filling in the elements. Values of a new object are written raw before it joins the job,
 * while values of existing observations change through set_value in the caller's context.
 */
#include "processing/results/agents/observation_builder.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "framework/propobj/property_access.h"
#include "framework/text/natural_compare.h"
#include "framework/values/typed_value.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "processing/results/agents/pairing_measures.h"
#include "processing/results/agents/set_members.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropStartPoint = 3;
constexpr int32_t kPropEndPoint = 4;
constexpr int32_t kPropObservationTime = 7;
constexpr int32_t kPropObservationSpan = 8;
constexpr int32_t kPropOccupationStart = 9;
constexpr int32_t kPropOccupationEnd = 10;
constexpr int32_t kPropKind = 15;
// The three components change sign together when a vector is reversed; the first id alone is used
// to size a kinematic observation.
constexpr int32_t kPropVector[] = {19, 20, 21};
constexpr int32_t kPropSigmaX = 90;
constexpr int32_t kPropFlags = 46;
constexpr int32_t kPropBases = 55;
constexpr int32_t kPropRovers = 56;
constexpr int32_t kPropEpochs = 62;
constexpr int32_t kPropGpsSatellites = 63;
constexpr int32_t kPropGlonassSatellites = 64;
constexpr int32_t kPropRecordingInterval = 79;
// These ids apply to ray objects: 3 is the number on a ray, but the start point on an observation.
constexpr int32_t kPropRayNumber = 3;
constexpr int32_t kPropRayRun = 61;
constexpr int32_t kPropRayPoint = 2;

TComPropertyObject FirstMember(IPropertyObject* object, int32_t id) {
  const TComPropertyObjectSet set(object, id, nullptr);
  return set.count() > 0 ? set.get_at(0) : TComPropertyObject();
}

bool IsStopAndGoKind(uint8_t kind) { return kind == kOccupationStopAndGoStop || kind == kOccupationStopAndGoMove; }

// Whole seconds from `start` to `end`, never below 0.
int64_t CommonSeconds(const TGPSTimeNS& start, const TGPSTimeNS& end) {
  // Widening to 64 bits before subtracting lets an end before the start come out negative and be
  // cut to 0 instead of wrapping to a huge span.
  return std::max<int64_t>(0, int64_t{end.Seconds()} - int64_t{start.Seconds()});
}

// Expects a count that is not negative, as CommonSeconds gives; only the upper end is clamped
// before the cast narrows it.
TGPSTimeNS SpanOfSeconds(int64_t seconds) {
  return TGPSTimeNS(static_cast<uint32_t>(std::min<int64_t>(seconds, std::numeric_limits<uint32_t>::max())), 0);
}

// A null occupation, one without raw data and a failed count all give 0, on which
// MakeKinematicObservation gives up.
uint32_t RawEpochCount(IPropertyObject* occupation) {
  ComPtr<IRawEpochSource> source;
  uint32_t count = 0;
  if (occupation != nullptr && SUCCEEDED(occupation->QueryInterface(IID_OF(IRawEpochSource), source.AsVoidOut())) &&
      source && SUCCEEDED(source->GetEpochCount(&count)))
    return count;
  return 0;
}

// floor(a / b) for b > 0 and any a.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void TObservationBuilder::SetProject(IPropertyObject* project, IUnknown* environment) {
  project_ = project;
  environment_ = environment;
  // FindPoint searches this set by name. Without a project it is empty and lookups find nothing.
  points_ = project != nullptr ? TComPropertyObjectSet(project, kPropOwner, &CLSID_HostPoint) : TComPropertyObjectSet();
}

ComPtr<IRawEpochSource> TObservationBuilder::RawEpochsOf(IPropertyObject* rover) const {
  ComPtr<IRawEpochSource> source;
  if (rover != nullptr) rover->QueryInterface(IID_OF(IRawEpochSource), source.AsVoidOut());
  return source;
}

// The object is made in the environment but belongs to no job until its owner is set. Failure
// gives an empty object, so callers test the result before using it.
TComPropertyObject TObservationBuilder::NewObject(REFCLSID clsid) const {
  ComPtr<IPropertyObject> made;
  if (FAILED(KVCoGetNewObj(clsid, environment_, &made))) return TComPropertyObject();
  return TComPropertyObject(made.Get());
}

TComPropertyObject TObservationBuilder::FindPoint(const YString& name) const {
  return points_ ? points_.find_by_key(TBinValue<YString>(name)) : TComPropertyObject();
}

uint32_t TObservationBuilder::EpochsInSpan(int64_t seconds, uint32_t interval_ms) {
  if (interval_ms == 0) return 0;
  // The interval divides as a real number (500 ms fits twice in a second);
  // counted in milliseconds it stays exact.
  const int64_t epochs = std::max<int64_t>(0, seconds) * 1000 / interval_ms;
  // A span shorter than one interval still counts as one epoch: 10 s at 15000 ms gives 10000 /
  // 15000 = 0, hence 1. By contrast, 60 s at 500 ms gives 120.
  if (epochs == 0) return 1;
  return static_cast<uint32_t>(std::min<int64_t>(epochs, std::numeric_limits<uint32_t>::max()));
}

TComPropertyObject TObservationBuilder::FindObservation(IPropertyObject* x, IPropertyObject* y) {
  // BuildObservation passes its base as X, which may be null; that lookup simply finds nothing.
  if (x == nullptr) return TComPropertyObject();
  for (const TComPropertyObject& observation : Members(x, kPropRovers)) {
    const TComPropertyObjectSet bases(observation.get(), kPropBases, nullptr);
    // An empty base set matches only when Y is null, so a run without base is never taken for the
    // observation of a pair.
    if (y == nullptr ? bases.count() == 0 : bases && bases.get()->contains(y) == S_OK) return observation;
  }
  return TComPropertyObject();
}

void TObservationBuilder::BuildObservation(IPropertyObject* base, IPropertyObject* rover, bool notify,
                                           POExecutionContext* ctx) {
  if (rover == nullptr || project_ == nullptr) return;
  TPair pair;
  pair.base = base;
  pair.rover = rover;
  pair.stop_and_go = IsStopAndGoKind(GetPropertyByte(rover, kPropKind));

  // Both directions are tried because NormalizeStaticVector may have swapped the roles since the
  // pair was built. Without a base the first lookup finds nothing and the second finds the rover's
  // run without base.
  TComPropertyObject existing = FindObservation(base, rover);
  if (!existing) existing = FindObservation(rover, base);
  if (existing) {
    // The pair is processed again. A kinematic observation stays one: its
    // rays are processed only while it carries the kinematic bit.
    uint8_t flags = kObservationProcessed | (pair.stop_and_go ? kObservationStopAndGo : 0);
    if (existing->is_GUID(CLSID_HostKinematicObservation) == S_OK) flags |= kObservationKinematic;
    existing.set_value(kPropFlags, TBinValue<uint8_t>(flags), 0, notify, ctx);
    return;
  }

  // Without a base the rover stands in for it, so the common span below becomes the rover's own.
  IPropertyObject* times_of_base = base != nullptr ? base : rover;
  pair.rover_start = IPropertyObject_GetTime(rover, kPropOccupationStart);
  pair.start = std::max(IPropertyObject_GetTime(times_of_base, kPropOccupationStart), pair.rover_start);
  pair.end = std::min(IPropertyObject_GetTime(times_of_base, kPropOccupationEnd),
                      IPropertyObject_GetTime(rover, kPropOccupationEnd));
  // The counts of every satellite both saw, not the pairing rule's.
  pair.gps = static_cast<uint8_t>(CountCommonSatellites(base, rover, kGpsSelector));
  pair.glonass = static_cast<uint8_t>(CountCommonSatellites(base, rover, kGlonassSelector));
  pair.rover_interval_ms = GetPropertyULong(rover, kPropRecordingInterval);
  pair.base_interval_ms = base != nullptr ? GetPropertyULong(base, kPropRecordingInterval) : pair.rover_interval_ms;

  // This point decides the kind of observation: with one the rover gets a static vector, without
  // one a kinematic observation.
  const TComPropertyObject point = TComPropertyObject(rover).get_object(2);
  TComPropertyObject observation;
  uint32_t elements = 0;
  if (point ? !MakeStaticVector(pair, &observation) : !MakeKinematicObservation(pair, &elements, &observation))
    return;

  // Joining the job comes before the links, so a failure here leaves base and rover untouched.
  if (FAILED(observation.set_object(kPropOwner, project_, notify, ctx))) return;
  // Taken before the new observation is linked: an earlier base-less
  // observation of the rover lends its points to the new elements.
  const TComPropertyObject earlier_run = FindObservation(rover, nullptr);
  // This too must be read before the rover is linked below, or the count would include the new
  // observation. WalkEpochs uses it to decide whether an existing kinematic point of the same name
  // may be taken.
  const bool had_rover = TComPropertyObjectSet(rover, kPropRovers, nullptr).count() > 0;
  if (base != nullptr) {
    TComPropertyObjectSet(observation.get(), kPropBases, nullptr).insert_ex(base, notify, ctx, -1);
  } else {
    // A run without base starts with a ray of its own that has no point.
    const TComPropertyObject ray = NewObject(CLSID_HostKinematicEpoch);
    if (ray) {
      // Number 0 keeps this ray apart from the element rays, which count from 1. WalkEpochs looks
      // for the ray of element k in an earlier run at position k + 1, so it relies on this ray
      // holding position 0.
      const uint32_t number = 0;
      IPropertyObject_SetRaw(ray.get(), kPropRayNumber, &number, 0, true, nullptr);
      ray.set_object(kPropRayRun, observation.get(), true, ctx);
      ray.set_object(kPropRayPoint, nullptr, true, ctx);
    }
  }
  TComPropertyObjectSet(observation.get(), kPropRovers, nullptr).insert_ex(rover, notify, ctx, -1);
  // WalkEpochs destroys the observation when it takes no element, so nothing may use it after this
  // call.
  if (!point) WalkEpochs(pair, observation, earlier_run, had_rover, elements, notify, ctx);
}

bool TObservationBuilder::MakeStaticVector(const TPair& pair, TComPropertyObject* made) const {
  const TComPropertyObject vector = NewObject(CLSID_HostStaticVector);
  if (!vector) return false;
  IPropertyObject* v = vector.get();
  const int64_t common = CommonSeconds(pair.start, pair.end);
  const TGPSTimeNS span = SpanOfSeconds(common);
  IPropertyObject_SetRaw(v, kPropObservationTime, &pair.start, 0, true, nullptr);
  IPropertyObject_SetRaw(v, kPropObservationSpan, &span, 0, true, nullptr);
  // Both receivers record together only at the slower rate: with 1000 ms and 15000 ms, a common
  // span of 300 s gives 20 epochs. If both intervals are 0, no epoch count is written.
  const uint32_t interval = std::max(pair.base_interval_ms, pair.rover_interval_ms);
  if (interval != 0) {
    const uint32_t epochs = EpochsInSpan(common, interval);
    IPropertyObject_SetRaw(v, kPropEpochs, &epochs, 0, true, nullptr);
  }
  const uint8_t flags = kObservationProcessed | (pair.stop_and_go ? kObservationStopAndGo : 0);
  IPropertyObject_SetRaw(v, kPropFlags, &flags, 0, true, nullptr);
  IPropertyObject_SetRaw(v, kPropGpsSatellites, &pair.gps, 0, true, nullptr);
  IPropertyObject_SetRaw(v, kPropGlonassSatellites, &pair.glonass, 0, true, nullptr);
  *made = vector;
  return true;
}

bool TObservationBuilder::MakeKinematicObservation(const TPair& pair, uint32_t* elements,
                                                   TComPropertyObject* made) const {
  const uint32_t raw_epochs = RawEpochCount(pair.rover);
  if (raw_epochs == 0) return false;
  int64_t n = raw_epochs;
  if (pair.rover_interval_ms != 0) {
    // Grid positions of the rover's interval inside the common span,
    // counted from the rover's start; an interval of 0 takes every epoch.
    const int64_t from_ms = (int64_t{pair.start.Seconds()} - int64_t{pair.rover_start.Seconds()}) * 1000;
    const int64_t to_ms = (int64_t{pair.end.Seconds()} - int64_t{pair.rover_start.Seconds()}) * 1000;
    const int64_t interval = pair.rover_interval_ms;
    // Negating twice turns the floor into a ceiling, giving the first grid position not before the
    // common start. With a start 10 s and an end 60 s after the rover's start and an interval of
    // 15 s, first is 1, last is 4 and n is 4.
    const int64_t first = -FloorDiv(-from_ms, interval);
    const int64_t last = FloorDiv(to_ms, interval);
    n = std::min<int64_t>(last - first + 1, raw_epochs);
  }
  // A span without a grid position yields 0 or less and ends here, before events are added, so
  // events alone do not make an observation.
  if (n < 1) return false;
  const TComPropertyObject run = NewObject(CLSID_HostKinematicObservation);
  if (!run) return false;
  // Property 41 holds the rover's events, which take elements of their own beside the epochs.
  // Those outside the common span are counted too, so this is an estimate: WalkEpochs enlarges the
  // arrays when needed and finally cuts them to the elements it took.
  n += TComPropertyObjectSet(pair.rover, 41, nullptr).count();
  *elements = static_cast<uint32_t>(std::min<int64_t>(n, std::numeric_limits<uint32_t>::max()));
  run.set_value_dims(kPropVector[0], *elements, false, nullptr);
  run.set_value_dims(kPropSigmaX, *elements, false, nullptr);
  const uint8_t flags = kObservationProcessed | kObservationKinematic | (pair.stop_and_go ? kObservationStopAndGo : 0);
  IPropertyObject_SetRaw(run.get(), kPropFlags, &flags, 0, true, nullptr);
  *made = run;
  return true;
}

void TObservationBuilder::RefreshStaticVectorsOf(IPropertyObject* occupation, bool notify,
                                                 POExecutionContext* ctx) const {
  if (occupation == nullptr) return;
  for (int32_t side : {kPropBases, kPropRovers})
    for (const TComPropertyObject& observation : Members(occupation, side))
      if (observation->is_GUID(CLSID_HostStaticVector) == S_OK) RefreshStaticVector(observation.get(), notify, ctx);
}

void TObservationBuilder::RefreshStaticVector(IPropertyObject* observation, bool notify,
                                              POExecutionContext* ctx) const {
  const TComPropertyObject base = FirstMember(observation, kPropBases);
  const TComPropertyObject rover = FirstMember(observation, kPropRovers);
  // A run without base has no common span to compute and is left as it is.
  if (!base || !rover) return;
  const TComPropertyObject o(observation);
  // The same measures as in BuildObservation and MakeStaticVector, so a change to the rules there
  // has to be repeated here. The observation is already in the job, hence the writes with the
  // caller's context.
  const TGPSTimeNS start = std::max(IPropertyObject_GetTime(base.get(), kPropOccupationStart),
                                    IPropertyObject_GetTime(rover.get(), kPropOccupationStart));
  const TGPSTimeNS end = std::min(IPropertyObject_GetTime(base.get(), kPropOccupationEnd),
                                  IPropertyObject_GetTime(rover.get(), kPropOccupationEnd));
  const int64_t common = CommonSeconds(start, end);
  o.set_value(kPropObservationTime, TBinValue<TGPSTimeNS>(start), 0, notify, ctx);
  o.set_value(kPropObservationSpan, TBinValue<TGPSTimeNS>(SpanOfSeconds(common)), 0, notify, ctx);
  o.set_value(kPropGpsSatellites,
              TBinValue<uint8_t>(static_cast<uint8_t>(CountCommonSatellites(base.get(), rover.get(), kGpsSelector))),
              0, notify, ctx);
  o.set_value(
      kPropGlonassSatellites,
      TBinValue<uint8_t>(static_cast<uint8_t>(CountCommonSatellites(base.get(), rover.get(), kGlonassSelector))), 0,
      notify, ctx);
  const uint32_t interval = std::max(GetPropertyULong(base.get(), kPropRecordingInterval),
                                     GetPropertyULong(rover.get(), kPropRecordingInterval));
  // With both intervals 0 the earlier epoch count stays in place.
  if (interval != 0)
    o.set_value(kPropEpochs, TBinValue<unsigned long>(EpochsInSpan(common, interval)), 0, notify, ctx);
}

void TObservationBuilder::NormalizeStaticVector(IPropertyObject* observation, bool notify, POExecutionContext* ctx) {
  // The flags must equal the processed bit exactly; a stop-and-go or kinematic bit keeps the
  // vector out.
  if (observation == nullptr || GetPropertyByte(observation, kPropFlags) != kObservationProcessed ||
      observation->is_GUID(CLSID_HostGpsObservation) != S_OK)
    return;
  const TComPropertyObject o(observation);
  const TComPropertyObject start = o.get_object(kPropStartPoint), end = o.get_object(kPropEndPoint);
  if (!start || !end) return;
  const TComPropertyObject rover = FirstMember(observation, kPropRovers);
  if (!rover || GetPropertyByte(rover.get(), kPropKind) != kOccupationStatic) return;
  const YString start_name = GetPropertyString(start.get(), kPropName);
  const YString end_name = GetPropertyString(end.get(), kPropName);
  // Natural order puts P2 before P10, so a vector from P10 to P2 goes on to be reversed. Names
  // that compare as equal but differ as text leave it unchanged.
  if (CompareNatural(start_name.c_str(), end_name.c_str(), false) <= 0) {
    // A vector from a point to a point of the same name measures nothing.
    if (start_name == end_name) o.destroy(notify, ctx);
    return;
  }
  for (int32_t id : kPropVector) {
    TBinValue<double> component;
    // A component that cannot be read or holds no valid value is skipped; the others change sign,
    // for example 12.5 to -12.5.
    if (SUCCEEDED(o.get_value(id, component)) && component.IsValid())
      o.set_value(id, TBinValue<double>(-component.Get()), 0, notify, ctx);
  }
  const TComPropertyObjectSet bases(observation, kPropBases, nullptr);
  const TComPropertyObjectSet rovers(observation, kPropRovers, nullptr);
  // The old bases are copied first, because the set is emptied and refilled with the rovers before
  // they are needed again as the new rovers.
  const std::vector<TComPropertyObject> old_bases = Members(observation, kPropBases);
  for (const TComPropertyObject& b : old_bases) bases.erase_ex(b.get(), false, ctx);
  for (const TComPropertyObject& r : Members(observation, kPropRovers)) {
    bases.insert_ex(r.get(), false, ctx, -1);
    rovers.erase_ex(r.get(), false, ctx);
  }
  for (const TComPropertyObject& b : old_bases) rovers.insert_ex(b.get(), false, ctx, -1);
  // Both points were fetched before the reversal, so the first write does not affect the second.
  // Only these two writes and the components pass on the caller's notify; the set changes above
  // pass false.
  o.set_object(kPropStartPoint, end.get(), notify, ctx);
  o.set_object(kPropEndPoint, start.get(), notify, ctx);
}
