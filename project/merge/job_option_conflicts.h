// The "Override Job Configuration" question: which settings of an inserted
// job the project takes over.
#pragma once

#include <vector>

#include "platform/framework/property_object.h"

// Fills `chosen` with the ids of the options to take from the inserted job,
// in row order: the preselected ones, or the user's choice when a row is
// left unticked and `silent` is false. S_FALSE when the user cancelled
// (nothing chosen).
HRESULT ResolveJobOptConflicts(IPropertyObject* project, IPropertyObject* inserted, IUnknown* environment,
                               std::vector<int32_t>& chosen, bool silent);
