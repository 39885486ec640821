// The records of a processing job: what job preparation finds in the
// project and what the task writer, the result reader, the RTK session and
// the DOP computation read and update afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "platform/framework/wrappers.h"
#include "platform/objcore/gps_time.h"

// DOP values nobody has computed yet.
inline constexpr double kNoDop = std::numeric_limits<double>::max();

// An occupation set of the occupation index: one raw-data file's group.
using TFileGroup = ComPtr<IPropertyObjectSet>;

// One residual entry of the result file, unchanged (8 bytes).
using TResidualEntry = std::array<uint8_t, 8>;

// A residual record as read from the result file, waiting for the vector
// record it belongs to.
struct TProcResidualRecord {
  int32_t milliseconds_of_day = 0;
  int32_t days = 0;
  uint16_t vector = 0;
  std::vector<TResidualEntry> entries;
};

// A raw-data file group the run exports to one file.
struct TProcFile {
  int32_t id = 0;  // 0 until numbered
  TFileGroup group;
  // The raw-data file objects (property 51) of the group's occupations,
  // keyed by identity.
  std::map<IPropertyObject*, TComPropertyObject> sources;
};

struct TProcAntenna {
  TComPropertyObject antenna;
  int32_t id = 0;
};

struct TProcOccup {
  int32_t id = 0;                // 0 until numbered, then 1-based
  uint8_t first_epoch_flag = 0;  // the first raw epoch carries phase
  int32_t epoch_count = 0;
  TComPropertyObject point;  // empty for a moving rover
  TFileGroup file_group;
  TComPropertyObject antenna;  // may be empty
  int32_t reoccupation = 0;    // k for the k-th re-occupation of its point
};

struct TProcPoint {
  int32_t id = 0;                        // first point number of the task, 1-based
  std::array<double, 3> position{};      // WGS84 X, Y, Z, metres
  int32_t type = -1;                     // 0 fixed, 1 known, 2 free, -1 no coordinates
  int32_t rms = 0;                       // 0, 1 or 10
  uint8_t processed = 0;                 // a result gave it a position
  int32_t reoccupation_count = 0;        // extra point numbers taken by re-occupations
};

struct TProcVector {
  int32_t id = 0;
  uint16_t processed = 0;
  uint16_t failure = 0;  // highest failure bit number
  uint8_t usable = 0;    // every occupation's first epoch carries phase
  uint8_t stop_go = 0;
  std::array<double, 2> dop{kNoDop, kNoDop};
  int32_t dop_valid = 0;
  TComPropertyObject observation;
  TComPropertyObject base_point, rover_point;
  TFileGroup base_group, rover_group;  // of the last occupation of each list
  std::vector<TComPropertyObject> base_occupations, rover_occupations;
  int32_t common_epochs = 0;
  int32_t reoccupation = 0;
  // Residual entries by epoch (GPS milliseconds since the GPS epoch).
  std::map<int64_t, std::vector<TResidualEntry>> residuals;
};

struct TProcRay {
  int32_t index = -1;
  TComPropertyObject observation;
  std::array<double, 3> position{};
  std::array<double, 3> vector{};
  std::array<double, 6> covariance{};
  std::array<double, 2> dop{kNoDop, kNoDop};
  uint8_t dop_valid = 0;
  uint8_t covariance_valid = 0;
  uint8_t solved = 0;
  uint16_t failure = 0;
  uint8_t event_ray = 0;  // its point is an event mark
};

struct TProcFan {
  int32_t id = 0;
  uint8_t enabled = 1;
  uint8_t stop_go = 0;
  uint8_t has_event_rays = 0;
  TFileGroup base_group;
  TComPropertyObject base_point;
  TFileGroup rover_group;
  // The kinematic observations (property 57) its rays belong to.
  std::map<IPropertyObject*, TComPropertyObject> kinematic_objects;
  // By epoch time (property 7); one ray per time.
  std::map<TGPSTimeNS, TProcRay> rays;
  std::vector<TProcRay*> event_rays;  // listed when ids are given (kinematic fans)
  // Local north, east, up by Cartesian X, Y, Z at the base (result reader).
  std::array<std::array<double, 3>, 3> dneu_dxyz{};
  int32_t status = 0;
};
