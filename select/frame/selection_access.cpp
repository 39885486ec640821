/*
 * Gets from an environment to its selection source in two steps, QueryInterface for the service
 * provider and QueryService on that, then runs a filter through the source. SelectByFilterIn turns
 * a failed lookup into S_FALSE, so its caller cannot tell a missing source from a missing filter.
 */
#include "select/frame/selection_access.h"

#include "platform/com/service_provider.h"

namespace kvselect {

HRESULT FindSelectionSource(IUnknown* environment, ComPtr<IPropertyObjectSelectionSource>& source) {
  // Cleared before the first return, so that no failure leaves the caller holding an earlier
  // source.
  source.Reset();
  if (environment == nullptr) return E_INVALIDARG;
  ComPtr<IServiceProvider> services;
  if (FAILED(environment->QueryInterface(IID_IServiceProvider, services.AsVoidOut())) || !services)
    return E_INVALIDARG;
  const HRESULT hr = services->QueryService(IID_OF(IPropertyObjectSelectionSource),
                                            IID_OF(IPropertyObjectSelectionSource), source.AsVoidOut());
  if (FAILED(hr)) source.Reset();
  return hr;
}

HRESULT SelectByFilterIn(IUnknown* environment, IObjectFilter* filter, int32_t mode) {
  if (filter == nullptr) return S_FALSE;
  ComPtr<IPropertyObjectSelectionSource> source;
  if (FAILED(FindSelectionSource(environment, source)) || !source) return S_FALSE;
  return source->SelectByFilter(environment, filter, mode, 0, 0);
}

}  // namespace kvselect
