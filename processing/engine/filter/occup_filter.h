// The occupation filter: an agent of each project environment that hands
// new, unfiltered GPS occupations, grouped by raw-data file, to filter
// sessions that run the processing core in its raw-filter mode.
#pragma once

#include "platform/framework/environment.h"
#include "platform/framework/property_object.h"

class TOccupIndex;

// A new occupation-filter agent initialised with the job, the engine (as
// options; not used), the environment and the engine's occupation index
// (one reference in `out`).
HRESULT CreateOccupFilter(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                          TOccupIndex* index, IEnvironmentAgent** out);
