#include "processing/engine/filter/occup_filter.h"

HRESULT CreateOccupFilter(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                          TOccupIndex* index, IEnvironmentAgent** out) {
  (void)project;
  (void)options;
  (void)environment;
  (void)index;
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
