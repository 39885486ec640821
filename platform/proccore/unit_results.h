// From one run of the tool to the unit's result records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/proccore/result_records.h"
#include "platform/proccore/tool_output.h"
#include "platform/proccore/work_units.h"

namespace kvproccore {

// The tool prints solution times corrected by the receiver clock; each is
// placed at the rover file's own epoch nearest to it within this.
constexpr GpsNs kEpochTolerance = 100000000;

// The epoch of `epochs` (sorted) nearest to `time` within the tolerance.
std::optional<GpsNs> NearestEpoch(const std::vector<GpsNs>& epochs, GpsNs time);

// Whole days since the GPS epoch and milliseconds of the day, rounded to
// the millisecond.
void DaysAndMilliseconds(GpsNs time, int32_t* days, int32_t* ms_of_day);

// What went into the run, for the records of an unsolved unit.
struct RunOutcome {
  // Failure bits for the unit (and its rays) when it did not solve: the tool
  // failed (exit code, unknown option value), no ephemeris, or else no
  // relative solution.
  uint32_t failure = kNoRelativeSolution;
  std::vector<GpsNs> rover_epochs;  // sorted; empty when unknown
  double max_ray_rms = 0;           // 0: no limit
  // The base antenna's offset from its mark (north, east, up) when the
  // tool's reference position is the base antenna's averaged position: the
  // base of the records is then that position less the offset.
  std::array<double, 3> reference_antenna_neu{};
};

// Residual records (epoch by epoch), then the vector record.
std::vector<ResultRecord> VectorResults(const WorkUnit& unit, const SolutionFile& solutions,
                                        const ResidualFile& residuals, const RunOutcome& outcome);
// The fan record, then one ray per solution placed at a rover epoch.
std::vector<ResultRecord> FanResults(const WorkUnit& unit, const SolutionFile& solutions, const RunOutcome& outcome);
// The occupation's mean position of the single solutions at its own epochs
// (from its start up to, not including, its end).
std::vector<ResultRecord> OccupationResults(const WorkUnit& unit, const SolutionFile& solutions,
                                            const RunOutcome& outcome);
// The records of a unit that did not run: its vector or fan record with
// the failure bits, or an empty occupation record.
std::vector<ResultRecord> UnsolvedResults(const WorkUnit& unit, uint32_t failure);

}  // namespace kvproccore
