#include "processing/results/events/event_positions.h"

#include <atomic>
#include <cmath>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/values/simple_value.h"
#include "framework/values/typed_value.h"
#include "platform/geo/adj_math.h"
#include "platform/geo/geo_calc.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "processing/engine/run/processing_run.h"
#include "processing/results/events/event_fit.h"
#include "processing/results/index/occupation_offset.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropRecordPoint = 2;
constexpr int32_t kPropBasePoint = 3;
constexpr int32_t kPropRoverPoint = 4;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropFlags = 14;
constexpr int32_t kPropDelta = 19;
constexpr int32_t kPropKeepsCoordinates = 52;
constexpr int32_t kPropStatus = 60;
constexpr int32_t kPropCoordinates = 74;
constexpr int32_t kPropAccuracy = 90;  // 90..95: xx, yy, zz, xy, xz, yz
// Below this squared length a track axis has no direction to normalise.
constexpr double kNoDirection = 1e-30;

std::atomic<TEventPositionsObserver> observer{nullptr};

// The writes of one fan: the run's context and its point table.
struct TEventWriter {
  POExecutionContext* ctx;
  const TProcJob& job;
  TComPropertyObject wgs84, metres;
};

template <class T>
void Write(IPropertyObject* observation, int32_t id, T value, POExecutionContext* ctx) {
  TComPropertyObject(observation).set_value(id, TBinValue<T>(value), 0, false, ctx);
}

void MarkNotFitted(IPropertyObject* observation, POExecutionContext* ctx) {
  Write<uint16_t>(observation, kPropStatus, kEventNotFitted, ctx);
}

// The base point's position in the run's point table; false when the job
// has the point without coordinates, or not at all.
bool BasePosition(const TProcJob& job, IPropertyObject* point, triad* xyz) {
  if (point == nullptr) return false;
  // The table goes by point name, as the job keys it.
  const TOrderedObject key{TComPropertyObject(point), GetPropertyString(point, kPropName), {}, {}};
  const auto it = job.points.find(key);
  if (it == job.points.end()) return false;
  const TProcPoint& record = it->second;
  if (record.type < 0 && !record.processed) return false;
  *xyz = triad(record.position[0], record.position[1], record.position[2]);
  return true;
}

// Status and covariance of the nearest solved epoch become the event's.
void TakeNearestAccuracy(TProcRay& event, const TProcRay& nearest, POExecutionContext* ctx) {
  IPropertyObject* observation = event.observation.get();
  IPropertyObject* source = nearest.observation.get();
  Write<uint16_t>(observation, kPropStatus, GetPropertyUShort(source, kPropStatus), ctx);
  if (!nearest.covariance_valid) {
    for (int i = 0; i < 6; ++i) {
      TComPropertyObject(observation).set_value(kPropAccuracy + i, TSimpleBinValue(), 0, false, ctx);
    }
    return;
  }
  double values[6];  // xx, yy, zz, xy, xz, yz
  for (int i = 0; i < 6; ++i) {
    values[i] = ReadFloatProperty(source, kPropAccuracy + i);
    Write<float>(observation, kPropAccuracy + i, static_cast<float>(values[i]), ctx);
  }
  event.covariance = {values[0], values[3], values[1], values[4], values[5], values[2]};
  event.covariance_valid = 1;
}

triad Normalised(const triad& v) {
  const double squared = v.Dot(v);
  return squared > kNoDirection ? v * (1 / std::sqrt(squared)) : v;
}

// The antenna offsets of the rover at `position`, in Earth-fixed axes: the
// reference-point-to-phase-centre offset is taken along the track (ahead,
// left, down for level travel), the mark-to-reference-point one in north,
// east, up.
triad RoverOffset(IPropertyObject* observation, const triad& position, const triad& velocity) {
  triad blh = position;
  Ellipsoid().XYZ_to_BLH(blh);
  const matr3_3 r = DneuDxyz(blh);
  const triad ahead = Normalised(r * velocity);
  const triad side = Normalised(triad(-ahead[1], ahead[0], 0));
  const triad third = side.VectorProduct(ahead);
  matr3_3 track;
  for (int row = 0; row < 3; ++row) {
    track(row, 0) = ahead[row];
    track(row, 1) = side[row];
    track(row, 2) = third[row];
  }
  const auto phase = GetOccupationOffset(observation, false, kOffsetReferencePointToPhaseCentre);
  const auto mark = GetOccupationOffset(observation, false, kOffsetMarkToReferencePoint);
  const triad along(-phase[0], -phase[1], -phase[2]);
  return matr3_3(r, 't') * (track * along + triad(mark[0], mark[1], mark[2]));
}

// A new coordinate record at the WGS84 position, linked to the rover point,
// which takes it as its current coordinates unless it keeps its own.
void WriteEventPoint(const TEventWriter& out, IPropertyObject* point, const triad& xyz) {
  const GeoCoordPoint position(TPropertyObjectInterface<IGeoCoordSystem>(out.wgs84).Get(), xyz[0], xyz[1], xyz[2],
                               geo::kCartesianComplete, TPropertyObjectInterface<IMetricUnit>(out.metres).Get());
  ComPtr<IPropertyObject> record;
  if (FAILED(KVCoGetNewObj(CLSID_HostCoordRecord, nullptr, &record)) || !record) return;
  {
    CurrentContextState scope(out.ctx, false);
    TPropertyObjectInterface<IGeoCoordPoint> holder(record.Get());
    if (!holder || FAILED(holder->WriteCoordPoint(position))) return;
  }
  const uint32_t record_flags = kEventPointFlags;
  SetPropertyRaw(record.Get(), kPropFlags, &record_flags, false, 0, nullptr);
  const uint32_t flags = GetPropertyULong(point, kPropFlags);
  if ((flags & kEventPointFlags) != kEventPointFlags) {
    TComPropertyObject(point).set_value(kPropFlags, TBinValue<unsigned long>(flags | kEventPointFlags), 0, true,
                                        out.ctx);
  }
  TComPropertyObject(record.Get()).set_object(kPropRecordPoint, point, false, out.ctx);
  if (GetPropertyULong(point, kPropKeepsCoordinates) == 0) {
    TComPropertyObject(point).set_object(kPropCoordinates, record.Get(), true, out.ctx);
  }
}

void PositionEvent(const TEventWriter& out, TProcFan& fan, std::map<TGPSTimeNS, TProcRay>::iterator place) {
  TProcRay& event = place->second;
  IPropertyObject* observation = event.observation.get();
  const TEventNeighbours neighbours = ChooseEventNeighbours(fan, place);
  std::array<double, 3> velocity{};
  const TComPropertyObject base_point = TComPropertyObject(observation).get_object(kPropBasePoint);
  triad base;
  // Without three partners, an inverse or a base position there is nothing
  // to stand on: the event says so and keeps everything else.
  if (neighbours.rays.size() < kEventNeighbours ||
      !BasePosition(out.job, base_point.get(), &base) ||
      !FitEventVector(event, place->first, neighbours.rays, &velocity)) {
    MarkNotFitted(observation, out.ctx);
    return;
  }
  const triad vector(event.vector[0], event.vector[1], event.vector[2]);
  for (int i = 0; i < 3; ++i) Write<double>(observation, kPropDelta + i, vector[i], out.ctx);
  const triad position = base + vector;
  event.position = {position[0], position[1], position[2]};
  TakeNearestAccuracy(event, *neighbours.nearest, out.ctx);
  const TComPropertyObject point = TComPropertyObject(observation).get_object(kPropRoverPoint);
  if (!point) return;
  const triad v(velocity[0], velocity[1], velocity[2]);
  WriteEventPoint(out, point.get(), position + RoverOffset(observation, position, v));
}

// The fan's ray for an event entry: found by its time, then by identity.
std::map<TGPSTimeNS, TProcRay>::iterator PlaceOf(TProcFan& fan, const TProcRay* event) {
  const auto by_time = fan.rays.find(IPropertyObject_GetTime(event->observation.get(), kPropTime));
  if (by_time != fan.rays.end() && &by_time->second == event) return by_time;
  for (auto it = fan.rays.begin(); it != fan.rays.end(); ++it) {
    if (&it->second == event) return it;
  }
  return fan.rays.end();
}

}  // namespace

TEventPositionsObserver SetEventPositionsObserver(TEventPositionsObserver next) { return observer.exchange(next); }

void ComputeEventPositions(TProcFan& fan, TProcessingRun* run) {
  if (const TEventPositionsObserver watch = observer.load()) watch(fan, run);
  if (run == nullptr) return;
  const TEventWriter out{&run->Context(), run->Job(), FindDatumSystemByName("WGS84"), FindMetricUnitByName("Meters")};
  for (TProcRay* entry : fan.event_rays) {
    if (entry == nullptr || !entry->event_ray || !entry->observation) continue;
    const auto place = PlaceOf(fan, entry);
    if (place == fan.rays.end()) continue;
    PositionEvent(out, fan, place);
  }
}
