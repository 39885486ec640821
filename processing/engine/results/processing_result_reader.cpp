#include "processing/engine/results/processing_result_reader.h"

#include <bit>
#include <cstring>
#include <utility>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/geo/geo_calc.h"
#include "platform/host/objects/host_residuals.h"
#include "processing/engine/job/log_text.h"
#include "processing/engine/results/log_line.h"
#include "processing/engine/results/processed_positions.h"
#include "processing/engine/results/point_precision.h"
#include "processing/engine/results/result_property_writes.h"
#include "processing/engine/results/result_strings.h"
#include "processing/engine/undo/processing_undo_action.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropBasePoint = 3;
constexpr int32_t kPropRoverPoint = 4;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropPointFlags = 14;
constexpr int32_t kPropDelta = 19;  // 19, 20, 21
constexpr int32_t kPropStatus = 60;
constexpr int32_t kPropQuality = 90;  // 90 to 95: σX, σY, σZ, ρXY, ρXZ, ρYZ
constexpr int32_t kPropSolution = 96;

// Both bits set: the point's whole precision is kept.
constexpr uint32_t kPointKeepsPrecision = kPointKeepsHorizontal | kPointKeepsHeight;
constexpr uint8_t kSecondKindFlag = 0x10;

YString Name(IPropertyObject* object) { return object ? GetPropertyString(object, kPropName) : YString(); }

triad Position(const double (&xyz)[3]) { return {xyz[0], xyz[1], xyz[2]}; }

matr3_3 LocalAxesAt(const triad& xyz) {
  triad blh = xyz;
  Ellipsoid().XYZ_to_BLH(blh);
  return DneuDxyz(blh);
}

void TakePosition(TProcPoint* record, const triad& xyz) {
  if (record == nullptr || record->type <= 0) return;  // a fixed point keeps its own
  record->position = {xyz[0], xyz[1], xyz[2]};
  record->type = 1;
  record->rms = 1;
}

void WriteDelta(IPropertyObject* observation, const triad& delta, bool notify, POExecutionContext* ctx) {
  for (int i = 0; i < 3; ++i) WriteDouble(observation, kPropDelta + i, delta[i], notify, ctx);
}

uint16_t EntryFlags(const TResidualEntry& entry) {
  return static_cast<uint16_t>(entry[0] | (entry[1] << 8));
}

// Milliseconds since the GPS epoch of a record's days and milliseconds.
int64_t EpochKey(int32_t days, int32_t milliseconds) {
  return static_cast<int64_t>(days) * 86400000 + milliseconds;
}

void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);  // little-endian host
}

}  // namespace

uint16_t FailureCode(uint32_t status) {
  return static_cast<uint16_t>(std::bit_width((status & result_status::kFailureBits) >> 16));
}

uint16_t VectorSolutionStatus(uint32_t status, float quality) {
  uint16_t solution = status & 0xFF;
  if ((solution & 0xC) == 0x8) {
    solution &= ~0x8;
    solution |= quality >= 90.0f ? 0xC : 0x4;
  }
  return solution;
}

uint16_t RaySolutionStatus(uint32_t fan_status, uint32_t ray_status) {
  auto value = static_cast<uint16_t>(fan_status);
  const bool first = (ray_status & result_status::kRayFirst) != 0;
  const bool second = (ray_status & result_status::kRaySecond) != 0;
  if (first && second) {
    value |= 0x60;
  } else if (!first && !second) {
    value |= 0xC;
  } else if (first) {
    value |= 0x8;
  } else {
    value |= 0x4;
  }
  return value;
}

TProcessingResultReader::TProcessingResultReader(TResultReaderInputs inputs) : in_(std::move(inputs)) {}

YString ResultFileName(const YString& run_folder, int32_t kind) {
  switch (kind) {
    case 1:
      return run_folder + "res_static.rxd";
    case 2:
      return run_folder + "res_stop_go.rxd";
    case 3:
      return run_folder + "res_kinematic.rxd";
    default:
      return {};
  }
}

int32_t TProcessingResultReader::ReadResults(const YString& run_folder, int32_t kind, TParserCallBack* callback) {
  const YString file = ResultFileName(run_folder, kind);
  in_.log.Message(FillPlaceholders(LoadModuleString(result_strings::kImportResult), {file}), kLogInfo);
  const bool opened = !file.empty() && Open(callback, file.c_str());
  if (in_.job != nullptr) {
    // Vector numbers count within one session's list, so the highest one
    // an earlier result file queued says nothing about this file's
    // records: its vectors would lose their residuals.
    in_.job->residual_queue.clear();
    in_.job->highest_residual_vector = 0;
  }
  if (in_.context != nullptr) in_.context->Open(true);
  const bool parsed = opened && Parse();
  if (in_.fans != nullptr) {
    for (TProcFan* fan : *in_.fans) {
      if (fan->has_event_rays) ComputeEventPositions(*fan);
      ApplyFanRays(*fan, in_.context);
    }
  }
  if (in_.context != nullptr) in_.context->Close();
  return parsed ? 0 : 1;
}

bool TProcessingResultReader::MakeVector(const TRXDVector& record) {
  if (in_.vectors == nullptr || in_.job == nullptr) return false;
  TProcVector* vector = ListEntry(*in_.vectors, record.number);
  if (vector == nullptr) return false;
  IPropertyObject* observation = vector->observation.get();
  ClearObservationResiduals(observation, in_.undo);
  if (!in_.job->residual_queue.empty()) {
    StoreQueuedResiduals(*vector);
    in_.job->residual_queue.clear();
  }
  if (observation == nullptr) return false;

  POExecutionContext* ctx = in_.context;
  if ((record.status & result_status::kSolved) == 0) {
    vector->failure = FailureCode(record.status);
    LogFailure(observation, record.status);
    return true;
  }

  const bool inverted = (record.status & result_status::kInverted) != 0;
  TComPropertyObject base = TComPropertyObject(observation).get_object(inverted ? kPropRoverPoint : kPropBasePoint);
  TComPropertyObject rover = TComPropertyObject(observation).get_object(inverted ? kPropBasePoint : kPropRoverPoint);
  if (!base || !rover) return false;

  const triad v = Position(record.delta);
  const triad l = inverted ? v * -1.0 : v;
  const YString inverted_text = inverted ? LoadModuleString(result_strings::kInverted) : YString();
  const triad base_position = Position(record.base);

  TProcPoint* base_record = in_.job->FindPoint(base.get());
  TProcPoint* rover_record = in_.job->FindPoint(rover.get());
  TakePosition(base_record, base_position);

  const float quality[6] = {record.sigma[0], record.sigma[1], record.sigma[2],
                            record.rho[0],   record.rho[1],   record.rho[2]};
  for (int i = 0; i < 6; ++i) WriteFloat(observation, kPropQuality + i, quality[i], true, ctx);

  const bool base_was_processed = base_record != nullptr && base_record->processed != 0;
  if (rover_record != nullptr && rover_record->processed == 0) {
    WriteRoverPrecision(record, observation, rover.get(), base_was_processed);
  }

  if (base_record != nullptr) base_record->processed = 1;
  const triad rover_position = base_position + v;
  TakePosition(rover_record, rover_position);
  if (rover_record != nullptr) rover_record->processed = 1;
  vector->processed = 1;

  const int64_t base_id = base_record ? base_record->id : 0;
  const int64_t rover_id = rover_record ? rover_record->id : 0;
  in_.log.Message(FormatLogLine(LoadModuleString(result_strings::kVectorLine),
                                {Name(observation), int64_t{record.number}, l[0], l[1], l[2], inverted_text}),
                  kLogInfo);
  in_.log.Message(FormatLogLine(LoadModuleString(result_strings::kBaseRoverLine),
                                {Name(base.get()), base_id, base_position[0], base_position[1], base_position[2],
                                 Name(rover.get()), rover_id, rover_position[0], rover_position[1],
                                 rover_position[2]}),
                  kLogInfo);

  WriteDelta(observation, l, true, ctx);
  WriteUShort(observation, kPropStatus, VectorSolutionStatus(record.status, record.quality), true, ctx);
  WriteByte(observation, kPropSolution, (record.status & result_status::kSecondSolution) ? 2 : 1, true, ctx);
  return true;
}

void TProcessingResultReader::WriteRoverPrecision(const TRXDVector& record, IPropertyObject* observation,
                                                  IPropertyObject* rover, bool base_was_processed) {
  const uint32_t flags = GetPropertyULong(rover, kPropPointFlags);
  if ((flags & kPointKeepsPrecision) == kPointKeepsPrecision) return;
  const covar cartesian = ReadCovarianceFromProperties(observation, 0);
  const covar local = LocalAxesAt(Position(record.base)) && cartesian;
  TComPropertyObject base = TComPropertyObject(observation).get_object(
      (record.status & result_status::kInverted) ? kPropRoverPoint : kPropBasePoint);
  const covar base_covariance = base_was_processed ? AccuracyCovariance(ReadPointAccuracy(base.get())) : covar(0);
  WritePointCovariance(rover, local + base_covariance, in_.context, flags, true);
}

void TProcessingResultReader::LogFailure(IPropertyObject* observation, uint32_t status) {
  YString line = Name(observation);
  if (status & result_status::kNoSatellites) line += " NO_SATELLITES";
  if (status & result_status::kNoEphemeris) line += " NO_EPHEMERIS";
  if (status & result_status::kException) line += " EXCEPTION";
  in_.log.Message(line, kLogInfo);
}

bool TProcessingResultReader::MakeFan(const TRXDFan& record) {
  if (in_.fans == nullptr || in_.job == nullptr) return false;
  TProcFan* fan = ListEntry(*in_.fans, record.number);
  if (fan == nullptr) return false;
  fan->status = static_cast<int32_t>(record.status);
  if ((record.status & result_status::kSolved) == 0) return true;

  in_.job->current_ray = fan->rays.begin();
  cursor_fan_ = fan;
  const triad base_position = Position(record.base);
  if (TProcPoint* base = in_.job->FindPoint(fan->base_point.get())) {
    TakePosition(base, base_position);
    base->processed = 1;
  }
  in_.log.Message(FormatLogLine(LoadModuleString(result_strings::kFanLine),
                                {int64_t{fan->id}, Name(fan->base_point.get()), base_position[0], base_position[1],
                                 base_position[2]}),
                  kLogInfo);
  fan_base_ = base_position;
  const matr3_3 axes = LocalAxesAt(base_position);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) fan->dneu_dxyz[r][c] = axes(r, c);
  }
  return true;
}

// Rays come in time order, so the search starts at the cursor and walks
// one way only; it never moves back onto the fan's first ray.
TProcRay* TProcessingResultReader::MatchRay(TProcFan& fan, TGPSTimeNS time) {
  if (cursor_fan_ != &fan) return nullptr;  // the cursor walks another fan's rays
  auto& rays = fan.rays;
  auto it = in_.job->current_ray;
  int direction = 0;
  while (it != rays.end()) {
    if (it->second.event_ray) {
      if (direction < 0) {
        if (--it == rays.begin()) return nullptr;
      } else {
        ++it;
      }
      continue;
    }
    const TGPSTimeNS ray_time = IPropertyObject_GetTime(it->second.observation.get(), kPropTime);
    if (ray_time == time) {
      in_.job->current_ray = std::next(it);
      return &it->second;
    }
    if (ray_time < time) {
      if (direction < 0) return nullptr;
      direction = 1;
      ++it;
      continue;
    }
    if (it == rays.begin() || direction > 0) return nullptr;
    direction = -1;
    if (--it == rays.begin()) return nullptr;
  }
  return nullptr;
}

bool TProcessingResultReader::MakeRay(const TRXDRay& record) {
  if (in_.fans == nullptr || in_.job == nullptr) return false;
  TProcFan* fan = ListEntry(*in_.fans, record.fan);
  if (fan == nullptr) return false;
  if (record.days < 0 || record.milliseconds_of_day < 0) return true;  // before the GPS epoch: no ray has it
  const int64_t seconds = static_cast<int64_t>(record.days) * 86400 + record.milliseconds_of_day / 1000;
  if (seconds > UINT32_MAX) return true;
  const TGPSTimeNS time(static_cast<uint32_t>(seconds),
                        static_cast<uint32_t>(record.milliseconds_of_day % 1000) * 1000000u);
  TProcRay* ray = MatchRay(*fan, time);
  if (ray == nullptr) return true;

  IPropertyObject* observation = ray->observation.get();
  POExecutionContext* ctx = in_.context;
  if ((record.status & result_status::kSolved) == 0) {
    ray->failure = FailureCode(record.status);
    WriteUShort(observation, kPropStatus, ray->failure | result_status::kFailedStatus, false, ctx);
    return true;
  }
  const triad v = Position(record.delta);
  if (observation != nullptr && TComPropertyObject(observation).get_object(kPropRoverPoint)) {
    const triad position = fan_base_ + v;
    ray->position = {position[0], position[1], position[2]};
  }
  ray->vector = {v[0], v[1], v[2]};
  WriteDelta(observation, v, false, ctx);
  if (record.status & result_status::kRayNoCovariance) {
    for (int i = 0; i < 6; ++i) WriteEmpty(observation, kPropQuality + i, false, ctx);
  } else {
    const covar q = AccuracyCovariance({record.sigma[0], record.sigma[1], record.sigma[2]});
    for (int i = 0; i < 6; ++i) ray->covariance[i] = q[i];
    ray->covariance_valid = 1;
    for (int i = 0; i < 3; ++i) WriteFloat(observation, kPropQuality + i, record.sigma[i], false, ctx);
    for (int i = 3; i < 6; ++i) WriteFloat(observation, kPropQuality + i, 0.0f, false, ctx);
  }
  ray->solved = 1;
  const uint16_t status = RaySolutionStatus(static_cast<uint32_t>(fan->status), record.status);
  WriteUShort(observation, kPropStatus, status & 0xFF, false, ctx);
  WriteByte(observation, kPropSolution, (status & result_status::kSecondSolution) ? 2 : 1, false, ctx);
  return true;
}

bool TProcessingResultReader::MakeResidual(const TRXDResidual& record) {
  if (!in_.save_residuals || in_.job == nullptr) return true;
  TProcResidualRecord queued;
  queued.milliseconds_of_day = record.milliseconds_of_day;
  queued.days = record.days;
  queued.vector = record.vector;
  queued.entries.reserve(record.entries.size());
  for (const TRXDResidualEntry& entry : record.entries) {
    TResidualEntry bytes;
    static_assert(sizeof bytes == sizeof entry);
    std::memcpy(bytes.data(), &entry, sizeof entry);
    queued.entries.push_back(bytes);
  }
  in_.job->residual_queue.push_back(std::move(queued));
  in_.job->highest_residual_vector = std::max<int32_t>(in_.job->highest_residual_vector, record.vector);
  return true;
}

void ClearObservationResiduals(IPropertyObject* observation, TProcessingUndoAction* undo) {
  TPropertyObjectInterface<IResidualStore> store(observation);
  uint32_t count = 0;
  if (!store || FAILED(store->GetEpochCount(&count)) || count == 0) return;
  if (undo != nullptr) undo->SaveObject(observation);
  store->RemoveAll();
}

void TProcessingResultReader::StoreQueuedResiduals(TProcVector& vector) {
  // Records of a vector number below the highest queued belong to a vector
  // whose record never came: they are stale.
  for (const TProcResidualRecord& record : in_.job->residual_queue) {
    if (record.vector < in_.job->highest_residual_vector) continue;
    auto& entries = vector.residuals[EpochKey(record.days, record.milliseconds_of_day)];
    entries.insert(entries.end(), record.entries.begin(), record.entries.end());
  }
  if (vector.residuals.empty()) return;
  IPropertyObject* observation = vector.observation.get();
  TPropertyObjectInterface<IResidualStore> store(observation);
  if (!store) return;
  uint32_t count = 0;
  if (SUCCEEDED(store->GetEpochCount(&count)) && count > 0) {
    if (in_.undo != nullptr) in_.undo->SaveObject(observation);
    store->RemoveAll();
  }
  for (const auto& [key, entries] : vector.residuals) {
    std::vector<TResidualEntry> first, second;
    for (const TResidualEntry& entry : entries) (EntryFlags(entry) & kSecondKindFlag ? second : first).push_back(entry);
    for (auto* kind : {&first, &second}) {
      if (kind->size() <= kMaxResidualsPerKind) continue;
      in_.log.Message(FormatLogLine("%s: %d residuals of one kind in the epoch of GPS second %d, the last %d dropped",
                                    {Name(observation), static_cast<int64_t>(kind->size()), key / 1000,
                                     static_cast<int64_t>(kind->size() - kMaxResidualsPerKind)}),
                      kLogEvent);
      kind->resize(kMaxResidualsPerKind);
    }
    std::vector<uint8_t> epoch(kResidualEpochHeadBytes + kResidualEntryBytes * (first.size() + second.size()));
    PutInt32(epoch, 0, static_cast<int32_t>(key / 1000));
    PutInt32(epoch, 4, static_cast<int32_t>(key % 1000));
    epoch[8] = static_cast<uint8_t>(first.size());
    epoch[9] = static_cast<uint8_t>(second.size());
    size_t at = kResidualEpochHeadBytes;
    for (const auto* kind : {&first, &second}) {
      for (const TResidualEntry& entry : *kind) {
        std::memcpy(epoch.data() + at, entry.data(), entry.size());
        at += entry.size();
      }
    }
    store->AddEpoch(epoch.data(), static_cast<uint32_t>(epoch.size()));
  }
  if (in_.undo != nullptr) in_.undo->RecordObject(observation);
}
