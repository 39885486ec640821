/*
 * Describes the options of a cut sheet to the property framework. The constructor fills in the
 * default title and columns, while the factory registers the properties and then lays out the
 * sheet on which they are edited.
 */
#include "reports/engines/LayoutReport/layout_options.h"

#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "reports/common/table_frame_columns.h"
#include "reports/common/table_frame_sheet.h"
#include "reports/engines/LayoutReport/layout_rules.h"
#include "reports/engines/LayoutReport/layout_xml.h"

using namespace layout_report;

// The chooser's captions are asked of the point class, as the module's
// headings name point properties.
class TLayoutReportColumnsPropClass : public TTableColumnsPropClass<CLayoutReportXML, kSelectableColumns.size()> {
 public:
  TLayoutReportColumnsPropClass() : TTableColumnsPropClass(CLSID_HostPoint, kSelectableColumns) {}
};

// Eleven of the sixteen slots are filled at first, and the title starts as the engine's own name.
TLayoutReportOptions::TLayoutReportOptions() { SetTableDefaults(LoadModuleString(kStrEngineName), kDefaultColumns); }

HRESULT TLayoutReportOptions::TLayoutReportOptionsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "LayoutReportOptions");
  if (SUCCEEDED(hr)) hr = InsertNameAndColumns(this);
  if (SUCCEEDED(hr)) hr = InsertMain(this);
  // A failed registration returns here, before a sheet is built over properties that were not
  // inserted.
  if (FAILED(hr)) return hr;
  table_frame::TTableSheet sheet(this, kStrSheetTitle, kStrGeneral);
  hr = sheet.AddName(kStrName);
  if (SUCCEEDED(hr)) hr = sheet.AddColumns(kStrSelectedColumns, CreatePropClass<TLayoutReportColumnsPropClass>());
  return hr;
}
