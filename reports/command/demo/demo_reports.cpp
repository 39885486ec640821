#include "reports/command/demo/demo_reports.h"

#include "platform/com/guid_text.h"
#include "platform/com/loader.h"

const std::vector<TDemoItem>& DemoReportItems() {
  static const std::vector<TDemoItem> items = {
      {"project text", "Korvel.MemoReport.1"},
      {"point summary", "{D721A03B-AEAC-4B8F-94C8-D00CF8727042}"},
      {"baseline", "{7DF4E496-31D9-4BB5-9C0C-9B99207D6ED9}"},
      {"station observations", "{305FAC79-B511-4C8D-9528-2A48C99A5179}"},
      {"repeated observations", "Korvel.RepeatObsReport.1"},
      {"logo", "{4B6EABC0-4D7C-486D-8A9E-4DA7D336FE24}"},
      {"map-view picture", "{042A6788-A7B9-421B-BFCA-8DB1BBC4B197}"},
  };
  return items;
}

std::vector<TUserReport> MakeDemoReports(std::vector<std::string>* notes) {
  std::vector<TUserReport> reports = {{"Survey report", 0, 5201, {}}, {"Survey report (Word)", 1, 5202, {}}};
  for (TUserReport& report : reports) {
    for (const TDemoItem& demo : DemoReportItems()) {
      TReportItem item;
      if (std::optional<GUID> id = kv::GuidFromText(demo.engine)) {
        item.class_id = *id;
      } else if (FAILED(CLSIDFromProgID(demo.engine, &item.class_id))) {
        if (notes && &report == &reports.front())
          notes->push_back(std::string("the ") + demo.what + " item is left out: " + demo.engine + " is not registered");
        continue;
      }
      if (FAILED(CreateReportEngineObject(item.class_id, &item.engine)) || !item.engine) {
        item.engine.Reset();
        if (notes && &report == &reports.front())
          notes->push_back(std::string("the ") + demo.what + " item is kept by its class id alone: " + demo.engine +
                           " cannot be made here");
      }
      report.items.push_back(std::move(item));
    }
  }
  return reports;
}
