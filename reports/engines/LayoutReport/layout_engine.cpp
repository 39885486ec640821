/*
 * Supplies the parts of the cut sheet that the shared table frame cannot know: which host class
 * its rows come from, how two rows are ordered, and the engine's name, comment and command id.
 * Column values and texts are worked out elsewhere.
 */
#include "reports/engines/LayoutReport/layout_engine.h"

#include "framework/module/module_instance.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/text/natural_compare.h"
#include "platform/host/objects/host_classes.h"

namespace {
constexpr uint16_t kCommandId = 5221;
}  // namespace

const CLSID& TLayoutReportEngineSession::RowClass() { return CLSID_HostStakedRecord; }

int32_t TLayoutReportEngineSession::CompareRows(IPropertyObject* first, IPropertyObject* second) {
  using layout_report::kRecordDesignPoint;
  using layout_report::kRecordStakedPoint;
  // Natural comparison takes digit runs as numbers, so "P2" sorts before "P10". The staked name
  // decides only between records of the same design point.
  const int32_t by_design = CompareNatural(GetPropertyString(first, kRecordDesignPoint).c_str(),
                                           GetPropertyString(second, kRecordDesignPoint).c_str(), false);
  if (by_design != 0) return by_design;
  return CompareNatural(GetPropertyString(first, kRecordStakedPoint).c_str(),
                        GetPropertyString(second, kRecordStakedPoint).c_str(), false);
}

TLayoutReportEngine::TLayoutReportEngine() {
  InitReportCommand(LoadModuleString(layout_report::kStrEngineName), LoadModuleString(layout_report::kStrEngineComment),
                    kCommandId, GetModuleInstance());
}
