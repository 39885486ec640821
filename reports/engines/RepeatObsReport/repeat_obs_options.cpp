/*
 * Holds a report item's title and report type and describes them to the property framework. The
 * setters announce a change through OnSetValue, and InitFactory registers the values first and
 * then the sheet elements that edit them under the same ids.
 */
#include "reports/engines/RepeatObsReport/repeat_obs_options.h"

#include "framework/module/module_instance.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/propobj/value_proxies.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/framework/propclass/section_name.h"
#include "reports/common/table_frame_sheet.h"

using namespace repeat_obs_strings;

TRecurReportOptions::TRecurReportOptions() : name_(LoadModuleString(kDefaultTitle)) {}

// An equal name returns early, so no change is announced. The old value is copied before the
// member is overwritten, because OnSetValue needs both.
HRESULT TRecurReportOptions::SetName(const YString& name) {
  if (name == name_) return S_OK;
  const TBinValue<YString> old_value(name_);
  name_ = name;
  OnSetValue(kRecurPropName, old_value, TBinValue<YString>(name_), 0);
  return S_OK;
}

// Stores the type as given; the check for 0 to 2 is IsValidReportType, which InitFactory hands to
// the property proxy.
HRESULT TRecurReportOptions::SetReportType(const unsigned char& type) {
  if (type == report_type_) return S_OK;
  const TBinValue<unsigned char> old_value(report_type_);
  report_type_ = type;
  OnSetValue(kRecurPropReportType, old_value, TBinValue<unsigned char>(report_type_), 0);
  return S_OK;
}

HRESULT TRecurReportOptions::TFactory::InitFactory() {
  // Init comes before any InsertProperty, and the first failure ends the setup with its code.
  HRESULT hr = this->Init(nullptr, 0, "Repeated Vectors");
  if (FAILED(hr)) return hr;
  using P = TRecurReportOptions;
  hr = this->InsertProperty(
      new TPropertyProxyImp<P, YString>(kRecurPropName, "Name", 0, &P::GetName, &P::SetName, &P::IsValidName));
  if (FAILED(hr)) return hr;
  hr = this->InsertProperty(new TPropertyProxyImp<P, unsigned char>(
      kRecurPropReportType, "Report Type", 0, &P::GetReportType, &P::SetReportType, &P::IsValidReportType));
  if (FAILED(hr)) return hr;
  hr = this->InsertProperty(NewReportMainPropertyProxy<P>());
  if (FAILED(hr)) return hr;

  // The options sheet: one section titled by the command's name.
  this->SetCaption(LoadModuleString(kOptionsCaption));
  const YString section_title = LoadModuleString(kCommandName);
  const TSectionName section(section_title, GetModuleInstance(), kRecurSection, 0, LoadModuleString(kOptionsCaption));
  // Reuses the id of the "Name" value proxy, which ties this sheet element to that value; the
  // report type below does the same.
  hr = this->InsertProperty(new TIfacePropertyProxy(kRecurPropName, LoadModuleString(kNameCaption), 0,
                                                    static_cast<IPropertyClass*>(CreatePropClass<StdElementPropertyClass>()),
                                                    section, kRecurNameElement));
  if (FAILED(hr)) return hr;
  auto* types = CreateEnumPropClass<table_frame::TStringListPropClass>();
  // Must be tested before InitStrings, which is called through the pointer.
  if (types == nullptr) return E_OUTOFMEMORY;
  // Three captions for the three values IsValidReportType accepts; a further type needs both
  // changed.
  types->InitStrings({kAllVectors, kGpsVectorsOnly, kTsVectorsOnly},
                     new TEnumPropertyDialogElemCreator(types, 1, nullptr), false);
  return this->InsertProperty(new TIfacePropertyProxy(kRecurPropReportType, LoadModuleString(kReportType), 0,
                                                      types, section, kRecurReportTypeElement));
}
