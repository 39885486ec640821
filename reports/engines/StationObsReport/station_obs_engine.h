// The station observation engine ("TS Obs Report") and its item session:
// one row per total-station observation of the job, by occupation and
// observation number, as "TSMeasurement" rows through StationObsReport.xsl.
#pragma once

#include "framework/module/registry_update.h"
#include "reports/common/table_frame.h"
#include "reports/engines/StationObsReport/station_obs_options.h"
#include "reports/engines/StationObsReport/station_obs_xml.h"

class TStationObsReportEngineSession
    : public TTableReportSession<TStationObsReportEngineSession, TStationObsReportOptions, CTSReportXML> {
 public:
  // The label (occupation and observation number) always leads.
  static constexpr std::array<uint16_t, 1> kLeadingColumns = {2001};
  static constexpr const char* kRowElement = "TSMeasurement";
  static constexpr const char* kStyleSheet = "StationObsReport.xsl";
  static const CLSID& RowClass();
  static int32_t CompareRows(IPropertyObject* first, IPropertyObject* second);
};

class TStationObsReportEngine
    : public TTableReportEngine<TStationObsReportEngine, TStationObsReportOptions, TStationObsReportEngineSession>,
      public CComCoClass<TStationObsReportEngine> {
 public:
  TStationObsReportEngine();
  KV_DECLARE_REGISTRY_RESOURCEID(kStationObsReportRegistryScript)
};
