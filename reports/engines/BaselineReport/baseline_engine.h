// The baseline report engine ("GPS Obs Report") and its item session: one
// row per GPS observation of the job, sorted by from-point and to-point
// name in natural order, as "Vector" rows through BaselineReport.xsl.
#pragma once

#include "framework/module/registry_update.h"
#include "reports/common/table_frame.h"
#include "reports/engines/BaselineReport/baseline_options.h"
#include "reports/engines/BaselineReport/baseline_xml.h"

class TBaselineReportEngineSession
    : public TTableReportSession<TBaselineReportEngineSession, TBaselineReportOptions, CBaselineReportXML> {
 public:
  // The observation's name cell always leads.
  static constexpr std::array<uint16_t, 1> kLeadingColumns = {1};
  static constexpr const char* kRowElement = "Vector";
  static constexpr const char* kStyleSheet = "BaselineReport.xsl";
  static const CLSID& RowClass();
  static int32_t CompareRows(IPropertyObject* first, IPropertyObject* second);
};

class TBaselineReportEngine
    : public TTableReportEngine<TBaselineReportEngine, TBaselineReportOptions, TBaselineReportEngineSession>,
      public CComCoClass<TBaselineReportEngine> {
 public:
  TBaselineReportEngine();
  KV_DECLARE_REGISTRY_RESOURCEID(kBaselineReportRegistryScript)
};
