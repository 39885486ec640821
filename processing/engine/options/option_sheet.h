// The options' dialog: the sections (pages and groups) and the dialog
// property of each option, registered in the options factory.
#pragma once

#include <vector>

#include "platform/framework/map_factory.h"
#include "platform/framework/propclass/section_name.h"

namespace kvprocessing {

// The eight sections, S1 to S8: General (with its groups Static and
// Minimum duration), Engine (Static, Stop&Go, Kinematic) and Troposphere
// (with the zenith-delay group).
std::vector<TSectionName> OptionSections();

}  // namespace kvprocessing

// Inserts the 24 dialog properties, each with a new object of its class
// and its order number (1100 plus the property id).
HRESULT RegisterOptionSheet(TMapPropertyObjectFactory* factory);
