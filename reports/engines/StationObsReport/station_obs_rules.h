// What the station observation report decides for itself: its column
// catalogue, the row order by occupation and observation number and the
// sortable key of the label column.
#pragma once

#include <array>
#include <cstdint>

#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"

namespace station_obs_report {

inline constexpr uint16_t kColumnOccupation = 2000;
inline constexpr uint16_t kColumnLabel = 2001;

// Total-station observation and occupation properties.
inline constexpr int32_t kObsNumber = 20;
inline constexpr int32_t kObsOccupation = 23;
inline constexpr int32_t kOccupationName = 3;
inline constexpr int32_t kOccupationNumber = 20;

inline constexpr std::array<uint16_t, 23> kSelectableColumns = {
    1, 2, 2000, 5, 7, 10, 9, 12, 11, 8, 14, 13, 16, 48, 73, 101, 102, 103, 104, 105, 106, 107, 108};
inline constexpr std::array<uint16_t, 9> kDefaultColumns = {1, 2, 2000, 5, 7, 10, 11, 48, 73};

// Occupation number, then observation number. Observations without an
// occupation come after those with one, by their own number. Equal keys
// answer 0, so a stable sort leaves them in set order.
int32_t CompareStationObservations(IPropertyObject* first, IPropertyObject* second);

// The two numbers' texts as one sortable key: each number (its leading
// decimal digits, 0 for none) printed zero-padded to six digits, the
// occupation's first.
YString LabelKey(const YString& occupation_number, const YString& observation_number);

// "OCC&minus;OBS".
YString LabelText(const YString& occupation_number, const YString& observation_number);

}  // namespace station_obs_report
