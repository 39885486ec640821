#include "platform/proccore/unit_results.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/geo/geo_calc.h"

namespace kvproccore {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kMsPerDay = 86400000;

// A correlation as the file keeps it: within [-1, 1] (the tool rounds its
// columns to 0.1 mm, so small ones may come out a little beyond), 0 for one
// that cannot be computed.
float BoundedCorrelation(double rho) { return std::isfinite(rho) ? float(std::clamp(rho, -1.0, 1.0)) : 0.0f; }

// sign(c)·c² ÷ (a·b): the correlation from the tool's signed square roots
// of the covariance; 0 when a standard deviation is 0.
float Correlation(double cross, double a, double b) {
  if (a <= 0 || b <= 0) return 0;
  return BoundedCorrelation(std::copysign(cross * cross, cross) / (a * b));
}

void SetDifference(const std::array<double, 3>& a, const std::array<double, 3>& b, double* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void SetSigmas(const SolutionLine& line, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = float(line.sd[i]);
}

uint32_t VectorType(int quality) {
  switch (quality) {
    case 1: return kVectorFixed;
    case 2: return kVectorFloat;
    case 4: return kVectorCode;
    default: return 0;
  }
}

std::optional<uint32_t> RayType(int quality) {
  switch (quality) {
    case 1: return 0u;
    case 2: return kRayFloat;
    case 4: return kRayCode;
    default: return std::nullopt;
  }
}

// The base's mark: the tool's reference position less the base antenna's
// offset, turned from north, east, up at that position into X, Y, Z.
std::array<double, 3> BaseMark(const std::array<double, 3>& reference, const RunOutcome& outcome) {
  const auto& neu = outcome.reference_antenna_neu;
  if (neu == std::array<double, 3>{0, 0, 0}) return reference;
  triad position(reference[0], reference[1], reference[2]);
  Ellipsoid().XYZ_to_BLH(position);
  const matr3_3 axes = DneuDxyz(position);  // rows: north, east, up in X, Y, Z
  std::array<double, 3> mark = reference;
  for (int i = 0; i < 3; ++i) {
    for (int row = 0; row < 3; ++row) mark[i] -= axes(row, i) * neu[row];
  }
  return mark;
}

// Where a printed time goes: the rover's own epoch, or when the rover's
// epochs are unknown, the printed time itself.
std::optional<GpsNs> Place(const RunOutcome& outcome, GpsNs printed) {
  if (outcome.rover_epochs.empty()) return printed;
  return NearestEpoch(outcome.rover_epochs, printed);
}

void AddResiduals(const WorkUnit& unit, const ResidualFile& residuals, const RunOutcome& outcome,
                  std::vector<ResultRecord>* records) {
  // Epoch by epoch, first-kind (L1) entries before second-kind (L2) ones.
  std::map<GpsNs, std::array<std::vector<TRXDResidualEntry>, 2>> epochs;
  for (const SatelliteResidual& residual : residuals.residuals) {
    // A residual without a rover epoch near it keeps its printed time.
    const GpsNs time = Place(outcome, residual.time).value_or(residual.time);
    auto& kinds = epochs[time][residual.frequency == 2 ? 1 : 0];
    kinds.push_back({uint16_t(residual.frequency == 2 ? kSecondKind : 0), residual.satellite, 0,
                     residual.carrier_residual});
  }
  for (auto& [time, kinds] : epochs) {
    TRXDResidual record;
    DaysAndMilliseconds(time, &record.days, &record.milliseconds_of_day);
    record.vector = uint16_t(unit.number);
    for (auto& kind : kinds) {
      for (const TRXDResidualEntry& entry : kind) {
        if (record.entries.size() < UINT16_MAX) record.entries.push_back(entry);
      }
    }
    records->push_back(std::move(record));
  }
}

}  // namespace

std::optional<GpsNs> NearestEpoch(const std::vector<GpsNs>& epochs, GpsNs time) {
  auto after = std::lower_bound(epochs.begin(), epochs.end(), time);
  std::optional<GpsNs> best;
  auto consider = [&](GpsNs epoch) {
    const GpsNs distance = epoch > time ? epoch - time : time - epoch;
    if (distance <= kEpochTolerance && (!best || distance < (*best > time ? *best - time : time - *best))) {
      best = epoch;
    }
  };
  if (after != epochs.end()) consider(*after);
  if (after != epochs.begin()) consider(*(after - 1));
  return best;
}

void DaysAndMilliseconds(GpsNs time, int32_t* days, int32_t* ms_of_day) {
  const int64_t ms = (std::max<GpsNs>(time, 0) + kNsPerMs / 2) / kNsPerMs;
  *days = int32_t(std::min<int64_t>(ms / kMsPerDay, INT32_MAX));
  *ms_of_day = int32_t(ms % kMsPerDay);
}

std::vector<ResultRecord> VectorResults(const WorkUnit& unit, const SolutionFile& solutions,
                                        const ResidualFile& residuals, const RunOutcome& outcome) {
  const SolutionLine* last = solutions.solutions.empty() ? nullptr : &solutions.solutions.back();
  if (!last || !VectorType(last->quality) || !solutions.reference) return UnsolvedResults(unit, outcome.failure);
  std::vector<ResultRecord> records;
  AddResiduals(unit, residuals, outcome, &records);
  TRXDVector vector;
  vector.number = unit.number;
  vector.status = kSolved | VectorType(last->quality);
  const std::array<double, 3> base = BaseMark(*solutions.reference, outcome);
  std::copy(base.begin(), base.end(), vector.base);
  const auto fixed = std::count_if(solutions.solutions.begin(), solutions.solutions.end(),
                                   [](const SolutionLine& line) { return line.quality == 1; });
  vector.quality = float(100.0 * double(fixed) / double(solutions.solutions.size()));
  SetDifference(last->xyz, base, vector.delta);
  SetSigmas(*last, vector.sigma);
  // ρXY, ρXZ, ρYZ from the tool's sdxy, sdzx, sdyz.
  vector.rho[0] = Correlation(last->sd[3], last->sd[0], last->sd[1]);
  vector.rho[1] = Correlation(last->sd[5], last->sd[2], last->sd[0]);
  vector.rho[2] = Correlation(last->sd[4], last->sd[1], last->sd[2]);
  records.push_back(vector);
  return records;
}

std::vector<ResultRecord> FanResults(const WorkUnit& unit, const SolutionFile& solutions, const RunOutcome& outcome) {
  if (solutions.solutions.empty() || !solutions.reference) return UnsolvedResults(unit, outcome.failure);
  TRXDFan fan;
  fan.number = unit.number;
  const std::array<double, 3> base = BaseMark(*solutions.reference, outcome);
  std::copy(base.begin(), base.end(), fan.base);
  std::map<GpsNs, TRXDRay> rays;  // by epoch: in time order, one per epoch
  for (const SolutionLine& line : solutions.solutions) {
    const auto epoch = Place(outcome, line.time);
    if (!epoch || rays.count(*epoch)) continue;
    TRXDRay ray;
    ray.fan = unit.number;
    DaysAndMilliseconds(*epoch, &ray.days, &ray.milliseconds_of_day);
    const auto type = RayType(line.quality);
    const double rms = std::sqrt(line.sd[0] * line.sd[0] + line.sd[1] * line.sd[1] + line.sd[2] * line.sd[2]);
    if (type && (outcome.max_ray_rms <= 0 || rms <= outcome.max_ray_rms)) {
      ray.status = kSolved | *type;
      SetDifference(line.xyz, base, ray.delta);
      SetSigmas(line, ray.sigma);
      fan.status = kSolved;
    } else {
      ray.status = kNoRelativeSolution;
    }
    rays.emplace(*epoch, ray);
  }
  std::vector<ResultRecord> records{fan};
  for (auto& [epoch, ray] : rays) records.push_back(ray);
  return records;
}

std::vector<ResultRecord> OccupationResults(const WorkUnit& unit, const SolutionFile& solutions,
                                            const RunOutcome& outcome) {
  TRXDOccupation record;
  record.number = unit.number;
  // The tool was given a wider span than the occupation's.
  std::vector<SolutionLine> lines;
  const GpsNs first = unit.start * kNsPerMs, after_last = (unit.end + 1) * kNsPerMs;
  for (const SolutionLine& line : solutions.solutions) {
    const auto epoch = Place(outcome, line.time);
    if (epoch && *epoch >= first && *epoch < after_last) lines.push_back(line);
  }
  const size_t n = lines.size();
  record.solved_epochs = uint32_t(std::min<size_t>(n, UINT32_MAX));
  if (n == 0) return {record};
  std::array<double, 3> mean{};
  for (const SolutionLine& line : lines) {
    for (int i = 0; i < 3; ++i) mean[i] += line.xyz[i] / double(n);
  }
  std::copy(mean.begin(), mean.end(), record.position);
  if (n < 2) return {record};
  // Sample covariance of the solutions about their mean.
  std::array<std::array<double, 3>, 3> c{};
  for (const SolutionLine& line : lines) {
    double d[3];
    SetDifference(line.xyz, mean, d);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) c[i][j] += d[i] * d[j] / double(n - 1);
    }
  }
  const std::array<double, 3> sigma = {std::sqrt(c[0][0]), std::sqrt(c[1][1]), std::sqrt(c[2][2])};
  for (int i = 0; i < 3; ++i) record.sigma[i] = float(sigma[i]);
  auto rho = [&](int i, int j) {
    return sigma[i] > 0 && sigma[j] > 0 ? BoundedCorrelation(c[i][j] / (sigma[i] * sigma[j])) : 0.0f;
  };
  record.rho[0] = rho(0, 1);
  record.rho[1] = rho(0, 2);
  record.rho[2] = rho(1, 2);
  return {record};
}

std::vector<ResultRecord> UnsolvedResults(const WorkUnit& unit, uint32_t failure) {
  switch (unit.kind) {
    case UnitKind::kVector: {
      TRXDVector vector;
      vector.number = unit.number;
      vector.status = failure & ~kSolved;
      return {vector};
    }
    case UnitKind::kFan: {
      TRXDFan fan;
      fan.number = unit.number;
      fan.status = failure & ~kSolved & 0xFFFF0000u;
      return {fan};
    }
    case UnitKind::kOccupation: {
      TRXDOccupation occupation;
      occupation.number = unit.number;
      return {occupation};
    }
  }
  return {};
}

}  // namespace kvproccore
