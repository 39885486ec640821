#include "processing/results/agents/vector_qa.h"

#include <vector>

#include "framework/propobj/property_access.h"
#include "framework/values/simple_value.h"
#include "framework/values/typed_value.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_residuals.h"

namespace {

// The occupation changes that make a solution stale: enabled (99), antenna
// height and slant (4, 5), antenna (3), the offsets (81, 82, 84, 83, 85)
// and the times (6, 7).
constexpr int32_t kTriggerCodes[] = {99, 4, 5, 3, 81, 82, 84, 83, 85, 6, 7};
constexpr uint32_t kTriggerCount = sizeof(kTriggerCodes) / sizeof(kTriggerCodes[0]);

constexpr int32_t kPropBaseOf = 55;
constexpr int32_t kPropRoverOf = 56;
constexpr int32_t kPropObservationFlags = 46;
constexpr uint8_t kTakesPartInProcessing = 0x1;
constexpr int32_t kPropSolutionFlags = 60;
constexpr int32_t kPropAdjustment = 100;
// What a processing run writes per element: the vector, its covariance;
// and the residuals of the adjustment.
constexpr int32_t kEmptiedBeforeFlags[] = {19, 20, 21, 90, 91, 92, 93, 94, 95};
constexpr int32_t kEmptiedResiduals[] = {104, 105, 106};
constexpr int32_t kPropVectorX = 19;

std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* occupation, int32_t id) {
  std::vector<ComPtr<IPropertyObject>> members;
  TComPropertyObjectSet set(occupation, id, nullptr);
  for (uint32_t i = 0; set && i < set.count(); ++i) members.emplace_back(set.get_at(i).get());
  return members;
}


}  // namespace

HRESULT TVectorQA::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEnvironmentAgent)) {
    *ppv = static_cast<IEnvironmentAgent*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TVectorQA::OnContextCloseAction(POExecutionContext* ctx, int32_t pass) {
  if (pass == 0 || ctx == nullptr) return S_OK;
  ComPtr<IObjectSetEventsMap> map;
  if (FAILED(ctx->GetEventsMap(&CLSID_HostGpsOccupation, &map)) || !map ||
      map->HasAnyEvent(kTriggerCodes, kTriggerCount) != S_OK)
    return S_OK;
  const TEventsMask triggers(kTriggerCodes, kTriggerCount);
  std::vector<ComPtr<IPropertyObject>> changed;
  for (map->Reset(); map->IsValid(); map->Next()) {
    const TEventsMask* mask = map->CurrentMask();
    if (mask != nullptr && (*mask & triggers)) changed.emplace_back(map->CurrentObject());
  }
  // The clearing adds events of its own; the occupations are taken first so
  // that the walk never runs over a map that grows.
  for (const auto& occupation : changed) ClearOccupationResults(occupation.Get(), CurrentNotify(), CurrentContext());
  return S_OK;
}

void TVectorQA::ClearOccupationResults(IPropertyObject* occupation, bool notify, POExecutionContext* ctx) {
  for (int32_t side : {kPropBaseOf, kPropRoverOf})
    for (const auto& observation : MembersOf(occupation, side)) ClearResults(observation.Get(), notify, ctx);
}

void TVectorQA::ClearResults(IPropertyObject* observation, bool notify, POExecutionContext* ctx) {
  if (observation == nullptr || !(GetPropertyByte(observation, kPropObservationFlags) & kTakesPartInProcessing)) return;
  uint32_t elements = 1;
  if (FAILED(observation->get_ValueDims(kPropVectorX, &elements))) elements = 1;
  const TSimpleBinValue empty;
  const TBinValue<unsigned short> no_solution(0);
  const TBinValue<unsigned char> not_adjusted(0);
  const BOOL send = notify ? 1 : 0;
  for (uint32_t i = 0; i < elements; ++i) {
    const auto element = static_cast<int32_t>(i);
    for (int32_t id : kEmptiedBeforeFlags) observation->set_Value(id, empty, element, send, ctx);
    observation->set_Value(kPropSolutionFlags, no_solution, element, send, ctx);
    for (int32_t id : kEmptiedResiduals) observation->set_Value(id, empty, element, send, ctx);
    observation->set_Value(kPropAdjustment, not_adjusted, element, send, ctx);
  }
  // The store's clearing joins the context that is current: the caller's,
  // so that undoing the change brings the residual epochs back as well.
  ComPtr<IResidualStore> residuals;
  if (SUCCEEDED(observation->QueryInterface(IID_OF(IResidualStore), reinterpret_cast<void**>(&residuals))) &&
      residuals) {
    CurrentContextState state(ctx, notify);
    residuals->RemoveAll();
  }
}
