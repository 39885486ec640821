// Entering occupations, points and vectors into the job, numbering them and
// handing the work to the processing lists or the RTK jobs.
#include "processing/engine/job/proc_job.h"

#include <algorithm>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "processing/engine/job/raw_epoch_probe.h"
#include "processing/engine/job/wgs84_distance.h"
#include "processing/results/index/occup_index.h"

namespace {

constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropAntenna = 3;
constexpr int32_t kPropPointFlags = 14;
constexpr int32_t kPropOccupationKind = 15;
constexpr int32_t kPropGeoid = 33;
constexpr int32_t kPropSource = 51;
constexpr int32_t kPropEnabled = 99;

constexpr uint8_t kOccupationStatic = 3;
constexpr uint8_t kOccupationStopGo = 5;
constexpr uint32_t kPointFixed = 0x20000;
constexpr uint32_t kPointKnown = 0x2000;

bool Enabled(IPropertyObject* occupation) { return GetPropertyByte(occupation, kPropEnabled) != 0; }

}  // namespace

TProcOccup* TProcJob::FindOccupation(IPropertyObject* occupation) {
  if (occupation == nullptr) return nullptr;
  const auto it = occupations.find(OccupationOrderKey(occupation));
  return it == occupations.end() ? nullptr : &it->second;
}

const TProcOccup* TProcJob::FindOccupation(IPropertyObject* occupation) const {
  return const_cast<TProcJob*>(this)->FindOccupation(occupation);
}

TProcPoint* TProcJob::FindPoint(IPropertyObject* point) {
  if (point == nullptr) return nullptr;
  const auto it = points.find(PointOrderKey(point));
  return it == points.end() ? nullptr : &it->second;
}

const TProcPoint* TProcJob::FindPoint(IPropertyObject* point) const {
  return const_cast<TProcJob*>(this)->FindPoint(point);
}

const TProcFile* TProcJob::FindFile(IPropertyObjectSet* group) const {
  const auto it = files.find(group);
  return it == files.end() ? nullptr : &it->second;
}

int32_t TProcJob::AntennaId(IPropertyObject* antenna) const {
  const auto it = antennas.find(antenna);
  return it == antennas.end() ? 0 : it->second.id;
}

std::pair<TProcFile*, bool> TProcJob::FileOf(IPropertyObjectSet* group) {
  auto [it, made] = files.try_emplace(group);
  if (made) it->second.group = group;
  return {&it->second, made};
}

bool TProcJob::EnterOccupation(IPropertyObject* occupation, IPropertyObjectSet* group, TProcOccup record) {
  const TComPropertyObject source = TComPropertyObject(occupation).get_object(kPropSource);
  if (!source) return false;
  record.file_group = group;
  occupations.emplace(OccupationOrderKey(occupation), std::move(record));
  FileOf(group).first->sources.emplace(source.get(), source);
  return true;
}

IPropertyObjectSet* TProcJob::RawDataGroup(IPropertyObject* occupation) const {
  if (occupation == nullptr || index == nullptr) return nullptr;
  if (!TComPropertyObject(occupation).get_object(kPropSource)) return nullptr;
  return index->GetGroup(occupation);
}

TComPropertyObject TProcJob::AddOccupation(IPropertyObject* occupation) {
  if (occupation == nullptr) return TComPropertyObject();
  if (const TProcOccup* known = FindOccupation(occupation)) return known->point;
  TProcOccup record;
  FillOccupation(occupation, record);
  const TComPropertyObject point = record.point;
  IPropertyObjectSet* group = RawDataGroup(occupation);
  if (group == nullptr) return point;
  const bool new_group = FileOf(group).second;
  EnterOccupation(occupation, group, std::move(record));
  if (new_group) {
    // The whole file is exported, so every enabled occupation of it takes
    // part in the task.
    const TComPropertyObjectSet members(group);
    for (uint32_t i = 0; i < members.count(); ++i) {
      const TComPropertyObject other = members.get_at(i);
      if (!other || other.get() == occupation || FindOccupation(other.get()) || !Enabled(other.get())) continue;
      TProcOccup other_record;
      FillOccupation(other.get(), other_record);
      EnterOccupation(other.get(), group, std::move(other_record));
    }
  }
  return point;
}

void TProcJob::FillOccupation(IPropertyObject* occupation, TProcOccup& record) {
  const TComPropertyObject o(occupation);
  const uint8_t kind = GetPropertyByte(occupation, kPropOccupationKind);
  if (kind == kOccupationStopGo || kind == kOccupationStatic) {
    if (TComPropertyObject point = o.get_object(kPropPoint)) {
      record.point = point;
      AddPoint(point.get());
    }
  }
  if (TComPropertyObject antenna = o.get_object(kPropAntenna)) {
    record.antenna = antenna;
    antennas.try_emplace(antenna.get(), TProcAntenna{antenna, 0});
  }
  const TRawEpochFacts facts = ProbeRawEpochs(occupation);
  record.epoch_count = facts.epoch_count;
  record.first_epoch_flag = facts.first_epoch_flag;
}

void TProcJob::AddPoint(IPropertyObject* point) {
  if (point == nullptr || FindPoint(point) != nullptr) return;
  TProcPoint record;
  GeoCoordPoint position(TPropertyObjectInterface<IGeoCoordPoint>(point).Get(), 0);
  const TComPropertyObject wgs84 = FindDatumSystemByName("WGS84");
  const TComPropertyObject metres = FindMetricUnitByName("Meters");
  const TComPropertyObject geoid = project ? project.get_object(kPropGeoid) : TComPropertyObject();
  ConvertCoordPoint(position, wgs84.get(), geo::kFormCartesian, TPropertyObjectInterface<IMetricUnit>(metres).Get(),
                    project.get(), geoid.get());
  if (position.GetPresent() & geo::kPresentMask) {
    for (int i = 0; i < 3; ++i) record.position[i] = position.GetCoord(i);
    const uint32_t flags = GetPropertyULong(point, kPropPointFlags);
    if (flags & kPointFixed) {
      record.type = 0;
      record.rms = 0;
    } else if ((flags & kPointKnown) && !whole_project) {
      record.type = 1;
      record.rms = 1;
    } else {
      record.type = 2;
      record.rms = 10;
    }
  }
  points.emplace(PointOrderKey(point), record);
}

void TProcJob::AddStaticVector(IPropertyObject* observation, TProcVector record) {
  record.stop_go = 0;
  static_vectors.emplace(OccupationOrderKey(observation), std::move(record));
}

void TProcJob::AddStopGoVector(IPropertyObject* observation, TProcVector record) {
  record.stop_go = 1;
  const TComPropertyObject wgs84 = FindDatumSystemByName("WGS84");
  const double distance = WGS84Distance(record.base_point.get(), record.rover_point.get(), wgs84.get(), false);
  longest_stop_go_vector = std::max(longest_stop_go_vector, distance);

  // A rover point met again from the same base is a re-occupation: it takes
  // a point number of its own, once per rover occupation.
  const TProcPoint* base = FindPoint(record.base_point.get());
  TProcPoint* rover = FindPoint(record.rover_point.get());
  TProcOccup* first_rover =
      record.rover_occupations.empty() ? nullptr : FindOccupation(record.rover_occupations.front().get());
  for (const auto& [key, other] : stop_go_vectors) {
    const TProcPoint* other_base = FindPoint(other.base_point.get());
    const TProcPoint* other_rover = FindPoint(other.rover_point.get());
    const bool same_points =
        (other_base == base && other_rover == rover) || (other_base == rover && other_rover == base);
    if (!same_points || rover == nullptr) continue;
    if (first_rover != nullptr && first_rover->reoccupation > 0) {
      record.reoccupation = first_rover->reoccupation;
      continue;
    }
    ++rover->reoccupation_count;
    ++extra_point_ids;
    record.reoccupation = rover->reoccupation_count;
    if (first_rover != nullptr) first_rover->reoccupation = rover->reoccupation_count;
  }
  stop_go_vectors.emplace(OccupationOrderKey(observation), std::move(record));
}

void TProcJob::VectorFacts(TProcVector& vector) const {
  vector.usable = 1;
  auto sum_of = [&](const std::vector<TComPropertyObject>& list, TFileGroup& group) {
    int64_t sum = 0;
    for (const TComPropertyObject& occupation : list) {
      const TProcOccup* record = FindOccupation(occupation.get());
      if (record == nullptr || record->first_epoch_flag == 0) vector.usable = 0;
      if (record == nullptr) continue;
      sum += record->epoch_count;
      group = record->file_group;
    }
    return sum;
  };
  const int64_t base = sum_of(vector.base_occupations, vector.base_group);
  const int64_t rover = sum_of(vector.rover_occupations, vector.rover_group);
  vector.common_epochs = static_cast<int32_t>(std::min<int64_t>({base, rover, INT32_MAX}));
}

void TProcJob::AssignIds() {
  int32_t next = 1;
  for (TVectors* vectors : {&static_vectors, &stop_go_vectors}) {
    for (auto& [key, vector] : *vectors) {
      VectorFacts(vector);
      vector.id = next++;
    }
  }
  next = 1;
  for (auto& [key, point] : points) {
    point.id = next;
    next += 1 + point.reoccupation_count;
  }
  next = 1;
  for (auto& [group, file] : files) file.id = next++;
  next = 1;
  for (auto& [object, antenna] : antennas) antenna.id = next++;
  next = 1;
  for (auto& [key, occupation] : occupations) occupation.id = next++;
  next = 1;
  for (TFans* fans : {&stop_go_fans, &kinematic_fans}) {
    for (auto& [key, fan] : *fans) {
      fan.id = next++;
      total_rays += static_cast<int32_t>(fan.rays.size());
      if (fans == &kinematic_fans && fan.has_event_rays) {
        fan.event_rays.clear();
        for (auto& [time, ray] : fan.rays)
          if (ray.event_ray) fan.event_rays.push_back(&ray);
      }
    }
  }
}

void TProcJob::DistributeByMode(const TEngineModes& modes) {
  for (auto& [key, vector] : static_vectors) {
    if (IsRtkMode(modes.static_mode)) rtk_jobs.AddVector(vector);
    else static_list.push_back(&vector);
  }
  for (auto& [key, vector] : stop_go_vectors) {
    if (IsRtkMode(modes.stop_go_mode)) rtk_jobs.AddVector(vector);
    else stop_go_vector_list.push_back(&vector);
  }
  for (auto& [key, fan] : stop_go_fans) {
    if (IsRtkMode(modes.stop_go_mode)) rtk_jobs.AddStopGoFan(fan);
    else stop_go_fan_list.push_back(&fan);
  }
  for (auto& [key, fan] : kinematic_fans) {
    if (IsRtkMode(modes.kinematic_mode)) rtk_jobs.AddKinematicFan(fan);
    else kinematic_fan_list.push_back(&fan);
  }
}
