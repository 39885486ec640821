// The point summary engine ("Point Summary Report") and its item session:
// one row per point of the job, sorted by name in natural order, as
// "Point" rows through PointSummary.xsl.
#pragma once

#include "framework/module/registry_update.h"
#include "reports/common/table_frame.h"
#include "reports/engines/PointSummary/point_summary_options.h"
#include "reports/engines/PointSummary/point_summary_xml.h"

class TPointSummaryEngineSession
    : public TTableReportSession<TPointSummaryEngineSession, TPointSummaryOptions, CPointSummaryXML> {
 public:
  // The point name always leads.
  static constexpr std::array<uint16_t, 1> kLeadingColumns = {1};
  static constexpr const char* kRowElement = "Point";
  static constexpr const char* kStyleSheet = "PointSummary.xsl";
  static const CLSID& RowClass();
  static int32_t CompareRows(IPropertyObject* first, IPropertyObject* second);
};

class TPointSummaryEngine
    : public TTableReportEngine<TPointSummaryEngine, TPointSummaryOptions, TPointSummaryEngineSession>,
      public CComCoClass<TPointSummaryEngine> {
 public:
  TPointSummaryEngine();
  KV_DECLARE_REGISTRY_RESOURCEID(kPointSummaryRegistryScript)
};
