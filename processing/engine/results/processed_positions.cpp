#include "processing/engine/results/processed_positions.h"

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "processing/engine/results/log_line.h"
#include "processing/engine/results/point_precision.h"
#include "processing/engine/results/processing_result_reader.h"
#include "processing/engine/results/result_property_writes.h"
#include "processing/engine/results/result_strings.h"
#include "processing/engine/undo/processing_undo_action.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropRecordPoint = 2;
constexpr int32_t kPropRoverPoint = 4;
constexpr int32_t kPropFlags = 14;
constexpr int32_t kPropDelta = 19;
constexpr int32_t kPropKeepsCoordinates = 52;
constexpr int32_t kPropStatus = 60;
constexpr int32_t kPropCoordinates = 74;
constexpr uint32_t kPointKeepsPrecision = kPointKeepsHorizontal | kPointKeepsHeight;

}  // namespace

HRESULT NewCoordinateRecord(const triad& xyz, ComPtr<IPropertyObject>& out) {
  const TComPropertyObject wgs84 = FindDatumSystemByName("WGS84");
  const TComPropertyObject metres = FindMetricUnitByName("Meters");
  const GeoCoordPoint position(TPropertyObjectInterface<IGeoCoordSystem>(wgs84).Get(), xyz[0], xyz[1], xyz[2],
                               geo::kCartesianComplete, TPropertyObjectInterface<IMetricUnit>(metres).Get());
  ComPtr<IPropertyObject> coordinates;
  HRESULT hr = KVCoGetNewObj(CLSID_HostCoordRecord, nullptr, &coordinates);
  if (FAILED(hr)) return hr;
  if (!coordinates) return E_FAIL;
  {
    // A new object nobody refers to yet: its own values need no undo.
    CurrentContextState quiet(nullptr, false);
    TPropertyObjectInterface<IGeoCoordPoint> holder(coordinates.Get());
    if (!holder) return E_NOINTERFACE;
    hr = holder->WriteCoordPoint(position);
    if (FAILED(hr)) return hr;
  }
  out = std::move(coordinates);
  return S_OK;
}

HRESULT WriteProcessedPosition(IPropertyObject* point, const triad& xyz, POExecutionContext* ctx,
                               TPositionTarget target) {
  if (point == nullptr) return E_POINTER;
  ComPtr<IPropertyObject> coordinates;
  const HRESULT hr = NewCoordinateRecord(xyz, coordinates);
  if (FAILED(hr)) return hr;
  const uint32_t flags = GetPropertyULong(point, kPropFlags);
  if ((flags & kPointProcessed) == 0) {
    TComPropertyObject(point).set_value(kPropFlags, TBinValue<unsigned long>(flags | kPointProcessed), 0, true, ctx);
  }
  const uint32_t record_flags = kPointProcessed;
  SetPropertyRaw(coordinates.Get(), kPropFlags, &record_flags, true, 0, nullptr);
  TComPropertyObject(coordinates.Get()).set_object(kPropRecordPoint, point, false, ctx);
  if (target == TPositionTarget::kPoint || GetPropertyULong(point, kPropKeepsCoordinates) == 0) {
    return TComPropertyObject(point).set_object(kPropCoordinates, coordinates.Get(), true, ctx);
  }
  return S_OK;
}

void WriteProcessedPoints(const TProcJob& job, POExecutionContext* ctx, const TComLogStream& log) {
  for (const auto& [key, record] : job.points) {
    if (!record.processed) continue;
    IPropertyObject* point = key.object.get();
    const triad xyz(record.position[0], record.position[1], record.position[2]);
    if (record.type > 0) WriteProcessedPosition(point, xyz, ctx, TPositionTarget::kPoint);
    log.Message(FormatLogLine(LoadModuleString(result_strings::kPointLine),
                              {GetPropertyString(point, kPropName), int64_t{record.id}, xyz[0], xyz[1], xyz[2]}),
                kLogInfo);
  }
}

void ApplyFanRays(TProcFan& fan, POExecutionContext* ctx) {
  matr3_3 axes;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) axes(r, c) = fan.dneu_dxyz[r][c];
  }
  const covar base_covariance = AccuracyCovariance(ReadPointAccuracy(fan.base_point.get()));
  for (auto& [time, ray] : fan.rays) {
    if (ray.event_ray) continue;
    IPropertyObject* observation = ray.observation.get();
    if (!ray.solved) {
      for (int i = 0; i < 3; ++i) WriteEmpty(observation, kPropDelta + i, false, ctx);
      WriteUShort(observation, kPropStatus, static_cast<uint16_t>(ray.failure | result_status::kFailedStatus), false,
                  ctx);
      continue;
    }
    const TComPropertyObject rover = observation ? TComPropertyObject(observation).get_object(kPropRoverPoint)
                                                 : TComPropertyObject();
    if (!rover) continue;
    const uint32_t flags = GetPropertyULong(rover.get(), kPropFlags);
    if (ray.covariance_valid && (flags & kPointKeepsPrecision) != kPointKeepsPrecision) {
      const covar q(ray.covariance[0], ray.covariance[1], ray.covariance[2], ray.covariance[3], ray.covariance[4],
                    ray.covariance[5]);
      WritePointCovariance(rover.get(), (axes && q) + base_covariance, ctx, flags, true);
    }
    WriteProcessedPosition(rover.get(), triad(ray.position[0], ray.position[1], ray.position[2]), ctx,
                           TPositionTarget::kRay);
  }
  NotifyKinematicObjects(fan, ctx);
}

void NotifyKinematicObjects(TProcFan& fan, POExecutionContext* ctx) {
  IOleUndoManager* manager = ctx ? ctx->GetUndoManager() : nullptr;
  for (auto& [identity, object] : fan.kinematic_objects) {
    object->SendEvent(-1, 1, 0, nullptr, 0);
    if (manager == nullptr) continue;
    auto* action = new TKinematicProcessingUndoAction(object.get());
    action->AddRefAction();
    ComPtr<IOleUndoUnit> unit;
    if (SUCCEEDED(KVCoCreateUndoUnit("", manager, action, &unit)) && unit) manager->Add(unit.Get());
    action->ReleaseAction();
  }
}
