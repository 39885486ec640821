// The ids the project's property classes and dialogs share: entries of the
// module's string table, control ids and the property ids they read.
#pragma once

#include <cstdint>

namespace kvproject {

// Strings of the module's table.
enum : uint32_t {
  kStrOK = 1,
  kStrCancel = 2,
  kStrGroundOrigin = 128,
  kStrParameters = 129,
  kStrGridToGround = 130,
  kStrRemoteAccess = 225,
  kStrRemoteUsers = 226,
};

// Controls.
enum : int32_t {
  kCtrlGridToGroundMore = 319,
  kCtrlGroundOrigin = 330,
  kCtrlParameters = 331,
  kCtrlRemoteAccess = 2000,
  kCtrlRemoteUsers = 2001,
};

// Properties of the project (and of the job it aggregates).
enum : int32_t {
  kPropDateCreated = 9,
  kPropCoordSystem = 28,
  kPropDatum = 29,
  kPropGridToGround = 30,
  kPropServerType = 61,
  kPropCoordinator = 98,
};

// Properties of the grid-to-ground object and of a grid system.
enum : int32_t {
  kGtgOriginPoint = 2,
  kGtgInUse = 17,
  kGridDatumOnly = 8,
};

}  // namespace kvproject
