// The base of the table modules' XML writers: the report core's writer with
// the item's options object, and a column's heading or element name as the
// report core writes it (the writer's own answer, else the class's).
#pragma once

#include "platform/reportcore/report_xml.h"

class CTableReportXML : public CReportXML {
 public:
  // Either may be null: the column chooser asks a writer with neither.
  CTableReportXML(IUnknown* environment, IPropertyObject* options) : CReportXML(environment), options_(options) {}

  // What RPTXML writes for the column with these flags.
  YString ColumnName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) {
    YString name = GetAdditionalItemName(factory, id, flags);
    return name.empty() ? GetItemName(factory, id, flags) : name;
  }

 protected:
  IPropertyObject* Options() const { return options_.Get(); }

 private:
  ComPtr<IPropertyObject> options_;
};
