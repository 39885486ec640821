// The cut sheet engine ("Cut Sheet Report") and its item session: one row
// per staked-point record of the job, by design point then staked point
// name in natural order, as "StakedPoint" rows through LayoutReport.xsl.
#pragma once

#include "framework/module/registry_update.h"
#include "reports/common/table_frame.h"
#include "reports/engines/LayoutReport/layout_options.h"
#include "reports/engines/LayoutReport/layout_rules.h"
#include "reports/engines/LayoutReport/layout_xml.h"

class TLayoutReportEngineSession
    : public TTableReportSession<TLayoutReportEngineSession, TLayoutReportOptions, CLayoutReportXML> {
 public:
  // The design and the staked point always lead.
  static constexpr std::array<uint16_t, 2> kLeadingColumns = layout_report::kLeadingColumns;
  static constexpr const char* kRowElement = "StakedPoint";
  static constexpr const char* kStyleSheet = "LayoutReport.xsl";
  static const CLSID& RowClass();
  static int32_t CompareRows(IPropertyObject* first, IPropertyObject* second);
};

class TLayoutReportEngine
    : public TTableReportEngine<TLayoutReportEngine, TLayoutReportOptions, TLayoutReportEngineSession>,
      public CComCoClass<TLayoutReportEngine> {
 public:
  TLayoutReportEngine();
  KV_DECLARE_REGISTRY_RESOURCEID(kLayoutReportRegistryScript)
};
