/*
 * Supplies the baseline report's own answers to the shared XML writer through its overrides.
 * IfExcludeObject decides whether an observation becomes a row, the two "Additional" methods give
 * names and texts for columns the rules compute, and GetItemStatus marks failing cells. The
 * decisions come from the baseline rules; this class adds the options, the tolerance object found
 * at construction, and the formatting of the RMS.
 */
#include "reports/engines/BaselineReport/baseline_xml.h"

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "reports/common/table_frame_lookup.h"
#include "reports/engines/BaselineReport/baseline_rules.h"
#include "reports/engines/BaselineReport/baseline_strings.h"

using namespace baseline_report;

namespace {
// These must equal kPropSelection and kPropMethod of the options class, or the filters would read
// other properties.
constexpr int32_t kOptionSelection = 11;
constexpr int32_t kOptionMethod = 12;
}  // namespace

CBaselineReportXML::CBaselineReportXML(IUnknown* environment, IPropertyObject* options)
    : CTableReportXML(environment, options), tolerances_(table_frame::FindTolerances(environment)) {}

YString CBaselineReportXML::GetItemStatus(IPropertyObject* observation, int32_t id, uint32_t) {
  // The pair is worked out for each cell because it depends on the observation's method.
  return CellStatus(observation, static_cast<uint16_t>(id), ObservationTolerances(tolerances_.Get(), observation));
}

bool CBaselineReportXML::IfExcludeObject(IPropertyObject* observation) {
  // A row has to pass the inherited filter, the method set and the state set; the first one to
  // refuse it ends the test.
  if (CReportXML::IfExcludeObject(observation)) return true;
  if (ExcludedByMethod(observation, GetPropertyULong(Options(), kOptionMethod))) return true;
  return ExcludedByState(observation, GetPropertyULong(Options(), kOptionSelection));
}

YString CBaselineReportXML::GetAdditionalItemName(IPropertyObjectFactory*, int32_t id, uint32_t flags) {
  const bool heading = (flags & kItemNameHeading) != 0;
  switch (id) {
    // Headings come from the string table, while the other use gets a fixed name that does not
    // change with the module's strings.
    case kColumnStatus: return heading ? LoadModuleString(kStrStatus) : YString("Status");
    case kColumnRms: return heading ? LoadModuleString(kStrRms) : YString("RMS");
    default: return YString();
  }
}

YString CBaselineReportXML::GetAdditionalItemText(IPropertyObject* observation, int32_t id, uint32_t) {
  switch (id) {
    case kColumnName: return NameCellText(observation);
    case kColumnStatus: return LoadModuleString(StateWordString(observation));
    case kColumnRms: return RmsText(observation);
    default: return YString();
  }
}

YString CBaselineReportXML::RmsText(IPropertyObject* observation) {
  const std::optional<double> rms = Rms(observation);
  if (!rms) return YString();
  // The RMS is computed, not stored, so it borrows the property class of the horizontal precision
  // for its unit and format. Without that class the cell stays empty.
  const TComPropertyClass property_class = GetIdOrganizer(kObsHorizontalPrecision, observation);
  if (!property_class) return YString();
  double value = *rms;
  TComMeasureUnit unit;
  // If no unit is found the number is shown as stored. The conversion affects this text only; the
  // tolerance checks use the stored values.
  if (property_class.get_meas_unit(Environment(), unit) == S_OK && unit) value = unit.to_unit(value);
  // The RMS column's own flags on the observation's class, when it
  // declares any, choose the format.
  uint32_t flags = 0;
  IPropertyObjectFactory* factory = observation->GetMapFactory();
  // Flags are set back to 0 on failure, so nothing a failed call may have left there reaches the
  // formatting.
  if (factory == nullptr || FAILED(factory->get_PropFlags(kColumnRms, &flags))) flags = 0;
  const TBinValue<double> typed(value);
  YString text;
  if (FAILED(property_class.as_text(text, typed, typed.GetDescr(), flags, Environment()))) return YString();
  return text;
}
