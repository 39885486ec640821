/*
 * Decides whether an object passes the criteria for total-station set-ups. OccupationPasses holds
 * the actual comparison, and Test leads points and observations to their occupations before
 * calling it. The factory sets the criteria before it hands out the filter, so callers receive one
 * that is ready to test.
 */
#include "select/ts/ts_occups_filter.h"

#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/object_reading.h"

using kvselect::IsOfClass;
using kvselect::IsValid;

namespace {
// The number 2 is used on two classes: on a point it leads to the linked objects, on an occupation
// it is read as the name of its point.
constexpr int32_t kPointLinks = 2, kPointName = 2, kInstrumentHeight = 3, kOccupationOfObservation = 23,
                  kSource = 51;
}

void TSelectTSOccupsFilter::SetCriteria(const TTSOccupsCriteria& criteria) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  criteria_ = criteria;
  // The masks are built from the criteria once. Changing criteria_ elsewhere would leave these two
  // matching the old text.
  name_ = TCriteriaMask(criteria.name_mask);
  source_ = TCriteriaMask(criteria.source_mask);
}

bool TSelectTSOccupsFilter::OccupationPasses(IPropertyObject* occupation) const {
  if (!IsOfClass(occupation, CLSID_HostTsOccupation)) return false;
  if (!name_.Match(kvselect::TextProperty(occupation, kPointName))) return false;
  if (!source_.MatchWildcard(GetPropertyString(occupation, kSource))) return false;
  // Comes before the validity check, so a set-up without an instrument height still passes when
  // the height is not used.
  if (criteria_.height_comparison == kCompareUnused) return true;
  if (!IsValid(occupation, kInstrumentHeight)) return false;
  const double x = GetPropertyDouble(occupation, kInstrumentHeight), v = criteria_.instrument_height;
  switch (criteria_.height_comparison) {
    case kCompareGreater: return x > v;
    case kCompareLess: return x < v;
    // Exact equality without tolerance: a height that differs from the criterion in the last bit
    // is rejected.
    case kCompareEqual: return x == v;
    default: return true;
  }
}

HRESULT TSelectTSOccupsFilter::Test(IPropertyObject* object) {
  // Points and observations are judged by their occupations, which are
  // judged on their own values only: the test cannot come back to an
  // object it is testing.
  if (IsOfClass(object, CLSID_HostPoint)) {
    if (!criteria_.related_points) return kFilterRejects;
    ComPtr<IPropertyObjectSet> occupations = kvselect::MembersIn(object, kPointLinks, &CLSID_HostTsOccupation);
    // A point without a list of linked objects counts as having none and is rejected below.
    const uint32_t n = occupations ? occupations->count() : 0;
    for (uint32_t i = 0; i < n; ++i) {
      ComPtr<IPropertyObject> occupation;
      if (SUCCEEDED(occupations->get_at(i, &occupation)) && OccupationPasses(occupation.Get())) return kFilterAccepts;
    }
    return kFilterRejects;
  }
  if (IsOfClass(object, CLSID_HostTsObservation)) {
    if (!criteria_.related_observations) return kFilterRejects;
    ComPtr<IPropertyObject> occupation = kvselect::ObjectIn(object, kOccupationOfObservation);
    return occupation && OccupationPasses(occupation.Get()) ? kFilterAccepts : kFilterRejects;
  }
  return OccupationPasses(object) ? kFilterAccepts : kFilterRejects;
}

ComPtr<IObjectFilter> CreateSelectTSOccupsFilter(const TTSOccupsCriteria& criteria) {
  TComObject<TSelectTSOccupsFilter>* filter = nullptr;
  if (FAILED(TComObject<TSelectTSOccupsFilter>::Create(&filter))) return nullptr;
  filter->SetCriteria(criteria);
  return ComPtr<IObjectFilter>::Adopt(filter);
}
