#include <vector>

#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"

namespace {

// The job that owns `object` at any depth (or the object itself when it is
// a job); null outside any job.
ComPtr<IPropertyObject> JobHolding(IPropertyObject* object) {
  ComPtr<IPropertyObject> at(object);
  // An owner chain is a tree; the bound only guards against a broken model.
  for (int depth = 0; at && depth < 64; ++depth) {
    if (at->is_GUID(CLSID_HostJob) == S_OK) return at;
    ComPtr<IPropertyObject> owner;
    if (FAILED(at->get_Object(kPropOwner, &owner, 0))) owner = nullptr;
    at = owner;
  }
  return {};
}

}  // namespace

HRESULT KVCoGetJobMembers(IPropertyObject* object, REFCLSID clsid, IPropertyObjectSet** out) {
  if (object == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertyObjectSet> result;
  HRESULT hr = KVCoCreateFastPropertyObjectSet(0, &result);
  if (FAILED(hr)) return hr;
  // Depth first in member order, without recursion: jobs hold deep trees.
  std::vector<ComPtr<IPropertyObject>> pending;
  if (ComPtr<IPropertyObject> job = JobHolding(object)) pending.push_back(job);
  while (!pending.empty()) {
    ComPtr<IPropertyObject> owner = std::move(pending.back());
    pending.pop_back();
    ComPtr<IPropertyObjectSet> members;
    if (FAILED(owner->get_Members(kPropOwner, nullptr, &members)) || !members) continue;
    const uint32_t n = members->count();
    std::vector<ComPtr<IPropertyObject>> children;
    children.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      ComPtr<IPropertyObject> member;
      if (FAILED(members->get_at(i, &member)) || !member) continue;
      if (member->is_GUID(clsid) == S_OK) result->insert(member.Get(), 0, nullptr, -1);
      children.push_back(member);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  *out = result.Detach();
  return S_OK;
}
