// The DOP computation of one observation: its base and rover pairs, their
// common epochs, the satellites both stations see there and the normal
// matrix of each station's unit vectors.
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/propobj/property_access.h"
#include "platform/geo/geo_calc.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "processing/engine/run/processing_run.h"
#include "processing/results/dops/count_dops_session.h"
#include "processing/results/dops/epoch_pair.h"

namespace rec = kv::gnssraw::record;

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropOccupationPoint = 2;
constexpr int32_t kPropObservationStartPoint = 3;
constexpr int32_t kPropBaseOccupations = 55;
constexpr int32_t kPropRoverOccupations = 56;
constexpr double kRadiansPerDegree = 0.017453292519943295;

bool IsGlonass(uint8_t code) { return ((code >> 6) & 3) == 2; }
uint64_t Bit(uint8_t code) { return uint64_t{1} << (code & 0x3F); }

std::vector<TComPropertyObject> Members(IPropertyObject* observation, int32_t id) {
  std::vector<TComPropertyObject> members;
  const TComPropertyObjectSet set(observation, id, nullptr);
  for (uint32_t i = 0; set && i < set.count(); ++i)
    if (TComPropertyObject member = set.get_at(i)) members.push_back(member);
  return members;
}

// The satellite codes of an epoch record, as many as it holds.
struct TRecordSatellites {
  const uint8_t* record;
  size_t Count() const { return std::min<size_t>(record[rec::kSatelliteCount], rec::kMaxSatellites); }
  uint8_t Code(size_t i) const { return record[rec::kSatellites + i * rec::kSatelliteSize + rec::kSatelliteCode]; }
};

}  // namespace

TDopStation DopStationAt(const triad& xyz) {
  triad blh = xyz;
  Ellipsoid().XYZ_to_BLH(blh);
  return {xyz, DneuDxyz(blh)};
}

void TCountDOPsSession::FillFromBases(IPropertyObject* observation) {
  store_.Clear();
  for (const TComPropertyObject& base : Members(observation, kPropBaseOccupations)) store_.FillFromOccupation(base.get());
}

// A point of the run's point table; none when the table does not hold it
// or holds it without coordinates, so its pair carries no weight.
bool TCountDOPsSession::Station(IPropertyObject* point, TDopStation* station) const {
  if (point == nullptr || group_ == nullptr) return false;
  const TProcJob& job = group_->Job();
  // The table goes by point name, as the job keys it.
  const auto it = job.points.find(TOrderedObject{TComPropertyObject(point), GetPropertyString(point, kPropName), {}, {}});
  if (it == job.points.end()) return false;
  const TProcPoint& record = it->second;
  if (record.type < 0 && !record.processed) return false;
  const triad xyz(record.position[0], record.position[1], record.position[2]);
  if (!std::isfinite(xyz.Norm()) || xyz.Norm() == 0.0) return false;
  *station = DopStationAt(xyz);
  return true;
}

bool TCountDOPsSession::ObservationDOP(IPropertyObject* observation, double* hdop, double* vdop, int32_t mask_degrees,
                                       TProcRay* ray) {
  if (ray == nullptr) FillFromBases(observation);
  sin_mask_ = std::sin(mask_degrees * kRadiansPerDegree);
  double hdop_total = 0, vdop_total = 0, weight_total = 0;
  for (const TComPropertyObject& base : Members(observation, kPropBaseOccupations)) {
    for (const TComPropertyObject& rover : Members(observation, kPropRoverOccupations)) {
      double h = 0, v = 0;
      weight_total += PairDOP(ray != nullptr ? observation : nullptr, base.get(), rover.get(), &h, &v, ray);
      hdop_total += h;
      vdop_total += v;
    }
  }
  if (weight_total == 0) return false;
  // Both stations' values enter the mean with equal weight.
  *hdop = hdop_total / (2 * weight_total);
  *vdop = vdop_total / (2 * weight_total);
  return true;
}

double TCountDOPsSession::PairDOP(IPropertyObject* ray_observation, IPropertyObject* a, IPropertyObject* b,
                                  double* hdop_sum, double* vdop_sum, TProcRay* ray) {
  *hdop_sum = *vdop_sum = 0;
  double weight = 0;
  if (cache_) cache_->FreeAllBut(a, b);
  {
    TEpochPair pair(a, b, ray_observation, cache_.get());
    TDopStation stations[2];
    bool usable = pair.IsValid();
    if (usable && ray == nullptr) {
      usable = Station(TComPropertyObject(a).get_object(kPropOccupationPoint).get(), &stations[0]) &&
               Station(TComPropertyObject(b).get_object(kPropOccupationPoint).get(), &stations[1]);
    } else if (usable) {
      const triad own(ray->position[0], ray->position[1], ray->position[2]);
      usable = Station(TComPropertyObject(ray_observation).get_object(kPropObservationStartPoint).get(),
                       &stations[0]) &&
               std::isfinite(own.Norm()) && own.Norm() != 0.0;
      if (usable) stations[1] = DopStationAt(own);
    }
    for (; usable && pair.IsValid(); pair.Next()) {
      const uint8_t* records[2] = {pair.Record(0), pair.Record(1)};
      if (records[0] == nullptr || records[1] == nullptr) continue;
      TSatelliteMasks seen[2];
      VisibleSatellites(&seen[0], records[0], stations[0]);
      VisibleSatellites(&seen[1], records[1], stations[1]);
      const TSatelliteMasks common = seen[0] & seen[1];
      TEpochDops epoch{pair.Time().TotalMilliseconds(), pair.Weight(), {}, {}};
      if (!EpochDOP(common, records[0], &epoch.hdop[0], &epoch.vdop[0], stations[0])) continue;
      if (!EpochDOP(common, records[1], &epoch.hdop[1], &epoch.vdop[1], stations[1])) continue;
      weight += epoch.weight;
      *hdop_sum += epoch.weight * (epoch.hdop[0] + epoch.hdop[1]);
      *vdop_sum += epoch.weight * (epoch.vdop[0] + epoch.vdop[1]);
      if (epoch_observer_) epoch_observer_(a, b, epoch);
    }
    // Kept before the pair's readers let go, so the next pair that shares
    // an occupation finds its epochs still read.
    if (cache_) {
      cache_->Keep(a);
      cache_->Keep(b);
    }
  }
  return weight;
}

void TCountDOPsSession::VisibleSatellites(TSatelliteMasks* masks, const uint8_t* record,
                                          const TDopStation& station) const {
  *masks = {};
  const TGPSTimeMS time = EpochRecordTime(record);
  const double t = time.Seconds() + time.mSecond() * 0.001;
  const triad up(station.axes(2, 0), station.axes(2, 1), station.axes(2, 2));
  const TRecordSatellites satellites{record};
  for (size_t i = satellites.Count(); i-- > 0;) {
    const uint8_t code = satellites.Code(i);
    const TIntPoint3* slot = store_.Find(code, SlotFloor(time.Seconds()));
    if (slot == nullptr) continue;
    triad p = slot->ToTriad();
    if (!store_.PositionAt(p, t, code)) continue;
    const triad d = p - station.position;
    const double s = up.Dot(d);
    if (s < 0) continue;
    if (s / d.Norm() < sin_mask_) continue;
    (IsGlonass(code) ? masks->glonass : masks->gps) |= Bit(code);
  }
}

bool TCountDOPsSession::EpochDOP(const TSatelliteMasks& common, const uint8_t* record, double* hdop, double* vdop,
                                 const TDopStation& station) const {
  // The normal matrix of rows (unit vector, 1), lower triangle row by row.
  double normal[10] = {};
  int used = 0;
  const TGPSTimeMS time = EpochRecordTime(record);
  const double t = time.Seconds() + time.mSecond() * 0.001;
  const TRecordSatellites satellites{record};
  for (size_t i = satellites.Count(); i-- > 0;) {
    const uint8_t code = satellites.Code(i);
    if (((IsGlonass(code) ? common.glonass : common.gps) & Bit(code)) == 0) continue;
    const TIntPoint3* slot = store_.Find(code, SlotFloor(time.Seconds()));
    if (slot == nullptr) continue;
    triad p = slot->ToTriad();
    if (!store_.PositionAt(p, t, code)) continue;
    const triad d = p - station.position;
    const triad e = d * (1.0 / d.Norm());
    const double row[4] = {e[0], e[1], e[2], 1.0};
    ++used;
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k <= j; ++k) normal[j * (j + 1) / 2 + k] += row[j] * row[k];
  }
  if (used < 4) return false;
  TSMatrix matrix(normal, 4);
  if (RareInversion(matrix, nullptr, 99) != 0) return false;
  // The position block of the inverse, turned into north, east and up.
  const covar q = station.axes & covar(normal[0], normal[1], normal[2], normal[3], normal[4], normal[5]);
  *hdop = std::sqrt(q[0] + q[2]);
  *vdop = std::sqrt(q[5]);
  return true;
}
