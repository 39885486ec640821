// Reaching the selection source of the view a command runs in: the
// environment's IServiceProvider, asked for IPropertyObjectSelectionSource
// as both the service and the interface.
#pragma once

#include "platform/framework/commands/selection_source.h"

namespace kvselect {

// E_INVALIDARG when the environment serves no IServiceProvider; otherwise
// the answer of QueryService (the source on S_OK).
HRESULT FindSelectionSource(IUnknown* environment, ComPtr<IPropertyObjectSelectionSource>& source);

// Applies `filter` to the source's candidates in `mode`; nothing happens
// when the environment has no source or there is no filter. The source's
// answer, or S_FALSE when nothing was asked.
HRESULT SelectByFilterIn(IUnknown* environment, IObjectFilter* filter, int32_t mode);

}  // namespace kvselect
