// What the editing commands put into a job, checked before anything is
// made: every name given, layer names different from each other, and every
// point on a layer the job has. A point name given twice is allowed (imports
// make such points too) but warned about.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/framework/property_object.h"
#include "tools/kvhost/command_line.h"

namespace kvhost {

// The layer every job has.
inline constexpr char kDefaultLayer[] = "0";

struct PointToAdd {
  std::string name;
  std::string layer;  // empty: none
  std::string code;   // empty: none
};

struct JobContent {
  std::vector<std::string> layers;  // besides the default layer
  std::vector<PointToAdd> points;
};

// Reads the --layer and --point options; answers why they cannot be made,
// naming the value ("the point 'P1' is on the layer 'Roads', which the job
// lacks"), or an empty text. Warnings go to `err`.
std::string CheckJobContent(const ParsedCommand& args, JobContent* content, std::ostream& err);

// Makes the default layer "0" (unless the job has it), the layers and the
// points, in that order, owned by the job.
HRESULT AddJobContent(IUnknown* environment, IPropertyObject* job, const JobContent& content);

}  // namespace kvhost
