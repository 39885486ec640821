// What the project module calls by name: the merge of grants when one
// project is inserted into another (whether a project's remote client is
// active is the client's: collaboration/client/remote_connections.h).
#pragma once

#include "platform/framework/property_object.h"

// Moves the source's grants into the target; a grant whose name the target
// has already is OR-ed into that one and leaves both projects. Always S_OK.
HRESULT MergeRightsOfUsers(IPropertyObject* target, IPropertyObject* source);
