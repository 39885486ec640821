// Any bytes as the tool's solution and residual files (split at the first
// zero byte): reading them and turning them into the records of a vector, a
// fan and a raw-filter occupation must end without a fault, and every
// record must stay inside the result file's limits: finite single-precision
// values, correlations within [-1, 1], times within their days.
//
// Seeds: the tool's own output on the sample pair, e.g. in a scratch folder
//   rnx2rtkp -k vector-1.conf -o vector-1.pos ... (a unit's recorded .cmd)
//   (cat vector-1.pos; printf '\0'; cat vector-1.pos.stat) > seeds/static
// and the first few kilobytes of it (shorter inputs run much faster).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/proccore/unit_results.h"

namespace {

using namespace kvproccore;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRecords(const std::vector<ResultRecord>& records) {
  for (const ResultRecord& record : records) {
    if (auto* ray = std::get_if<TRXDRay>(&record)) {
      Check(ray->milliseconds_of_day >= 0 && ray->milliseconds_of_day < 86400000 && ray->days >= 0);
      for (float sigma : ray->sigma) Check(std::isfinite(sigma));
    } else if (auto* residual = std::get_if<TRXDResidual>(&record)) {
      Check(residual->entries.size() <= UINT16_MAX);
    } else if (auto* vector = std::get_if<TRXDVector>(&record)) {
      for (float rho : vector->rho) Check(rho >= -1 && rho <= 1);
      for (float sigma : vector->sigma) Check(std::isfinite(sigma));
      Check(std::isfinite(vector->quality));
    } else if (auto* occupation = std::get_if<TRXDOccupation>(&record)) {
      for (float rho : occupation->rho) Check(rho >= -1 && rho <= 1);
      for (float sigma : occupation->sigma) Check(std::isfinite(sigma));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view pos = input.substr(0, split);
  const std::string_view stat = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const SolutionFile solutions = ReadSolutionFile(pos);
  const ResidualFile residuals = ReadResidualFile(stat);

  WorkUnit unit;
  unit.number = 1;
  RunOutcome outcome;
  // A few rover epochs around the sample day (2005-04-02, GPS week 1316).
  const GpsNs start = 9218LL * 86400 * 1000000000;
  for (int i = 0; i < 4; ++i) outcome.rover_epochs.push_back(start + GpsNs(i) * 30000000000);
  outcome.max_ray_rms = 10.9;
  unit.kind = UnitKind::kVector;
  CheckRecords(VectorResults(unit, solutions, residuals, outcome));
  unit.kind = UnitKind::kFan;
  CheckRecords(FanResults(unit, solutions, outcome));
  outcome.rover_epochs.clear();
  CheckRecords(FanResults(unit, solutions, outcome));
  unit.kind = UnitKind::kOccupation;
  unit.end = 9219LL * 86400000;
  CheckRecords(OccupationResults(unit, solutions, outcome));
  return 0;
}
