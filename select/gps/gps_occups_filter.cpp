/*
 * Judges GPS occupations against a set of criteria, and points and observations through the
 * occupations they hold. Test picks the path by the object's class and leads each path to
 * OccupationPasses, which joins masks, method, height and times so that all must hold. For related
 * objects AnyMember turns this round: one passing occupation is enough. SetCriteria must refresh
 * the masks together with criteria_, because the tests read both. The comparison helpers are free
 * functions, and TimePasses also serves the observation filter.
 */
#include "select/gps/gps_occups_filter.h"

#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/object_reading.h"

using kvselect::IsOfClass;
using kvselect::IsValid;
using kvselect::MembersIn;
using kvselect::ObjectIn;

namespace {
constexpr int32_t kName = 1, kPoint = 2, kAntennaHeight = 4, kStart = 6, kEnd = 7, kDuration = 8, kMethod = 15,
                  kPointCodes = 48, kSource = 51, kBase = 55, kRover = 56;
// A point code's code (20), whose name is property 1.
constexpr int32_t kCodeOfPointCode = 20;

// A null set has no passing member, and a member that cannot be fetched is skipped. The search
// stops at the first that passes.
template <class Fn>
bool AnyMember(IPropertyObjectSet* set, Fn&& passes) {
  const uint32_t n = set != nullptr ? set->count() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> member;
    if (SUCCEEDED(set->get_at(i, &member)) && member && passes(member.Get())) return true;
  }
  return false;
}

}  // namespace

bool MethodAdmitted(uint32_t method, uint32_t method_set) {
  // Shifting a 32-bit value by 32 or more is undefined, so such methods are settled before the
  // shift. Below that, method 3 against the set 0x8 gives 8 >> 3 & 1 = 1 and is admitted.
  if (method >= 32) return method_set == kAllMethods;
  return (method_set >> method & 1u) != 0;
}

bool TimePasses(TGPSTimeNS value, int32_t comparison, TGPSTimeNS criterion) {
  if (comparison == kCompareGreater) return criterion < value;
  // Written with operator< alone; a time equal to the criterion passes here and fails
  // kCompareGreater.
  if (comparison == kCompareLess) return !(criterion < value);
  return true;
}

bool ValuePasses(double value, int32_t comparison, double criterion) {
  switch (comparison) {
    case kCompareGreater: return value > criterion;
    // Unlike NotGreaterPasses, a value equal to the criterion fails here, so the two helpers are
    // not interchangeable.
    case kCompareLess: return value < criterion;
    case kCompareEqual: return value == criterion;
    default: return true;
  }
}

void TSelectGPSOccupsFilter::SetCriteria(const TGPSOccupsCriteria& criteria) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  criteria_ = criteria;
  name_ = TCriteriaMask(criteria.name_mask);
  original_name_ = TCriteriaMask(criteria.original_name_mask);
  codes_ = TCriteriaMask(criteria.code_mask);
  source_ = TCriteriaMask(criteria.source_mask);
}

// The point's point codes, by the names of their codes. A point or code
// set that is missing passes only the mask "*" exactly (an empty mask is
// not "*" here); an empty set passes whatever the mask.
bool TSelectGPSOccupsFilter::CodesPass(IPropertyObject* occupation) const {
  ComPtr<IPropertyObject> point = ObjectIn(occupation, kPoint);
  ComPtr<IPropertyObjectSet> codes = MembersIn(point.Get(), kPointCodes, nullptr);
  if (!codes) return criteria_.code_mask == "*";
  if (codes->count() == 0) return true;
  // One matching code is enough. Where a point code holds no code object, its own property 1 is
  // matched instead.
  return AnyMember(codes.Get(), [&](IPropertyObject* point_code) {
    ComPtr<IPropertyObject> code = ObjectIn(point_code, kCodeOfPointCode);
    return codes_.Match(GetPropertyString(code ? code.Get() : point_code, kName));
  });
}

bool TSelectGPSOccupsFilter::OccupationPasses(IPropertyObject* occupation) const {
  if (!IsOfClass(occupation, CLSID_HostGpsOccupation)) return false;
  // This is the text of the point the occupation refers to; the original name below is the
  // occupation's own property 1.
  if (!name_.Match(kvselect::TextProperty(occupation, kPoint))) return false;
  if (!original_name_.Match(GetPropertyString(occupation, kName))) return false;
  // The source goes through MatchWildcard, while the names and codes go through Match, a separate
  // matcher of the same mask class.
  if (!source_.MatchWildcard(GetPropertyString(occupation, kSource))) return false;
  if (!CodesPass(occupation)) return false;
  if (!MethodAdmitted(GetPropertyByte(occupation, kMethod), criteria_.method_set)) return false;
  const TGPSOccupsCriteria& c = criteria_;
  // Validity matters only once a comparison is set: an occupation without an antenna height passes
  // while the height is unused.
  if (c.height_comparison != kCompareUnused) {
    if (!IsValid(occupation, kAntennaHeight)) return false;
    if (!ValuePasses(GetPropertyDouble(occupation, kAntennaHeight), c.height_comparison, c.antenna_height))
      return false;
  }
  const struct {
    int32_t id;
    int32_t comparison;
    TGPSTimeNS criterion;
  } times[] = {{kStart, c.start_comparison, c.start}, {kEnd, c.end_comparison, c.end},
               {kDuration, c.duration_comparison, c.duration}};
  for (const auto& t : times) {
    if (t.comparison == kCompareUnused) continue;
    if (!IsValid(occupation, t.id)) return false;
    if (!TimePasses(IPropertyObject_GetTime(occupation, t.id), t.comparison, t.criterion)) return false;
  }
  return true;
}

HRESULT TSelectGPSOccupsFilter::Test(IPropertyObject* object) {
  // Points and observations are judged by their occupations, which are
  // judged on their own values only: the test never comes back to an
  // object it is testing.
  auto passes = [this](IPropertyObject* occupation) { return OccupationPasses(occupation); };
  if (IsOfClass(object, CLSID_HostPoint)) {
    if (!criteria_.related_points) return kFilterRejects;
    // On a point object, property 2 is read as the set of its occupations, although the constant
    // is named for its use on an occupation.
    ComPtr<IPropertyObjectSet> occupations = MembersIn(object, kPoint, &CLSID_HostGpsOccupation);
    return AnyMember(occupations.Get(), passes) ? kFilterAccepts : kFilterRejects;
  }
  if (IsOfClass(object, CLSID_HostGpsObservation)) {
    if (!criteria_.related_observations) return kFilterRejects;
    // An end is a set of occupations where the host keeps one, else the
    // occupation held there.
    auto end_passes = [&](int32_t id) {
      // A set that exists decides alone: if it is empty, the end fails without a look at a single
      // occupation.
      if (ComPtr<IPropertyObjectSet> set = MembersIn(object, id, nullptr)) return AnyMember(set.Get(), passes);
      ComPtr<IPropertyObject> occupation = ObjectIn(object, id);
      return occupation && passes(occupation.Get());
    };
    // Either end suffices, and the rover is not read when the base has passed.
    return end_passes(kBase) || end_passes(kRover) ? kFilterAccepts : kFilterRejects;
  }
  // Objects of any other class end here too and are rejected by the class test that opens
  // OccupationPasses.
  return OccupationPasses(object) ? kFilterAccepts : kFilterRejects;
}

// Gives null when creation fails, so the caller has to check before using the filter.
ComPtr<IObjectFilter> CreateSelectGPSOccupsFilter(const TGPSOccupsCriteria& criteria) {
  TComObject<TSelectGPSOccupsFilter>* filter = nullptr;
  if (FAILED(TComObject<TSelectGPSOccupsFilter>::Create(&filter))) return nullptr;
  filter->SetCriteria(criteria);
  return ComPtr<IObjectFilter>::Adopt(filter);
}
