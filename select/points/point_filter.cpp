#include "select/points/point_filter.h"

#include <cmath>
#include <unordered_set>

#include "framework/paths/text_match.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/object_reading.h"

using kvselect::IsOfClass;
using kvselect::IsValid;
using kvselect::MemberCount;
using kvselect::MembersIn;
using kvselect::ObjectIn;

namespace {

// Point properties the test reads.
constexpr int32_t kName = 1, kPointLinks = 2, kChainNext = 3, kTypeFlags = 14, kNote = 16, kPointCodes = 48,
                  kCodes = 49, kOwner = 50, kSource = 51, kSdEast = 53, kSdNorth = 54, kSdHeight = 55, kLayer = 64,
                  kChain = 85, kEnabled = 99;
// A point code's code (20); an observation end's observation (61).
constexpr int32_t kCodeOfPointCode = 20, kObservationOfEnd = 61;

// One line of the category table: a point whose flags satisfy the test
// belongs to the category of bit `category`.
struct TCategoryLine {
  uint32_t has;
  uint32_t lacks;
  uint32_t category;
};

// In the order the lines are tried; the first that matches decides. The
// line "t = 0" (Unknown) is tried in its place by PointTypeAccepted.
constexpr uint32_t kUnknownCategory = 0x400;
constexpr TCategoryLine kCategoriesBeforeUnknown[] = {
    {0x10, 0, 0x1000},        // CoGo
    {0x20000000, 0, 0x800000},  // Image measured
    {0x20, 0, 0x2000},        // Design
};
constexpr TCategoryLine kCategoriesAfterUnknown[] = {
    {0x8000000, 0, 0x400000},  // Scan
    {0x1, 0, 0x800},           // Manual
    {0x40, 0, 0x4000},         // Stakeout
    {0x4000000, 0, 0x200000},  // Event
    {0x8000, 0, 0x40000},      // Adjusted
    {0x4000, 0, 0x8},          // RTK Base
    {0x1000, 0, 0x10},         // RTK Static(Topo)
    {0x800, 0, 0x20},          // RTK Kinematic(Autotopo)
    {0x400, 0x8, 0x100},       // GPS Static
    {0x408, 0, 0x40},          // GPS Stop
    {0xC, 0, 0x80},            // GPS Go
    {0x4, 0x8, 0x200},         // GPS Kinematic
    {0x200, 0, 0x1},           // TS Occupation
    {0x80, 0, 0x4},            // TS Sideshot
    {0x100, 0, 0x2},           // TS Backsight
    {0x80000, 0, 0x2000000},   // DL Sideshot
    {0x800000, 0, 0x4000000},  // DL Traverse
    {0x40000, 0, 0x1000000},   // Tape
};

bool LineMatches(const TCategoryLine& line, uint32_t t) { return (t & line.has) == line.has && (t & line.lacks) == 0; }

// "Greater than" passes only above the threshold; every other mode passes
// up to it, the threshold included. The deviations are stored as 32-bit
// floats, so both sides compare at that precision: a stored 0.05 equals a
// typed 0.05.
bool PassesThreshold(double value, uint32_t mode, double threshold) {
  const float v = static_cast<float>(value), t = static_cast<float>(threshold);
  return mode == kThresholdGreater ? v > t : v <= t;
}

// A point's layer by its point codes: the layer of each point code's code.
void CollectLayers(IPropertyObject* point, std::vector<ComPtr<IPropertyObject>>& layers) {
  ComPtr<IPropertyObjectSet> codes = MembersIn(point, kPointCodes, nullptr);
  const uint32_t n = codes ? codes->count() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> point_code;
    if (FAILED(codes->get_at(i, &point_code)) || !point_code) continue;
    ComPtr<IPropertyObject> code = ObjectIn(point_code.Get(), kCodeOfPointCode);
    if (ComPtr<IPropertyObject> layer = ObjectIn(code.Get(), kLayer)) layers.push_back(layer);
  }
  if (!layers.empty()) return;
  ComPtr<IPropertyObject> owner = ObjectIn(point, kOwner);
  ComPtr<IPropertyObjectSet> owned_layers = MembersIn(owner.Get(), kOwner, &CLSID_HostLayer);
  ComPtr<IPropertyObject> layer_zero;
  if (owned_layers && SUCCEEDED(owned_layers->find_by_key(TBinValue<YString>(YString("0")), &layer_zero)) &&
      layer_zero)
    layers.push_back(layer_zero);
}

bool UsedByObservationEnd(IPropertyObject* point) {
  ComPtr<IPropertyObjectSet> ends = MembersIn(point, kPointLinks, &CLSID_HostKinematicEpoch);
  const uint32_t n = ends ? ends->count() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> end;
    if (FAILED(ends->get_at(i, &end)) || !end) continue;
    ComPtr<IPropertyObject> observation = ObjectIn(end.Get(), kObservationOfEnd);
    if (IsOfClass(observation.Get(), CLSID_HostGpsObservation) || IsOfClass(observation.Get(), CLSID_HostTapeRefLine))
      return true;
  }
  return false;
}

bool UsedDirectly(IPropertyObject* point) {
  return UsedByObservationEnd(point) || MemberCount(point, kPointLinks, CLSID_HostTsOccupation) > 0 ||
         MemberCount(point, kPointLinks, CLSID_HostTsObservation) > 0 ||
         MemberCount(point, kPointLinks, CLSID_HostTapeObservation) > 0 ||
         MemberCount(point, kPointLinks, CLSID_HostLevelObservation) > 0;
}

}  // namespace

bool PointTypeAccepted(uint32_t t, uint32_t s) {
  if ((t & 0x30000) == 0x30000 && (s & 0x20000) != 0) return true;
  if ((t & 0x20000) != 0 && (s & 0x8000) != 0) return true;
  if ((t & 0x10000) != 0 && (s & 0x10000) != 0) return true;
  for (const TCategoryLine& line : kCategoriesBeforeUnknown)
    if (LineMatches(line, t)) return (s & line.category) != 0;
  if (t == 0) return (s & kUnknownCategory) != 0;
  for (const TCategoryLine& line : kCategoriesAfterUnknown)
    if (LineMatches(line, t)) return (s & line.category) != 0;
  return false;
}

bool IsAnonymousName(std::string_view name) { return !name.empty() && (name[0] == '#' || name[0] == '!'); }

bool IsConnectedPoint(IPropertyObject* point) {
  if (point == nullptr) return false;
  if (UsedDirectly(point)) return true;
  ComPtr<IPropertyObject> chain = ObjectIn(point, kChain);
  if (!chain) return false;
  // The chain is followed until a point without a chain of its own, which
  // then decides; a point met twice ends the walk unconnected.
  std::unordered_set<IPropertyObject*> seen{point};
  while (chain) {
    ComPtr<IPropertyObject> next = ObjectIn(chain.Get(), kChainNext);
    if (!next || !seen.insert(next.Get()).second) return false;
    ComPtr<IPropertyObject> next_chain = ObjectIn(next.Get(), kChain);
    if (!next_chain) return UsedDirectly(next.Get());
    chain = next_chain;
  }
  return false;
}

void TSelectPointsFilter::SetCriteria(const TPointCriteria& criteria) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  criteria_ = criteria;
  name_ = TCriteriaMask(criteria.name_mask);
  note_ = TCriteriaMask(criteria.note_mask);
  codes_ = TCriteriaMask(criteria.code_mask);
  layer_ = TCriteriaMask(criteria.layer_mask);
  source_ = TCriteriaMask(ToUpperText(criteria.source_mask));
}

HRESULT TSelectPointsFilter::Test(IPropertyObject* object) {
  return Accepts(object) ? kFilterAccepts : kFilterRejects;
}

bool TSelectPointsFilter::MatchLayerMask(IPropertyObject* point) const {
  if (ComPtr<IPropertyObject> own = ObjectIn(point, kLayer)) return layer_.Match(GetPropertyString(own.Get(), kName));
  std::vector<ComPtr<IPropertyObject>> layers;
  CollectLayers(point, layers);
  for (const ComPtr<IPropertyObject>& layer : layers)
    if (layer_.Match(GetPropertyString(layer.Get(), kName))) return true;
  return false;
}

bool TSelectPointsFilter::Accepts(IPropertyObject* point) const {
  if (!IsOfClass(point, CLSID_HostPoint)) return false;
  if (!name_.MatchesEverything() && !name_.Match(GetPropertyString(point, kName))) return false;
  if (!note_.MatchesEverything() && !note_.MatchWildcard(GetPropertyString(point, kNote))) return false;
  if (!codes_.MatchesEverything() && !codes_.MatchList(GetPropertyString(point, kCodes))) return false;
  if (!source_.MatchesEverything() && !source_.MatchWildcard(ToUpperText(GetPropertyString(point, kSource))))
    return false;
  if (!MatchLayerMask(point)) return false;
  if (criteria_.vertical_mode != kThresholdUnused) {
    if (!IsValid(point, kSdHeight)) return false;
    if (!PassesThreshold(GetPropertyFloat(point, kSdHeight), criteria_.vertical_mode, criteria_.vertical_threshold))
      return false;
  }
  if (criteria_.horizontal_mode != kThresholdUnused) {
    if (!IsValid(point, kSdEast) || !IsValid(point, kSdNorth)) return false;
    const double e = GetPropertyFloat(point, kSdEast), n = GetPropertyFloat(point, kSdNorth);
    if (!PassesThreshold(std::sqrt(e * e + n * n), criteria_.horizontal_mode, criteria_.horizontal_threshold))
      return false;
  }
  if (criteria_.enabled_mode != kEnabledUnused) {
    if (!IsValid(point, kEnabled)) return false;
    const bool enabled = GetPropertyByte(point, kEnabled) != 0;
    if (criteria_.enabled_mode == kEnabledOnly ? !enabled : enabled) return false;
  }
  if (criteria_.type_set == kAllPointTypes) return true;
  if (!IsValid(point, kTypeFlags)) return false;
  const uint32_t t = GetPropertyULong(point, kTypeFlags), s = criteria_.type_set;
  if (PointTypeAccepted(t, s)) return true;
  if ((s & 0x80000) != 0 && !IsConnectedPoint(point)) return true;
  if ((s & 0x100000) != 0 && IsAnonymousName(GetPropertyString(point, kName))) return true;
  return false;
}

ComPtr<IObjectFilter> CreateSelectPointsFilter(const TPointCriteria& criteria) {
  TComObject<TSelectPointsFilter>* filter = nullptr;
  if (FAILED(TComObject<TSelectPointsFilter>::Create(&filter))) return nullptr;
  filter->SetCriteria(criteria);
  return ComPtr<IObjectFilter>::Adopt(filter);
}
