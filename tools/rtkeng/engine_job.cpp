#include "tools/rtkeng/engine_job.h"

#include <charconv>
#include <cmath>

namespace kv::rtkeng {

namespace {

// The shortest text that reads back as the same double.
std::string Number(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

bool IsAngleField(double value, double limit) { return std::isfinite(value) && value >= 0 && value < limit; }

std::optional<std::array<double, 3>> ReadBaseMark(const CurrentBlock& block, std::string* error) {
  const BaseDms base = block.BasePosition();
  const bool hemispheres_known = (base.latitude_hemisphere == 'N' || base.latitude_hemisphere == 'S') &&
                                 (base.longitude_hemisphere == 'E' || base.longitude_hemisphere == 'W');
  const bool fields_read = IsAngleField(base.latitude_degrees, 91) && IsAngleField(base.latitude_minutes, 60) &&
                           IsAngleField(base.latitude_seconds, 60) && IsAngleField(base.longitude_degrees, 181) &&
                           IsAngleField(base.longitude_minutes, 60) && IsAngleField(base.longitude_seconds, 60) &&
                           std::isfinite(base.height) && std::fabs(base.height) < 1e5;
  const double latitude = base.LatitudeDegrees();
  const double longitude = base.LongitudeDegrees();
  if (!hemispheres_known || !fields_read || std::fabs(latitude) > 90 || std::fabs(longitude) > 180) {
    *error = "the base position given in the block is not a position";
    return std::nullopt;
  }
  return std::array<double, 3>{latitude, longitude, base.height};
}

}  // namespace

std::optional<EngineJob> ReadEngineJob(const CurrentBlock& block, std::string* error) {
  EngineJob job;
  if (block.InputCount() < 2 || block.InputCount() > kInputSlots) {
    *error = "the block names " + std::to_string(block.InputCount()) + " input files, not a base and a rover file";
    return std::nullopt;
  }
  for (int slot : {0, 1}) {
    const size_t offset = current_offset::kInputFiles + kPathFieldSize * size_t(slot);
    if (!block.TextFieldIsTerminated(offset) || block.InputFile(slot).empty()) {
      *error = "input file slot " + std::to_string(slot) + " holds no file name";
      return std::nullopt;
    }
  }
  job.base_file = block.InputFile(0);
  job.rover_file = block.InputFile(1);
  if (block.SolutionModeValue() > uint8_t(SolutionMode::kCarrierFixed)) {
    *error = "unknown solution mode " + std::to_string(block.SolutionModeValue());
    return std::nullopt;
  }
  job.mode = SolutionMode(block.SolutionModeValue());
  if (block.Frequencies() != 1 && block.Frequencies() != 2) {
    *error = "the block asks for " + std::to_string(block.Frequencies()) + " frequencies (1 or 2)";
    return std::nullopt;
  }
  job.frequencies = block.Frequencies();
  if (block.Glonass() != 0 && block.Glonass() != 1) {
    *error = "the GLONASS flag is " + std::to_string(block.Glonass()) + " (0 or 1)";
    return std::nullopt;
  }
  job.glonass = block.Glonass() == 1;
  const double mask = block.ElevationMask();
  if (!std::isfinite(mask) || mask < 0 || mask >= 90) {
    *error = "the elevation mask " + Number(mask) + " is not an angle from 0 to 90 degrees";
    return std::nullopt;
  }
  job.elevation_mask_deg = mask;
  if (block.BasePositionFlag() == 1) {
    job.base_mark_llh = ReadBaseMark(block, error);
    if (!job.base_mark_llh) return std::nullopt;
  } else if (block.BasePositionFlag() != 0) {
    *error = "the base position flag is " + std::to_string(block.BasePositionFlag()) + " (0 or 1)";
    return std::nullopt;
  }
  return job;
}

std::vector<std::pair<std::string, std::string>> ToolOptions(
    const EngineJob& job, const std::optional<std::array<double, 3>>& base_antenna_llh) {
  std::vector<std::pair<std::string, std::string>> options;
  auto set = [&options](const std::string& key, const std::string& value) { options.emplace_back(key, value); };
  const bool code = job.mode == SolutionMode::kCodeDiff || job.mode == SolutionMode::kCodeDiffSmooth;
  set("pos1-posmode", code ? "dgps" : "kinematic");
  set("pos1-frequency", job.frequencies == 1 ? "l1" : "l1+2");
  set("pos1-elmask", Number(job.elevation_mask_deg));
  set("pos1-navsys", job.glonass ? "5" : "1");
  set("pos1-sateph", "brdc");
  set("pos1-ionoopt", "brdc");
  set("pos1-tropopt", "saas");
  set("pos2-armode", job.mode == SolutionMode::kCarrierFloat ? "off" : "continuous");
  set("pos2-gloarmode", "off");
  set("out-solformat", "xyz");
  set("out-outhead", "on");
  set("out-outopt", "on");
  set("out-timesys", "gpst");
  set("out-timeform", "tow");
  set("out-timendec", "3");
  set("out-outstat", "off");
  if (base_antenna_llh) {
    set("ant2-postype", "llh");
    for (int i = 0; i < 3; ++i) set("ant2-pos" + std::to_string(i + 1), Number((*base_antenna_llh)[i]));
  } else {
    set("ant2-postype", "single");
  }
  // The tool solves antenna to antenna: the session takes the offsets off.
  for (const char* side : {"ant1-", "ant2-"}) {
    for (const char* axis : {"antdeln", "antdele", "antdelu"}) set(std::string(side) + axis, "0");
  }
  return options;
}

}  // namespace kv::rtkeng
