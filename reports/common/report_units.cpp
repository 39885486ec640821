/*
 * Goes from the project's unit options to their linear unit object, then asks that object's
 * measure interface for the name.
 */
#include "reports/common/report_units.h"

#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/unit_options_units.h"

YString GetProjectLinearUnitName(IUnknown* environment) {
  ComPtr<IPropertyObject> options;
  // Success alone is not enough: a null object also ends in the empty text.
  if (FAILED(KVCoGetProjectOptions(environment, CLSID_HostUnitOptions, &options)) || !options) return {};
  ComPtr<IPropertyObject> unit;
  if (FAILED(options->get_Object(kUnitOptionsLinearUnit, &unit, 0)) || !unit) return {};
  TComMeasureUnit measure;
  if (FAILED(unit->QueryInterface(IID_OF(IMeasureUnit), reinterpret_cast<void**>(&measure))) || !measure) return {};
  return measure.get_name();
}
