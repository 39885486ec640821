// The baseline report's column chooser and its two filter lists.
#pragma once

#include "platform/dialogs/choice_set_creators.h"
#include "platform/host/objects/host_classes.h"
#include "reports/common/table_frame_columns.h"
#include "reports/common/table_frame_sheet.h"
#include "reports/engines/BaselineReport/baseline_rules.h"
#include "reports/engines/BaselineReport/baseline_strings.h"
#include "reports/engines/BaselineReport/baseline_xml.h"

class TBaselineReportColumnsPropClass
    : public TTableColumnsPropClass<CBaselineReportXML, baseline_report::kSelectableColumns.size()> {
 public:
  TBaselineReportColumnsPropClass()
      : TTableColumnsPropClass(CLSID_HostGpsObservation, baseline_report::kSelectableColumns) {}
};

// The states of "Selection", item i for bit 1 << i, ticked in a list.
class CVectFiltPropClass : public table_frame::TStringListPropClass {
 public:
  CVectFiltPropClass() {
    InitStrings({baseline_report::kStrUnprocessed, baseline_report::kStrPostProcessed, baseline_report::kStrAdjusted,
                 baseline_report::kStrAutoRejected, baseline_report::kStrDisabled},
                new TFilterPropertyDialogElemCreator(this), false);
  }
};
class TVectorsFilterPropClass : public CVectFiltPropClass {};

// The methods of "Method", item i for bit 1 << i, ticked in a list.
class CVectMethodPropClass : public table_frame::TStringListPropClass {
 public:
  CVectMethodPropClass() {
    InitStrings({baseline_report::kStrRtkTopo, baseline_report::kStrRtkAutoTopo, baseline_report::kStrPpStatic,
                 baseline_report::kStrPpStop, baseline_report::kStrPpKinematic, baseline_report::kStrPpGo},
                new TFilterPropertyDialogElemCreator(this), false);
  }
};
class TVectorsMethodPropClass : public CVectMethodPropClass {};
