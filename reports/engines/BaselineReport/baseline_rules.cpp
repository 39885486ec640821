/*
 * Answers the report's questions about an observation by reading its properties afresh on each
 * call; nothing is kept between calls. The two exclusion tests choose the rows,
 * CompareObservations orders them, and the other functions supply cell contents.
 * ObservationTolerances has to run before CellStatus, which takes the pair it returns.
 */
#include "reports/engines/BaselineReport/baseline_rules.h"

#include <cmath>

#include "framework/propobj/property_access.h"
#include "framework/text/natural_compare.h"
#include "framework/values/typed_value.h"

namespace baseline_report {

namespace {

// The validity of the value, not the result of the call, decides whether there is a number, so an
// unset property gives nullopt instead of 0.
std::optional<double> ReadDouble(IPropertyObject* object, int32_t id) {
  TBinValue<double> value;
  object->get_Value(id, &value, 0);
  if (!value.IsValid()) return std::nullopt;
  return value.Get();
}

// A missing value is not above anything, and a value equal to the tolerance passes.
bool Above(IPropertyObject* observation, int32_t id, double tolerance) {
  const auto value = ReadDouble(observation, id);
  return value && *value > tolerance;
}

}  // namespace

Tolerances ObservationTolerances(IPropertyObject* tolerances, IPropertyObject* observation) {
  Tolerances result;
  if (tolerances == nullptr) return result;
  const uint8_t method = GetPropertyByte(observation, kObsMethod);
  // Bit 0x4 matters only when 0x1 is set: method 13 (1101 in binary) gives 8, method 9 (1001)
  // gives 6, and method 6 (0110) gives 4. The vertical tolerance is always the next id.
  const int32_t horizontal_id = (method & 0x1) ? ((method & 0x4) ? 8 : 6) : 4;
  // A tolerance the job has not set keeps its default: an unset value read
  // as 0 would fail every precision.
  if (const auto horizontal = ReadDouble(tolerances, horizontal_id)) result.horizontal = *horizontal;
  if (const auto vertical = ReadDouble(tolerances, horizontal_id + 1)) result.vertical = *vertical;
  return result;
}

bool ExcludedByMethod(IPropertyObject* observation, uint32_t method_set) {
  const uint8_t method = GetPropertyByte(observation, kObsMethod);
  for (size_t i = 0; i < kMethodCodes.size(); ++i) {
    // The position in the table, not the code itself, picks the bit: method 9 is item 3, so it
    // needs 0x8, and the set 0x37 leaves it out.
    if (kMethodCodes[i] == method) return (method_set & (1u << i)) == 0;
  }
  return false;  // a method outside the table passes whatever the set holds
}

bool ExcludedByState(IPropertyObject* observation, uint32_t state_set) {
  // Only the low byte counts here, so 0x100 is filtered as unprocessed, while StateWordString
  // looks at the whole word.
  const uint8_t solution = static_cast<uint8_t>(GetPropertyUShort(observation, kObsSolution) & 0xFF);
  const uint8_t adjustment = GetPropertyByte(observation, kObsAdjustment);
  // One matching state is enough to keep the row. The adjustment states ignore the enabled flag,
  // which the two processing states require. An adjusted observation that is enabled and solved
  // therefore also passes on kStatePostProcessed alone.
  if ((state_set & kStateDisabled) && adjustment == 2) return false;
  if ((state_set & kStateAdjusted) && adjustment == 1) return false;
  if ((state_set & kStateAutoRejected) && adjustment == 4) return false;
  if ((state_set & kStatePostProcessed) && solution != 0 && GetPropertyByte(observation, kObsEnabled) != 0)
    return false;
  if ((state_set & kStateUnprocessed) && solution == 0 && GetPropertyByte(observation, kObsEnabled) != 0)
    return false;
  return true;
}

YString CellStatus(IPropertyObject* observation, uint16_t column, const Tolerances& tolerances) {
  bool fail = false;
  switch (column) {
    case kColumnName: fail = !GetPropertyString(observation, kObsError).empty(); break;
    case kColumnHorizontalPrecision: fail = Above(observation, kObsHorizontalPrecision, tolerances.horizontal); break;
    case kColumnVerticalPrecision: fail = Above(observation, kObsVerticalPrecision, tolerances.vertical); break;
    default: break;
  }
  return fail ? YString("fail") : YString();
}

YString NameCellText(IPropertyObject* observation) {
  return GetPropertyString(observation, kObsFromName) + "&minus;" + GetPropertyString(observation, kObsToName);
}

uint32_t StateWordString(IPropertyObject* observation) {
  const uint16_t solution = GetPropertyUShort(observation, kObsSolution);
  const uint8_t adjustment = GetPropertyByte(observation, kObsAdjustment);
  if (adjustment == 4) return kStrAutoRejected;
  if (adjustment == 1) return kStrAdjusted;
  if (adjustment == 2) return kStrDisabled;
  // Has to come before the nonzero test, which a failed solution would also meet: 0xF3 is a
  // failure, 0x10 is not.
  if ((solution & 0xF0) == 0xF0) return kStrPostProcessedFailed;
  if (solution != 0) return kStrPostProcessed;
  return kStrUnprocessed;
}

std::optional<double> Rms(IPropertyObject* observation) {
  const auto h = ReadDouble(observation, kObsHorizontalPrecision);
  const auto v = ReadDouble(observation, kObsVerticalPrecision);
  if (!h || !v) return std::nullopt;
  // Precisions of 0.03 and 0.04 give 0.05, in the unit they are stored in.
  return std::sqrt(*h * *h + *v * *v);
}

int32_t CompareObservations(IPropertyObject* first, IPropertyObject* second) {
  const int32_t by_from = CompareNatural(GetPropertyString(first, kObsFromName).c_str(),
                                         GetPropertyString(second, kObsFromName).c_str(), false);
  // The to-points are compared only between rows with the same from-point.
  if (by_from != 0) return by_from;
  return CompareNatural(GetPropertyString(first, kObsToName).c_str(), GetPropertyString(second, kObsToName).c_str(),
                        false);
}

}  // namespace baseline_report
