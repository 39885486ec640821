#include "processing/results/interim/vector_creator.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "framework/propobj/property_access.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/host_calls.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropObservationTime = 7;
constexpr int32_t kPropObservationDuration = 8;
constexpr int32_t kPropOccupationStart = 9;
constexpr int32_t kPropOccupationEnd = 10;
constexpr int32_t kPropKind = 15;
constexpr int32_t kPropObservationFlags = 46;
constexpr int32_t kPropBase = 55;
constexpr int32_t kPropRover = 56;
constexpr int32_t kPropEnabled = 99;
constexpr int32_t kOptionMinTime = 11;
constexpr uint8_t kStaticOnPoint = 3;
constexpr uint8_t kTakesPartInProcessing = 1;

std::vector<ComPtr<IPropertyObject>> Members(const TComPropertyObjectSet& set) {
  std::vector<ComPtr<IPropertyObject>> members;
  for (uint32_t i = 0; set && i < set.count(); ++i) members.emplace_back(set.get_at(i).get());
  return members;
}

YString LowerName(IPropertyObject* point) {
  YString name = GetPropertyString(point, kPropName);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

ComPtr<IPropertyObject> PointOf(IPropertyObject* occupation) {
  ComPtr<IPropertyObject> point;
  occupation->get_Object(kPropPoint, &point, 0);
  return point;
}

bool IsStaticCandidate(IPropertyObject* occupation) {
  // A new occupation that was never switched off counts as enabled.
  TStoredBinValue enabled;
  occupation->get_Value(kPropEnabled, &enabled, 0);
  const bool switched_off = enabled.GetType() != kBinNone && GetPropertyByte(occupation, kPropEnabled) == 0;
  return !switched_off && GetPropertyByte(occupation, kPropKind) == kStaticOnPoint && PointOf(occupation);
}

bool Contains(IPropertyObject* observation, int32_t id, IPropertyObject* occupation) {
  TComPropertyObjectSet set(observation, id, nullptr);
  return set && set.get()->contains(occupation) == S_OK;
}

}  // namespace

TVectorCreator::~TVectorCreator() { options_events_.DetachAll(); }

HRESULT TVectorCreator::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEnvironmentAgent)) {
    *ppv = static_cast<IEnvironmentAgent*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TVectorCreator::Init(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                             TOccupIndex* index) {
  if (project == nullptr || options == nullptr || index == nullptr) return E_POINTER;
  project_ = project;
  options_ = options;
  environment_ = environment;
  index_ = index;
  occupations_ = TComPropertyObjectSet(project, kPropOwner, &CLSID_HostGpsOccupation);
  observations_ = TComPropertyObjectSet(project, kPropOwner, &CLSID_HostGpsObservation);
  if (!occupations_ || !observations_) return E_FAIL;
  for (const auto& occupation : Members(occupations_)) index_->GetGroup(occupation.Get());
  min_time_ = GetPropertyULong(options, kOptionMinTime);
  return options_events_.Attach(options);
}

HRESULT TVectorCreator::ReceivePostC(const TModifyPost& post) {
  // Options change under a context; a change outside one is a copy or a
  // load and is read when the next change comes.
  if (CurrentContext() != nullptr && post.IsAction(kOptionMinTime))
    min_time_ = GetPropertyULong(options_.get(), kOptionMinTime);
  return S_OK;
}

HRESULT TVectorCreator::OnContextCloseAction(POExecutionContext* ctx, int32_t pass) {
  if (ctx == nullptr || pass != 1) return S_OK;
  ComPtr<IObjectSetEventsMap> map;
  if (FAILED(KVCoGetEventsMap(environment_, &CLSID_HostGpsOccupation, &map)) || !map) return S_OK;
  const int32_t inserted = kActionInserted;
  if (map->HasAnyEvent(&inserted, 1) != S_OK) return S_OK;
  bool any_new = false;
  for (map->Reset(); map->IsValid(); map->Next()) {
    const TEventsMask* mask = map->CurrentMask();
    if (mask != nullptr && mask->IsEvent(kActionInserted) && occupations_.get()->contains(map->CurrentObject()) == S_OK) {
      index_->GetGroup(map->CurrentObject());
      any_new = true;
    }
  }
  if (any_new) BuildStaticVectors(ctx);
  return S_OK;
}

bool TVectorCreator::HasVectorFor(IPropertyObject* a, IPropertyObject* b) const {
  for (const auto& observation : Members(observations_)) {
    IPropertyObject* o = observation.Get();
    if ((Contains(o, kPropBase, a) && Contains(o, kPropRover, b)) ||
        (Contains(o, kPropBase, b) && Contains(o, kPropRover, a)))
      return true;
  }
  return false;
}

void TVectorCreator::BuildStaticVectors(POExecutionContext* ctx) {
  std::vector<ComPtr<IPropertyObject>> candidates;
  for (const auto& occupation : Members(occupations_))
    if (IsStaticCandidate(occupation.Get())) candidates.push_back(occupation);
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      IPropertyObject* a = candidates[i].Get();
      IPropertyObject* b = candidates[j].Get();
      YString a_name = LowerName(PointOf(a).Get()), b_name = LowerName(PointOf(b).Get());
      if (a_name == b_name) continue;
      const TGPSTimeNS later_start = std::max(IPropertyObject_GetTime(a, kPropOccupationStart),
                                              IPropertyObject_GetTime(b, kPropOccupationStart));
      const TGPSTimeNS earlier_end = std::min(IPropertyObject_GetTime(a, kPropOccupationEnd),
                                              IPropertyObject_GetTime(b, kPropOccupationEnd));
      if (!(later_start < earlier_end)) continue;
      const uint32_t overlap = earlier_end.Seconds() - later_start.Seconds() -
                               (earlier_end.Nanoseconds() < later_start.Nanoseconds() ? 1 : 0);
      if (overlap < min_time_ || HasVectorFor(a, b)) continue;
      if (b_name < a_name) std::swap(a, b);  // the base is the point whose name sorts first

      ComPtr<IPropertyObject> vector;
      if (FAILED(KVCoGetNewObj(CLSID_HostStaticVector, environment_, &vector)) || !vector) return;
      const TGPSTimeNS duration(overlap, 0);
      const uint8_t flags = kTakesPartInProcessing;
      vector->set_Value_raw(kPropObservationFlags, &flags, 0, 1, ctx);
      vector->set_Value_raw(kPropObservationTime, &later_start, 0, 1, ctx);
      vector->set_Value_raw(kPropObservationDuration, &duration, 0, 1, ctx);
      TComPropertyObjectSet(vector.Get(), kPropBase, nullptr).insert_ex(a, true, ctx, -1);
      TComPropertyObjectSet(vector.Get(), kPropRover, nullptr).insert_ex(b, true, ctx, -1);
      vector->set_Object(kPropOwner, project_, 1, ctx, -1);
    }
  }
}
