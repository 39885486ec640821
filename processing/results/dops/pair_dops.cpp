// The DOP computation of one observation: its base and rover pairs, their
// common epochs, the satellites both stations see there and the normal
// matrix of each station's unit vectors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "framework/strings/module_string.h"
#include "platform/geo/geo_calc.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "processing/engine/run/processing_run.h"
#include "processing/results/dops/count_dops_session.h"
#include "processing/results/dops/dop_strings.h"
#include "processing/results/dops/epoch_pair.h"

namespace rec = kv::gnssraw::record;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The top two bits of a code tell the system and the low six pick the bit in its mask. Code 0x85
// is GLONASS, bit 5; 0x05 has the same bit, which is why the two systems need separate masks.
bool IsGlonass(uint8_t code) { return ((code >> 6) & 3) == 2; }
uint64_t Bit(uint8_t code) { return uint64_t{1} << (code & 0x3F); }

// The satellite codes of an epoch record, as many as it holds.
struct TRecordSatellites {
  const uint8_t* record;
  // The count is a byte of the record and could exceed the item space, so it is capped to keep
  // Code within the record.
  size_t Count() const { return std::min<size_t>(record[rec::kSatelliteCount], rec::kMaxSatellites); }
  uint8_t Code(size_t i) const { return record[rec::kSatellites + i * rec::kSatelliteSize + rec::kSatelliteCode]; }
};

// The epoch's time in GPS seconds, its milliseconds as the fraction.
double EpochSeconds(const uint8_t* record) {
  const TGPSTimeMS time = EpochRecordTime(record);
  return time.Seconds() + time.mSecond() * 0.001;
}

// The pattern must take a string and two unsigned numbers in this order. Text beyond 511
// characters is cut off.
YString Formatted(const YString& pattern, const YString& name, uint32_t start, uint32_t end) {
  char text[512];
  std::snprintf(text, sizeof text, pattern.c_str(), name.c_str(), start, end);
  return text;
}

}  // namespace

TDopStation DopStationAt(const triad& xyz) {
  // The conversion works in place, so it gets a copy: the station keeps its XYZ position, from
  // which satellite directions are formed, and only the axes come from the geodetic one.
  triad blh = xyz;
  Ellipsoid().XYZ_to_BLH(blh);
  return {xyz, DneuDxyz(blh)};
}

void TCountDOPsSession::FillFromBases(const TDopObservation& observation) {
  store_.Clear();
  for (const TDopOccupation* base : observation.bases) {
    // The insert runs only when the fill is refused, and succeeds once per occupation, so a base
    // shared by many observations is logged a single time while refused_spans_ holds it.
    if (store_.Fill(base->orbits) || !refused_spans_.insert(base->occupation).second) continue;
    const YString pattern = LoadModuleString(dop_strings::kOrbitSpanRefused);
    Log().Message(Formatted(pattern, base->name, base->orbits.start, base->orbits.end), kLogInfo);
  }
}

bool TCountDOPsSession::ObservationDOP(IPropertyObject* observation, double* hdop, double* vdop, int32_t mask_degrees,
                                       TProcRay* ray) {
  if (observation == nullptr || group_ == nullptr) return false;
  TDopInputs taken;
  // The result is worked out before Clear, because the observation passed on is a reference into
  // `taken`.
  const bool result = ObservationDOP(taken.Take(observation, group_->Job()), hdop, vdop, mask_degrees, ray);
  taken.Clear();
  return result;
}

// Averages over all base and rover pairs, weighted by each common epoch's interval. Three epochs
// of 10 s with HDOPs 1.0 and 1.2 at the two stations give a sum of 66 and a weight of 30, so 66 /
// 60 = 1.1. With a ray the orbit store is used as it stands, so it must have been filled
// beforehand.
bool TCountDOPsSession::ObservationDOP(const TDopObservation& observation, double* hdop, double* vdop,
                                       int32_t mask_degrees, TProcRay* ray) {
  if (ray == nullptr) FillFromBases(observation);
  sin_mask_ = std::sin(mask_degrees * kRadiansPerDegree);
  double hdop_total = 0, vdop_total = 0, weight_total = 0;
  for (const TDopOccupation* base : observation.bases) {
    for (const TDopOccupation* rover : observation.rovers) {
      double h = 0, v = 0;
      weight_total += PairDOP(ray != nullptr ? &observation : nullptr, *base, *rover, &h, &v, ray);
      hdop_total += h;
      vdop_total += v;
    }
  }
  // No usable epoch in any pair: the outputs are left untouched.
  if (weight_total == 0) return false;
  // Both stations' values enter the mean with equal weight.
  *hdop = hdop_total / (2 * weight_total);
  *vdop = vdop_total / (2 * weight_total);
  return true;
}

double TCountDOPsSession::PairDOP(const TDopObservation* ray_observation, const TDopOccupation& a,
                                  const TDopOccupation& b, double* hdop_sum, double* vdop_sum, TProcRay* ray) {
  *hdop_sum = *vdop_sum = 0;
  double weight = 0;
  // Makes room for this pair in the two-entry cache. Going from base B with rover R1 to B with R2
  // drops R1's epochs and keeps B's.
  if (cache_) cache_->FreeAllBut(a.occupation, b.occupation);
  {
    const std::optional<TRayWindow> window =
        ray_observation != nullptr ? std::optional<TRayWindow>(ray_observation->ray) : std::nullopt;
    TEpochPair pair(a.epochs, b.epochs, window, cache_.get());
    TDopStation stations[2];
    bool usable = pair.IsValid();
    if (usable && ray == nullptr) {
      usable = a.station && b.station;
      if (usable) {
        stations[0] = DopStationAt(*a.station);
        stations[1] = DopStationAt(*b.station);
      }
    } else if (usable) {
      // A ray's rover has no point in the table: its position comes from the ray, and one that is
      // zero or not finite rules the pair out before axes are made from it.
      const triad own(ray->position[0], ray->position[1], ray->position[2]);
      usable = ray_observation != nullptr && ray_observation->start_station && std::isfinite(own.Norm()) &&
               own.Norm() != 0.0;
      if (usable) {
        stations[0] = DopStationAt(*ray_observation->start_station);
        stations[1] = DopStationAt(own);
      }
    }
    // The pair's constructor has already moved to the first common epoch, so the loop tests before
    // it steps; `continue` still goes on to the next epoch.
    for (; usable && pair.IsValid(); pair.Next()) {
      const uint8_t* records[2] = {pair.Record(0), pair.Record(1)};
      if (records[0] == nullptr || records[1] == nullptr) continue;
      TSatelliteMasks seen[2];
      VisibleSatellites(&seen[0], records[0], stations[0]);
      VisibleSatellites(&seen[1], records[1], stations[1]);
      // A satellite counts only when it is above the mask at both stations.
      const TSatelliteMasks common = seen[0] & seen[1];
      TEpochDops epoch{pair.Time().TotalMilliseconds(), pair.Weight(), {}, {}};
      // Sums and weight are touched only after both stations have a DOP, so an epoch that fails at
      // either one drops out of the mean entirely.
      if (!EpochDOP(common, records[0], &epoch.hdop[0], &epoch.vdop[0], stations[0])) continue;
      if (!EpochDOP(common, records[1], &epoch.hdop[1], &epoch.vdop[1], stations[1])) continue;
      weight += epoch.weight;
      *hdop_sum += epoch.weight * (epoch.hdop[0] + epoch.hdop[1]);
      *vdop_sum += epoch.weight * (epoch.vdop[0] + epoch.vdop[1]);
      if (epoch_observer_) epoch_observer_(a.occupation, b.occupation, epoch);
    }
    // Kept before the pair's readers let go, so the next pair that shares
    // an occupation finds its epochs still read.
    if (cache_) {
      cache_->Keep(a.occupation);
      cache_->Keep(b.occupation);
    }
  }
  return weight;
}

void TCountDOPsSession::VisibleSatellites(TSatelliteMasks* masks, const uint8_t* record,
                                          const TDopStation& station) const {
  *masks = {};
  const double t = EpochSeconds(record);
  const triad up(station.axes(2, 0), station.axes(2, 1), station.axes(2, 2));
  const TRecordSatellites satellites{record};
  for (size_t i = satellites.Count(); i-- > 0;) {
    const uint8_t code = satellites.Code(i);
    const std::optional<triad> p = store_.PositionAt(t, code);
    if (!p) continue;
    const triad d = *p - station.position;
    // The dot product with the up axis is the satellite's height over the station's horizon plane;
    // divided by the distance it is the sine of the elevation, compared with the mask's sine. With
    // a 15 degree mask (0.259), 5,000 km up at 22,000 km away gives 0.227 and is dropped, 6,000 km
    // gives 0.273 and stays. The sign test drops satellites below the horizon even for a negative
    // mask.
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
  const double t = EpochSeconds(record);
  const TRecordSatellites satellites{record};
  for (size_t i = satellites.Count(); i-- > 0;) {
    const uint8_t code = satellites.Code(i);
    // The record lists what this receiver tracked; only those in the common masks enter, so both
    // stations are computed from shared satellites.
    if (((IsGlonass(code) ? common.glonass : common.gps) & Bit(code)) == 0) continue;
    const std::optional<triad> p = store_.PositionAt(t, code);
    if (!p) continue;
    const triad d = *p - station.position;
    const triad e = d * (1.0 / d.Norm());
    const double row[4] = {e[0], e[1], e[2], 1.0};
    ++used;
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k <= j; ++k) normal[j * (j + 1) / 2 + k] += row[j] * row[k];
  }
  // Three coordinates and the clock term make four unknowns, so fewer than four rows cannot be
  // solved.
  if (used < 4) return false;
  // The inversion leaves its result in `normal`. In the lower triangle, element (j, k) sits at
  // j(j+1)/2 + k, so the first six values are the position block and the last four, the clock row,
  // are left out. After the rotation, 0, 2 and 5 are the north, east and up variances: 0.5, 0.5
  // and 2.25 give an HDOP of 1 and a VDOP of 1.5.
  TSMatrix matrix(normal, 4);
  if (RareInversion(matrix, nullptr, 99) != 0) return false;
  // The position block of the inverse, turned into north, east and up.
  const covar q = station.axes & covar(normal[0], normal[1], normal[2], normal[3], normal[4], normal[5]);
  *hdop = std::sqrt(q[0] + q[2]);
  *vdop = std::sqrt(q[5]);
  return true;
}
