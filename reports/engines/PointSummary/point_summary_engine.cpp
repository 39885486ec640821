/*
 * Supplies what the table report templates need to know about points: the class of the rows, their
 * order, and the engine's name and comment, which come from the module's strings.
 */
#include "reports/engines/PointSummary/point_summary_engine.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/PointSummary/point_summary_rules.h"
#include "reports/engines/PointSummary/point_summary_strings.h"

namespace {
constexpr uint16_t kCommandId = 5201;
}  // namespace

const CLSID& TPointSummaryEngineSession::RowClass() { return CLSID_HostPoint; }

// The order is kept in the rules file, where it stands apart from the session.
int32_t TPointSummaryEngineSession::CompareRows(IPropertyObject* first, IPropertyObject* second) {
  return point_summary::ComparePoints(first, second);
}

TPointSummaryEngine::TPointSummaryEngine() {
  InitReportCommand(LoadModuleString(point_summary::kStrEngineName), LoadModuleString(point_summary::kStrEngineComment),
                    kCommandId, GetModuleInstance());
}
