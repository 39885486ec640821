// The host's current filter: the objects of the open job that its views and
// folder-wide commands work on. A folder-wide report or export asks for it;
// none while the user (or kvhost's --only) has chosen none.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/commands/object_filter.h"

// The current filter of the environment's root (every project environment
// below a root shares it), add-referenced inside the pointer; empty when
// none is set or the environment is not the host's.
ComPtr<IObjectFilter> KVCoGetCurrentFilter(IUnknown* environment);
// Sets (null: clears) the current filter of the environment's root.
// E_INVALIDARG for an environment the host did not make.
HRESULT KVCoSetCurrentFilter(IUnknown* environment, IObjectFilter* filter);
