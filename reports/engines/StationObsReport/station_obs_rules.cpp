/*
 * Orders observations by occupation and number, and writes the label's text and sortable key. The
 * comparison works on the objects' numeric properties, whereas the label functions work on texts
 * already formatted by the caller.
 */
#include "reports/engines/StationObsReport/station_obs_rules.h"

#include <cstdio>
#include <cstdlib>

#include "framework/propobj/property_access.h"
#include "platform/framework/wrappers.h"

namespace station_obs_report {

namespace {

// Compared rather than subtracted, because unsigned 1 - 2 would wrap to a large positive number.
int32_t CompareNumbers(uint32_t first, uint32_t second) {
  if (first < second) return -1;
  return first > second ? 1 : 0;
}

}  // namespace

int32_t CompareStationObservations(IPropertyObject* first, IPropertyObject* second) {
  if (first == second) return 0;
  const TComPropertyObject first_occupation = TComPropertyObject(first).get_object(kObsOccupation);
  const TComPropertyObject second_occupation = TComPropertyObject(second).get_object(kObsOccupation);
  if (static_cast<bool>(first_occupation) != static_cast<bool>(second_occupation))
    return first_occupation ? -1 : 1;
  // Two occupation objects with the same number are not told apart: their observations are merged
  // by observation number.
  if (first_occupation && first_occupation.get() != second_occupation.get()) {
    const int32_t by_occupation = CompareNumbers(GetPropertyULong(first_occupation.get(), kOccupationNumber),
                                                 GetPropertyULong(second_occupation.get(), kOccupationNumber));
    if (by_occupation != 0) return by_occupation;
  }
  return CompareNumbers(GetPropertyULong(first, kObsNumber), GetPropertyULong(second, kObsNumber));
}

YString LabelKey(const YString& occupation_number, const YString& observation_number) {
  char key[64];
  // Six digits is a minimum, so 1234567 keeps all seven and a minus sign comes on top. Two int
  // values need at most 22 characters, well within the buffer.
  std::snprintf(key, sizeof key, "%6.06d%6.06d", std::atoi(occupation_number.c_str()),
                std::atoi(observation_number.c_str()));
  return key;
}

YString LabelText(const YString& occupation_number, const YString& observation_number) {
  return occupation_number + "&minus;" + observation_number;
}

}  // namespace station_obs_report
