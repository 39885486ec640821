// Where a processing run gets its child sessions and the host's raw-data
// export filter. The run asks through this table so that tests can watch
// a run's set-up with sessions of their own; a run always uses the table
// current when it asks.
#pragma once

#include <cstdint>

#include "platform/framework/commands/file_filters.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/property_object.h"

class TProcessingRun;

struct TRunSessionFactories {
  // A processing session of a kind (static 1, stop-and-go 2, kinematic 3).
  HRESULT (*processing)(TProcessingRun* run, int32_t kind, IEngineSession** out);
  // The RTK session of the run's RTK job at an index.
  HRESULT (*rtk)(TProcessingRun* run, int32_t job_index, IEngineSession** out);
  // The DOP session, initialised with the run (the group it is a child of).
  HRESULT (*dops)(TProcessingRun* run, IEngineSession** out);
  // The automatic-import session for a set of occupations.
  HRESULT (*net_import)(TProcessingRun* run, IPropertyObjectSet* wanted, IEngineSession** out);
  // The host's raw-data export filter of an environment.
  HRESULT (*export_filter)(IUnknown* environment, IExportFilter** out);
};

// The real sessions and the host's filter.
const TRunSessionFactories& DefaultRunSessionFactories();
const TRunSessionFactories& RunSessionFactories();
// Replaces the table (tests); null restores the real one.
void SetRunSessionFactories(const TRunSessionFactories* factories);
