#include "processing/engine/tasks/l1_offsets.h"

#include <string>

#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_raw_data.h"

namespace {
constexpr int32_t kPropName = 1;
}  // namespace

// The host's formula, so that the task files and the occupation's kind-0
// antenna offset (which the raw-data export writes) can never differ.
std::array<double, 3> OccupationL1Offsets(IPropertyObject* occupation, const TComLogStream& log) {
  std::string warning;
  const std::array<double, 3> neu = MarkToL1Offset(occupation, &warning);
  if (!warning.empty()) log.Message(GetPropertyString(occupation, kPropName) + ": " + warning, kLogError);
  return neu;
}
