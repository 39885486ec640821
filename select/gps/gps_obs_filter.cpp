/*
 * Decides whether a GPS observation meets a set of criteria, as a chain of conditions of which the
 * first that fails rejects the object. SetCriteria stores the criteria and builds the two name
 * masks from them, and Test turns the answer of Passes into a filter result. A time, solution,
 * enabled state or measured value is looked at only when its criterion is in use, and then a
 * property that is not valid rejects the observation.
 */
#include "select/gps/gps_obs_filter.h"

#include <cmath>

#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/object_reading.h"
#include "select/gps/gps_occups_filter.h"

using kvselect::IsValid;

namespace {
constexpr int32_t kFrom = 3, kTo = 4, kStart = 7, kDuration = 8, kHorizontalPrecisionId = 17,
                  kVerticalPrecisionId = 18, kLengthId = 24, kType = 46, kSolution = 60, kEnabled = 99,
                  kResidualEast = 104, kResidualNorth = 105, kResidualUp = 106;
// Only bits 2 and 3 of the solution property are compared, so a criterion can match only as 0, 4,
// 8 or 12; a property of 7 counts as 4.
constexpr uint16_t kSolutionBits = 0xC;

struct TTypeBit {
  uint8_t type;
  uint32_t bit;
};
constexpr TTypeBit kTypeBits[] = {{0, 0x2}, {1, 0x8}, {2, 0x4}, {5, 0x40}, {6, 0x20}, {9, 0x80}, {13, 0x100},
                                  {16, 0x10}};
}  // namespace

uint32_t ObservationTypeBit(uint8_t type) {
  for (const TTypeBit& entry : kTypeBits)
    if (entry.type == type) return entry.bit;
  return 0;
}

// A value equal to the criterion passes kCompareLess and fails kCompareGreater. Other comparisons,
// kCompareEqual among them, set no condition.
bool NotGreaterPasses(double value, int32_t comparison, double criterion) {
  if (comparison == kCompareGreater) return value > criterion;
  if (comparison == kCompareLess) return value <= criterion;
  return true;
}

void TSelectGPSObsFilter::SetCriteria(const TGPSObsCriteria& criteria) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  criteria_ = criteria;
  // Passes matches against these masks and not the strings in criteria_, so they must be rebuilt
  // whenever the criteria change.
  from_ = TCriteriaMask(criteria.from_mask);
  to_ = TCriteriaMask(criteria.to_mask);
}

bool TSelectGPSObsFilter::Passes(IPropertyObject* o) const {
  const TGPSObsCriteria& c = criteria_;
  if (!kvselect::IsOfClass(o, CLSID_HostGpsObservation)) return false;
  if (!from_.Match(kvselect::TextProperty(o, kFrom)) || !to_.Match(kvselect::TextProperty(o, kTo))) return false;
  const bool type_valid = IsValid(o, kType);
  const auto admitted = [&](uint8_t type) {
    return (c.type_set & kAnyObservationType) != 0 || (c.type_set & ObservationTypeBit(type)) != 0;
  };
  if (!admitted(0) && !type_valid) return false;
  // An observation without a valid type is judged as type 0. A set of 0xA admits types 0 and 1 and
  // so that observation too, while type 3, which has no bit, needs kAnyObservationType.
  if (!admitted(type_valid ? GetPropertyByte(o, kType) : 0)) return false;
  const struct {
    int32_t id;
    int32_t comparison;
    TGPSTimeNS criterion;
  } times[] = {{kStart, c.start_comparison, c.start}, {kDuration, c.duration_comparison, c.duration}};
  for (const auto& t : times) {
    if (t.comparison == kCompareUnused) continue;
    if (!IsValid(o, t.id) || !TimePasses(IPropertyObject_GetTime(o, t.id), t.comparison, t.criterion)) return false;
  }
  if (c.solution_type != kAnySolution) {
    if (!IsValid(o, kSolution)) return false;
    if ((GetPropertyUShort(o, kSolution) & kSolutionBits) != static_cast<uint32_t>(c.solution_type)) return false;
  }
  if (c.enabled_choice != 2) {
    if (!IsValid(o, kEnabled)) return false;
    const bool enabled = GetPropertyByte(o, kEnabled) != 0;
    // Choice 0 wants an enabled observation and 1 a disabled one; 2 skipped the whole block.
    if (c.enabled_choice == 0 ? !enabled : c.enabled_choice == 1 && enabled) return false;
  }
  for (int v = 0; v < kObsValueCount; ++v) {
    if (c.comparisons[v] == kCompareUnused) continue;
    double x = 0;
    if (v == kHorizontalResidual) {
      if (!IsValid(o, kResidualEast) || !IsValid(o, kResidualNorth)) return false;
      const double e = GetPropertyDouble(o, kResidualEast), n = GetPropertyDouble(o, kResidualNorth);
      // The horizontal residual is not a property of its own but the length of the east and north
      // parts: 0.03 and 0.04 give 0.05.
      x = std::sqrt(e * e + n * n);
    } else {
      // The last branch takes whatever index is left, today kLength alone, so a new TObsValue
      // needs its own case or it is compared as a length.
      const int32_t id = v == kHorizontalPrecision ? kHorizontalPrecisionId
                         : v == kVerticalPrecision ? kVerticalPrecisionId
                         : v == kVerticalResidual  ? kResidualUp
                                                   : kLengthId;
      if (!IsValid(o, id)) return false;
      x = GetPropertyDouble(o, id);
    }
    if (!NotGreaterPasses(x, c.comparisons[v], c.values[v])) return false;
  }
  return true;
}

HRESULT TSelectGPSObsFilter::Test(IPropertyObject* object) { return Passes(object) ? kFilterAccepts : kFilterRejects; }

// Returns null when the object cannot be created. The criteria are set before the pointer is
// handed out.
ComPtr<IObjectFilter> CreateSelectGPSObsFilter(const TGPSObsCriteria& criteria) {
  TComObject<TSelectGPSObsFilter>* filter = nullptr;
  if (FAILED(TComObject<TSelectGPSObsFilter>::Create(&filter))) return nullptr;
  filter->SetCriteria(criteria);
  return ComPtr<IObjectFilter>::Adopt(filter);
}
