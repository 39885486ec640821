// The station observation report's XML writer: the label column (the
// occupation's and the observation's numbers joined by "&minus;", with a
// sortable key as its status) and the occupation column.
#pragma once

#include "reports/common/table_frame_xml.h"

class CTSReportXML : public CTableReportXML {
 public:
  // The writer reads no options.
  CTSReportXML(IUnknown* environment, IPropertyObject* options);

 protected:
  YString GetItemStatus(IPropertyObject* observation, int32_t id, uint32_t flags) override;
  YString GetAdditionalItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) override;
  YString GetAdditionalItemText(IPropertyObject* observation, int32_t id, uint32_t flags) override;

 private:
  // The occupation's and the observation's number texts.
  std::pair<YString, YString> Numbers(IPropertyObject* observation);
};
