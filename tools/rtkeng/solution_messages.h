// From the tool's solution lines to the epoch messages the session reads.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/proccore/rtk_epoch_message.h"
#include "platform/proccore/tool_output.h"

namespace kv::rtkeng {

struct PlacedMessages {
  std::vector<EpochMessage> messages;  // in the tool's order
  size_t unplaced = 0;                 // lines with no rover epoch within 0.1 s
};

// One message per solution line, at the rover file's own epoch nearest to
// the printed (clock-corrected) time; `rover_epochs` sorted, GPS ns.
// The vector is the solution less `base_antenna`, which each message also
// carries.
PlacedMessages MessagesFromSolutions(const kvproccore::SolutionFile& solutions,
                                     const std::vector<kvproccore::GpsNs>& rover_epochs,
                                     const std::array<double, 3>& base_antenna);

}  // namespace kv::rtkeng
