/*
 * Builds the parameter block the RTK engine starts from. The two file groups of the job are
 * resolved to exported files in the run folder, the base point's Cartesian position is split into
 * degrees, minutes and seconds, and the mode for the job's kind becomes a solution mode and a
 * frequency count. A missing file or a path that does not fit stops the filling with an error
 * text.
 */
#include "processing/engine/rtk/rtk_parameter_block.h"

#include <cmath>

#include "framework/numbers/angle_text.h"
#include "platform/geo/geo_calc.h"

namespace {

constexpr int32_t kModeRtkFixed = 11;
constexpr int32_t kModeRtkCodeOnly = 12;
constexpr int32_t kModeRtkL1Only = 13;

int32_t ModeOfKind(TRTKJobKind kind, const TEngineModes& modes) {
  switch (kind) {
    case TRTKJobKind::kStaticVectors:
      return modes.static_mode;
    case TRTKJobKind::kStopGo:
      return modes.stop_go_mode;
    case TRTKJobKind::kKinematicFan:
      return modes.kinematic_mode;
  }
  // Reached only by a value outside the enumeration; RTKSolutionMode then uses its default case.
  return 0;
}

// The file the run exported for the group: "<run folder><number>.rxd".
bool ExportedFile(const TRTKBlockInputs& in, const TFileGroup& group, YString* path) {
  if (!group) return false;
  const TProcFile* file = in.job->FindFile(group.Get());
  if (file == nullptr) return false;
  *path = in.run_folder + std::to_string(file->id) + ".rxd";
  return true;
}

}  // namespace

int32_t RTKSolutionMode(TRTKJobKind kind, const TEngineModes& modes, int32_t* frequencies) {
  *frequencies = 2;
  switch (ModeOfKind(kind, modes)) {
    case kModeRtkFixed:
      return 3;
    case kModeRtkCodeOnly:
      return 0;
    // Same solution mode as the fixed case; only the frequency count tells them apart.
    case kModeRtkL1Only:
      *frequencies = 1;
      return 3;
    default:
      // For other modes the kind decides: static vectors get a code solution, stop and go and
      // kinematic jobs mode 3.
      return kind == TRTKJobKind::kStaticVectors ? 0 : 3;
  }
}

kv::rtkeng::BaseDms BaseDmsOf(const triad& xyz) {
  triad blh = xyz;
  Ellipsoid().XYZ_to_BLH(blh);
  const DmsParts latitude = SplitSeconds(blh[0] * kArcSecondsPerRadian, 5);
  const DmsParts longitude = SplitSeconds(blh[1] * kArcSecondsPerRadian, 5);
  kv::rtkeng::BaseDms dms;
  dms.latitude_degrees = latitude.degrees;
  dms.latitude_minutes = latitude.minutes;
  dms.latitude_seconds = latitude.seconds;
  dms.longitude_degrees = longitude.degrees;
  dms.longitude_minutes = longitude.minutes;
  dms.longitude_seconds = longitude.seconds;
  dms.height = blh[2];
  // The hemisphere comes from the sign in radians, and zero counts as N or E. A latitude of -33.5
  // degrees is split from -120600 arc seconds and marked S.
  dms.latitude_hemisphere = blh[0] < 0 ? 'S' : 'N';
  dms.longitude_hemisphere = blh[1] < 0 ? 'W' : 'E';
  return dms;
}

IPropertyObject* RTKBasePoint(const TRTKJob& job) {
  if (job.fan != nullptr) return job.fan->base_point.get();
  // Without a fan the first interval speaks for the whole job; later intervals are not looked at.
  if (!job.intervals.empty() && job.intervals.front().vector != nullptr) {
    return job.intervals.front().vector->base_point.get();
  }
  return nullptr;
}

// On false the block may be partly filled and must not be written out.
bool FillRTKParameterBlock(const TRTKBlockInputs& in, TRTKJob& job, kv::rtkeng::CurrentBlock* block, YString* error) {
  *block = kv::rtkeng::CurrentBlock();
  YString base_file, rover_file;
  if (!ExportedFile(in, job.base_group, &base_file)) {
    *error = "the RTK job has no base file";
    return false;
  }
  if (!ExportedFile(in, job.rover_group, &rover_file)) {
    *error = "the RTK job has no rover file";
    return false;
  }
  // Input 0 is the base and input 1 the rover.
  if (!block->SetInputFile(0, base_file) || !block->SetInputFile(1, rover_file) ||
      !block->SetRunFolder(in.run_folder)) {
    *error = "the run folder " + in.run_folder + " is too long for the RTK engine's parameters (at most " +
             std::to_string(kv::rtkeng::kPathFieldSize - 1) + " bytes a file name)";
    return false;
  }
  block->SetInputCount(2);

  if (IPropertyObject* base = RTKBasePoint(job)) {
    const TProcPoint* entry = in.job->FindPoint(base);
    // A base without an entry or without coordinates (type -1) is no error: the block keeps its
    // default position.
    if (entry != nullptr && entry->type != -1) {
      block->SetBasePosition(BaseDmsOf({entry->position[0], entry->position[1], entry->position[2]}));
    }
  }

  int32_t frequencies = 2;
  // Kept in the job as well as in the block, because the epoch router later derives the solution
  // type of each ray from it.
  job.solution_mode = RTKSolutionMode(job.kind, in.modes, &frequencies);
  block->SetSolutionMode(static_cast<kv::rtkeng::SolutionMode>(job.solution_mode));
  block->SetFrequencies(frequencies);
  block->SetElevationMask(in.options.elevation_mask);
  block->SetGlonass(in.options.sat_system == 0);
  return true;
}
