// What kvhost shows of a job: a one-line summary of its objects by class,
// and the dump of `project dump` and `import`: the job's kind, comment and
// surveyor, the summary, then one line per object the job owns, in the
// job's own order, with what a surveyor needs of it: a point's layer, codes,
// note and coordinates as stored (system, values, units), an observation's
// or occupation's main values. Everything is read through the objects'
// interfaces, so the dump is the same whatever the objects keep inside;
// numbers are written the same on every machine.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/framework/property_object.h"
#include "tools/kvhost/object_values.h"

namespace kvhost {

std::string TextOf(IPropertyObject* object, int32_t id);
// The objects the job owns (property 50), in the job's order.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* job);
// "Point", "Layer", ...; "Job" for the job class.
std::string ClassNameOf(IPropertyObject* object);
std::string ClassNameOf(REFCLSID clsid);

using ClassCounts = std::map<std::string, int>;
ClassCounts CountByClass(IPropertyObject* job);
// "1 Layer, 3 Point"; "no objects" when there are none.
std::string CountsText(const ClassCounts& counts);
// What `after` holds beyond `before`, by class.
ClassCounts Added(const ClassCounts& before, const ClassCounts& after);

// "KIND: 1 Layer, 3 Point" and a new line.
void PrintSummary(IPropertyObject* job, std::ostream& out);

// A value the dump shows under a label ("target height" of a total-station
// observation, "note" of a point, "Comment" of the job), so that a value
// can be named as the dump shows it.
struct LabelledProperty {
  int32_t id = 0;  // 0: the object's class has no such label
  ValueKind kind = ValueKind::kText;
};
// The label in any case of letters.
LabelledProperty LabelledPropertyOf(IPropertyObject* object, const std::string& label);
// The labels of each class that a value can be written under, a line each:
// "  Point: layer, note".
void PrintWritableLabels(std::ostream& out);
void PrintJob(IPropertyObject* job, std::ostream& out);

}  // namespace kvhost
