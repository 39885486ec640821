// The point summary's XML writer: the name cell with its minus entities,
// the three coordinate columns chosen by the job's coordinate kind, the
// scale factor columns, the fail status of the name and precision cells,
// and the "Selection" option.
#pragma once

#include "reports/common/table_frame_xml.h"

class CPointSummaryXML : public CTableReportXML {
 public:
  // Either may be null (the column chooser's captions need neither).
  CPointSummaryXML(IUnknown* environment, IPropertyObject* options);

 protected:
  YString GetItemStatus(IPropertyObject* point, int32_t id, uint32_t flags) override;
  bool IfExcludeObject(IPropertyObject* point) override;
  YString GetAdditionalItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) override;
  YString GetAdditionalItemText(IPropertyObject* point, int32_t id, uint32_t flags) override;

 private:
  ComPtr<IPropertyObject> tolerances_;  // looked up once per run
};
