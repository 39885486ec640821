/*
 * Sets the defaults of a point summary item and describes its properties and options sheet to the
 * framework. InitFactory works in steps and returns the first failure, so later steps may rely on
 * earlier ones.
 */
#include "reports/engines/PointSummary/point_summary_options.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "reports/common/table_frame_sheet.h"
#include "reports/engines/PointSummary/point_summary_columns.h"
#include "reports/engines/PointSummary/point_summary_rules.h"
#include "reports/engines/PointSummary/point_summary_strings.h"

using namespace point_summary;

// A new item is titled with the engine's name.
TPointSummaryOptions::TPointSummaryOptions() {
  SetTableDefaults(LoadModuleString(kStrEngineName), kDefaultColumns);
}

HRESULT TPointSummaryOptions::TPointSummaryOptionsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "PointSummaryOptions");
  if (FAILED(hr)) return hr;
  using P = TPointSummaryOptions;
  hr = InsertNameAndColumns(this);
  if (FAILED(hr)) return hr;
  hr = InsertProperty(
      new TPropertyProxyImp<P, unsigned long>(kPropSelection, "Selection", 0, &P::GetSelection, &P::SetSelection, nullptr));
  if (FAILED(hr)) return hr;
  hr = InsertMain(this);
  if (FAILED(hr)) return hr;

  // The sheet comes last because its controls refer to properties inserted above.
  table_frame::TTableSheet sheet(this, kStrSheetTitle, kStrGeneral);
  hr = sheet.AddName(kStrName);
  if (SUCCEEDED(hr)) hr = sheet.AddColumns(kStrSelectedColumns, CreatePropClass<TPointSummaryColumnsPropClass>());
  // The choices are listed in the order of the stored values 0, 1 and 2.
  if (SUCCEEDED(hr)) hr = sheet.AddChoice(kPropSelection, kStrSelect, {kStrAll, kStrAdjusted, kStrControl});
  return hr;
}
