/*
 * Tells the shared table report which objects become rows, how they are ordered and which command
 * and texts the engine registers with. The order itself is left to the station observation rules,
 * which need no engine to run.
 */
#include "reports/engines/StationObsReport/station_obs_engine.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/StationObsReport/station_obs_rules.h"

namespace {
constexpr uint16_t kCommandId = 5201;
}  // namespace

const CLSID& TStationObsReportEngineSession::RowClass() { return CLSID_HostTsObservation; }

int32_t TStationObsReportEngineSession::CompareRows(IPropertyObject* first, IPropertyObject* second) {
  return station_obs_report::CompareStationObservations(first, second);
}

TStationObsReportEngine::TStationObsReportEngine() {
  InitReportCommand(LoadModuleString(station_obs_report::kStrEngineName),
                    LoadModuleString(station_obs_report::kStrEngineComment), kCommandId, GetModuleInstance());
}
