/*
 * Sets up a baseline report item in two stages: the constructor gives an item its default title
 * and columns, and the factory describes the properties and then the sheet that edits them. Sheet
 * entries refer to properties by id, so the properties are inserted first. Each step runs only
 * while the earlier ones succeeded, and the first failing HRESULT is returned.
 */
#include "reports/engines/BaselineReport/baseline_options.h"

#include "framework/strings/module_string.h"
#include "reports/common/table_frame_sheet.h"
#include "reports/engines/BaselineReport/baseline_columns.h"
#include "reports/engines/BaselineReport/baseline_strings.h"

using namespace baseline_report;

TBaselineReportOptions::TBaselineReportOptions() { SetTableDefaults(LoadModuleString(kStrEngineName), kDefaultColumns); }

HRESULT TBaselineReportOptions::TBaselineReportOptionsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "BaselineReportOptions");
  if (FAILED(hr)) return hr;
  using P = TBaselineReportOptions;
  using U32 = TPropertyProxyImp<P, unsigned long>;
  hr = InsertNameAndColumns(this);
  if (SUCCEEDED(hr)) hr = InsertProperty(new U32(kPropSelection, "Selection", 0, &P::GetSelection, &P::SetSelection, nullptr));
  if (SUCCEEDED(hr)) hr = InsertProperty(new U32(kPropMethod, "Method", 0, &P::GetMethod, &P::SetMethod, nullptr));
  if (SUCCEEDED(hr)) hr = InsertMain(this);
  if (FAILED(hr)) return hr;

  table_frame::TTableSheet sheet(this, kStrSheetTitle, kStrGeneral);
  hr = sheet.AddName(kStrName);
  if (SUCCEEDED(hr)) hr = sheet.AddColumns(kStrSelectedColumns, CreatePropClass<TBaselineReportColumnsPropClass>());
  // The list holds the state words in bit order, so its second item stands for 0x2, which is also
  // the default selection.
  if (SUCCEEDED(hr)) hr = sheet.Add(kPropSelection, kStrSelect, CreateEnumPropClass<TVectorsFilterPropClass>());
  if (SUCCEEDED(hr)) hr = sheet.Add(kPropMethod, kStrMethod, CreateEnumPropClass<TVectorsMethodPropClass>());
  return hr;
}
