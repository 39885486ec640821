/*
 * Supplies the two columns that are not plain properties of an observation: the occupation's name
 * and the label. Both follow the observation's link to its occupation, and the label's text and
 * its sort key are built from the same pair of numbers, so they cannot disagree.
 */
#include "reports/engines/StationObsReport/station_obs_xml.h"

#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/StationObsReport/station_obs_rules.h"

using namespace station_obs_report;

CTSReportXML::CTSReportXML(IUnknown* environment, IPropertyObject*) : CTableReportXML(environment, nullptr) {}

std::pair<YString, YString> CTSReportXML::Numbers(IPropertyObject* observation) {
  const TComPropertyObject occupation = TComPropertyObject(observation).get_object(kObsOccupation);
  // Without an occupation the first text is empty: observation 15 then gets the label "&minus;15"
  // and the key 000000000015.
  return {occupation ? GetItemText(occupation.get(), kOccupationNumber, 0) : YString(),
          GetItemText(observation, kObsNumber, 0)};
}

YString CTSReportXML::GetItemStatus(IPropertyObject* observation, int32_t id, uint32_t) {
  if (id != kColumnLabel) return YString();
  const auto [occupation, number] = Numbers(observation);
  return LabelKey(occupation, number);
}

YString CTSReportXML::GetAdditionalItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) {
  switch (id) {
    case kColumnOccupation:
      // The name property belongs to the occupation class, so its caption is asked from that
      // class's factory and not from the observation factory passed in.
      return GetItemName(TComPropertyObjectFactory(CLSID_HostTsOccupation).get(), kOccupationName, flags);
    case kColumnLabel: return GetItemName(factory, kObsNumber, flags);
    default: return YString();
  }
}

YString CTSReportXML::GetAdditionalItemText(IPropertyObject* observation, int32_t id, uint32_t) {
  switch (id) {
    case kColumnOccupation: {
      const TComPropertyObject occupation = TComPropertyObject(observation).get_object(kObsOccupation);
      return occupation ? GetItemText(occupation.get(), kOccupationName, 0) : YString();
    }
    case kColumnLabel: {
      const auto [occupation, number] = Numbers(observation);
      return LabelText(occupation, number);
    }
    default: return YString();
  }
}
