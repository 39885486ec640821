#include "platform/host/options_objects.h"

#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"

namespace {
const CLSID* const kOptionsClasses[] = {
    &CLSID_HostUnitOptions,      &CLSID_HostPrecisionOptions, &CLSID_HostFormatOptions,
    &CLSID_HostGeneralOptions,   &CLSID_HostTimeDisplayOptions, &CLSID_HostTolerances,
    &CLSID_HostCadView,          &CLSID_HostMapView,          &CLSID_HostRawExportOptions,
    &CLSID_HostJobOptions};
}  // namespace

const CLSID* const* HostOptionsClasses(size_t* count) {
  if (count != nullptr) *count = std::size(kOptionsClasses);
  return kOptionsClasses;
}

HRESULT KVCoGetOptionsObjects(IUnknown* environment, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (THostEnvironment::From(environment) == nullptr) return E_INVALIDARG;
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  if (!set) return E_OUTOFMEMORY;
  for (const CLSID* clsid : kOptionsClasses) {
    ComPtr<IPropertyObject> options;
    // A class that cannot be made is left out: the others still answer.
    if (SUCCEEDED(KVCoGetProjectOptions(environment, *clsid, &options)) && options) set.insert(options.Get(), false);
  }
  *out = set.get();
  (*out)->AddRef();
  return S_OK;
}
