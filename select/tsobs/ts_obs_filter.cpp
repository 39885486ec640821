/*
 * Decides whether an object passes by walking down from it to its observations. Test starts with
 * an empty path and calls Passes, which sorts by class; occupations and points go on to
 * AnyMemberPasses, which calls Passes again for their members, and ObservationPasses ends the
 * walk. SetCriteria has to come before the first Test, since it builds the masks;
 * CreateSelectTSObsFilter does this.
 */
#include "select/tsobs/ts_obs_filter.h"

#include <algorithm>

#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/object_reading.h"
#include "select/gps/gps_obs_filter.h"

using kvselect::IsOfClass;
using kvselect::IsValid;

namespace {
constexpr int32_t kFromPoint = 1, kToPoint = 2, kSource = 51, kEnabled = 99, kPointLinks = 2,
                  kOccupationObservations = 23;
// Listed in TTSObsValue order, which is not the order of the property ids: kTSVertDist (7) reads
// property 12 and kTSSlopeDist (8) reads property 11.
constexpr int32_t kValueProperties[kTSObsValueCount] = {103, 107, 5, 7, 9, 10, 8, 12, 11};
}  // namespace

int32_t TSObsValueProperty(int value) {
  return value >= 0 && value < kTSObsValueCount ? kValueProperties[value] : 0;
}

// Rebuilds the three masks along with the criteria, because matching uses the built masks and not
// the mask texts.
void TSelectTSObsFilter::SetCriteria(const TTSObsCriteria& criteria) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  criteria_ = criteria;
  from_ = TCriteriaMask(criteria.from_mask);
  to_ = TCriteriaMask(criteria.to_mask);
  source_ = TCriteriaMask(criteria.source_mask);
}

bool TSelectTSObsFilter::ObservationPasses(IPropertyObject* o) const {
  const TTSObsCriteria& c = criteria_;
  if (!from_.Match(kvselect::TextProperty(o, kFromPoint)) || !to_.Match(kvselect::TextProperty(o, kToPoint)))
    return false;
  if (!source_.MatchWildcard(GetPropertyString(o, kSource))) return false;
  if (c.enabled_mode != static_cast<int32_t>(kEnabledUnused)) {
    // An observation with no valid enabled state fails both "only" modes; it can pass only when
    // the mode is unused.
    if (!IsValid(o, kEnabled)) return false;
    const bool enabled = GetPropertyByte(o, kEnabled) != 0;
    if (c.enabled_mode == static_cast<int32_t>(kEnabledOnly) ? !enabled : enabled) return false;
  }
  for (int v = 0; v < kTSObsValueCount; ++v) {
    if (c.comparisons[v] == kCompareUnused) continue;
    // A missing value rejects the observation only if its criterion is in use.
    if (!IsValid(o, kValueProperties[v])) return false;
    if (!NotGreaterPasses(GetPropertyDouble(o, kValueProperties[v]), c.comparisons[v], c.values[v])) return false;
  }
  return true;
}

// The object is on the path only while its members are tested. One that contains itself is
// rejected on the second meeting, but one reached through two separate branches is tested in each.
// A missing or empty member set gives false.
bool TSelectTSObsFilter::AnyMemberPasses(IPropertyObject* object, int32_t code, const GUID* clsid,
                                         std::vector<IPropertyObject*>& path) const {
  if (std::find(path.begin(), path.end(), object) != path.end()) return false;
  ComPtr<IPropertyObjectSet> members = kvselect::MembersIn(object, code, clsid);
  const uint32_t n = members ? members->count() : 0;
  path.push_back(object);
  bool passes = false;
  for (uint32_t i = 0; i < n && !passes; ++i) {
    ComPtr<IPropertyObject> member;
    passes = SUCCEEDED(members->get_at(i, &member)) && member && Passes(member.Get(), path);
  }
  path.pop_back();
  return passes;
}

bool TSelectTSObsFilter::Passes(IPropertyObject* object, std::vector<IPropertyObject*>& path) const {
  if (object == nullptr) return false;
  if (IsOfClass(object, CLSID_HostTsOccupation))
    return AnyMemberPasses(object, kOccupationObservations, nullptr, path);
  if (IsOfClass(object, CLSID_HostPoint))
    return criteria_.related_points && AnyMemberPasses(object, kPointLinks, &CLSID_HostTsObservation, path);
  if (!IsOfClass(object, CLSID_HostTsObservation)) return false;
  return ObservationPasses(object);
}

HRESULT TSelectTSObsFilter::Test(IPropertyObject* object) {
  std::vector<IPropertyObject*> path;
  return Passes(object, path) ? kFilterAccepts : kFilterRejects;
}

ComPtr<IObjectFilter> CreateSelectTSObsFilter(const TTSObsCriteria& criteria) {
  TComObject<TSelectTSObsFilter>* filter = nullptr;
  if (FAILED(TComObject<TSelectTSObsFilter>::Create(&filter))) return nullptr;
  filter->SetCriteria(criteria);
  return ComPtr<IObjectFilter>::Adopt(filter);
}
