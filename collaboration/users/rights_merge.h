// What the project module calls by name: the merge of grants when one
// project is inserted into another, and whether a project's remote client
// is active.
#pragma once

#include "platform/framework/property_object.h"

// Moves the source's grants into the target; a grant whose name the target
// has already is OR-ed into that one and leaves both projects. Always S_OK.
HRESULT MergeRightsOfUsers(IPropertyObject* target, IPropertyObject* source);
// S_OK while the environment's remote client is connected or connecting,
// S_FALSE otherwise, E_INVALIDARG without an environment.
HRESULT RemoteClientStarted(IUnknown* environment);
