#include "platform/host/objects/host_forwarding.h"

#include <algorithm>

#include "platform/framework/execution_context.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_values.h"

bool ForwardedTarget(THostObject* self, const HostPropRow& row, ComPtr<IPropertyObject>& target, int32_t* index) {
  if (row.forward_via == 0) return false;
  const int32_t link_row = self->RowIndex(row.forward_via);
  // A ray's run holds the ray, so the link is kept where owners are.
  IPropertyObject* linked = nullptr;
  if (link_row >= 0) {
    const auto via = static_cast<uint8_t>(link_row);
    linked = self->RowOf(row.forward_via)->kind == HostPropKind::kOwner ? self->Store().Owner(via)
                                                                        : self->Store().Target(via);
  }
  if (linked == nullptr) return false;
  if (row.forward_index == 0) {
    // The linked object's value stands while the object holds none.
    const auto own = static_cast<uint8_t>(self->RowIndex(row.id));
    IPropertyObjectSet* set = self->Store().Set(own);
    if (set != nullptr ? set->count() != 0 : self->Store().ElementCount(own) != 0) return false;
    *index = 0;
  } else {
    uint32_t element = 0;
    if (self->ReadTyped(row.forward_index, DescrOf(HostValueType::kU32), &element, 0) != S_OK) return false;
    *index = static_cast<int32_t>(element);
  }
  target = linked;
  return true;
}

HRESULT WriteForwarded(THostObject* self, const HostPropRow& row, IPropertyObject* target, int32_t index,
                       const yq_com::bin_value& value) {
  auto* run = static_cast<THostObject*>(target->GetMapObject());
  const HostPropRow* run_row = run->RowOf(row.id);
  if (run_row == nullptr || run_row->count == 1 || index < 0) return E_INVALIDARG;
  const bool empty = value.GetType() == kBinNone;
  TStoredBinValue held;
  if (!empty) {
    HRESULT hr = ConvertToHeld(run_row->type, value, &held);
    if (FAILED(hr)) return hr;
  }
  TStoredBinValue old;
  target->get_Value(row.id, &old, index);
  if (empty ? old.GetType() == kBinNone : old.SameAs(held)) return S_OK;

  // A point past the run's end grows the run; the count is shared, so it
  // never shrinks another row that holds more.
  const auto at = static_cast<uint32_t>(index);
  size_t count = 0;
  for (const HostPropRow* r : run->Factory()->Rows())
    if (r->shared_count) count = std::max<size_t>(count, run->ElementCount(r->id));
  HRESULT hr = S_OK;
  if (run->ElementCount(row.id) <= at)
    hr = run->SetValueDims(row.id, std::max<uint32_t>(at + 1, static_cast<uint32_t>(count)), CurrentNotify(),
                           CurrentContext());
  if (SUCCEEDED(hr) && !empty) hr = target->set_Value(row.id, held, index, CurrentNotify(), CurrentContext());
  if (SUCCEEDED(hr) && empty) {
    std::vector<TStoredBinValue> elems = run->Elements(row.id);
    elems[at] = EmptyValue();
    hr = run->ReplaceElements(row.id, std::move(elems));
  }
  if (FAILED(hr)) return hr;
  if (POExecutionContext* ctx = CurrentContext()) ctx->AddEvent(self->Identity(), row.id, nullptr);
  if (CurrentNotify()) self->Post(row.id, nullptr);
  return S_OK;
}
