// The point summary's column chooser: its 41 columns with the headings of a
// writer without a job ("Latitude\Northing" and its kin for the three
// coordinate columns).
#pragma once

#include "platform/host/objects/host_classes.h"
#include "reports/common/table_frame_columns.h"
#include "reports/engines/PointSummary/point_summary_rules.h"
#include "reports/engines/PointSummary/point_summary_xml.h"

class TReportPointColumnsPropClass
    : public TTableColumnsPropClass<CPointSummaryXML, point_summary::kSelectableColumns.size()> {
 public:
  TReportPointColumnsPropClass() : TTableColumnsPropClass(CLSID_HostPoint, point_summary::kSelectableColumns) {}
};

class TPointSummaryColumnsPropClass : public TReportPointColumnsPropClass {};
