// The baseline report's XML writer: the "FROM−TO" name cell, the state word
// and RMS columns, the fail status of the name and precision cells by the
// observation's method, and the "Selection" and "Method" filters.
#pragma once

#include "reports/common/table_frame_xml.h"

class CBaselineReportXML : public CTableReportXML {
 public:
  CBaselineReportXML(IUnknown* environment, IPropertyObject* options);

 protected:
  YString GetItemStatus(IPropertyObject* observation, int32_t id, uint32_t flags) override;
  bool IfExcludeObject(IPropertyObject* observation) override;
  YString GetAdditionalItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) override;
  YString GetAdditionalItemText(IPropertyObject* observation, int32_t id, uint32_t flags) override;

 private:
  // The RMS in the unit and number format of the horizontal precision.
  YString RmsText(IPropertyObject* observation);

  ComPtr<IPropertyObject> tolerances_;  // looked up once per run
};
