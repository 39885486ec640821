/*
 * Gives a new item its default title and columns, and builds the factory that describes its
 * properties and their sheet. The column list offered on the sheet comes from the same catalogue
 * as the rules, with names supplied by the report's XML writer class.
 */
#include "reports/engines/StationObsReport/station_obs_options.h"

#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "reports/common/table_frame_columns.h"
#include "reports/common/table_frame_sheet.h"
#include "reports/engines/StationObsReport/station_obs_rules.h"
#include "reports/engines/StationObsReport/station_obs_xml.h"

using namespace station_obs_report;

class TStationObsReportColumnsPropClass
    : public TTableColumnsPropClass<CTSReportXML, kSelectableColumns.size()> {
 public:
  TStationObsReportColumnsPropClass() : TTableColumnsPropClass(CLSID_HostTsObservation, kSelectableColumns) {}
};

TStationObsReportOptions::TStationObsReportOptions() {
  SetTableDefaults(LoadModuleString(kStrEngineName), kDefaultColumns);
}

HRESULT TStationObsReportOptions::TStationObsReportOptionsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "StationObsReportOptions");
  if (SUCCEEDED(hr)) hr = InsertNameAndColumns(this);
  if (SUCCEEDED(hr)) hr = InsertMain(this);
  if (FAILED(hr)) return hr;
  // Reached only when the name, column and main properties are all in; the first failure ends the
  // set-up and is returned.
  table_frame::TTableSheet sheet(this, kStrSheetTitle, kStrGeneral);
  hr = sheet.AddName(kStrName);
  if (SUCCEEDED(hr)) hr = sheet.AddColumns(kStrSelectedColumns, CreatePropClass<TStationObsReportColumnsPropClass>());
  return hr;
}
