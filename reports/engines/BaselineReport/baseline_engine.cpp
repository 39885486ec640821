/*
 * Ties the shared table report to GPS observations. The session names the class whose objects
 * become rows and passes row comparison on to the baseline rules, while the engine's constructor
 * sets up its command with texts from the module's string table.
 */
#include "reports/engines/BaselineReport/baseline_engine.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/BaselineReport/baseline_rules.h"
#include "reports/engines/BaselineReport/baseline_strings.h"

namespace {
constexpr uint16_t kCommandId = 5201;
}  // namespace

const CLSID& TBaselineReportEngineSession::RowClass() { return CLSID_HostGpsObservation; }

int32_t TBaselineReportEngineSession::CompareRows(IPropertyObject* first, IPropertyObject* second) {
  return baseline_report::CompareObservations(first, second);
}

TBaselineReportEngine::TBaselineReportEngine() {
  InitReportCommand(LoadModuleString(baseline_report::kStrEngineName),
                    LoadModuleString(baseline_report::kStrEngineComment), kCommandId, GetModuleInstance());
}
