/*
 * Builds the two demo reports in memory by turning each entry of one fixed table into a report
 * item: with an engine object where one can be made, else with the class id alone. Both reports
 * use the same table, but each makes engine objects of its own. Notes are taken for the first
 * report only, as the second would repeat them.
 */
#include "reports/command/demo/demo_reports.h"

#include "framework/values/typed_value.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/framework/stored_value.h"

namespace {

// The baseline item's "Method" set: its defaults (PP Static, PP Stop) with
// RTK Topo (item 0) ticked, as the sample survey's vector is an RTK one.
constexpr int32_t kBaselineMethod = 12;
constexpr uint32_t kRtkTopoMethod = 0x1;

// Reads the method set, adds one bit and writes it back. A call that succeeds but gives no object
// or no valid value is turned into an error, so the caller's single FAILED test covers these cases
// too.
HRESULT TickRtkTopo(IPropertyObjectCommand* engine) {
  ComPtr<IPropertyObject> options;
  HRESULT hr = engine->QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut());
  if (FAILED(hr) || !options) return FAILED(hr) ? hr : E_NOINTERFACE;
  TBinValue<unsigned long> method;
  if (FAILED(hr = options->get_Value(kBaselineMethod, &method, 0)) || !method.IsValid())
    return FAILED(hr) ? hr : E_UNEXPECTED;
  // The OR keeps the methods already ticked: a set of 0x6 would become 0x7.
  return options->set_Value(kBaselineMethod, TStoredBinValue::Of(kBinUnsigned, static_cast<uint32_t>(method.Get()) | kRtkTopoMethod), 0, 0,
                            nullptr);
}

}  // namespace

const std::vector<TDemoItem>& DemoReportItems() {
  static const std::vector<TDemoItem> items = {
      {"project text", "Korvel.MemoReport.1"},
      {"point summary", "{D721A03B-AEAC-4B8F-94C8-D00CF8727042}"},
      {"baseline", kDemoBaselineEngine},
      {"station observations", "{305FAC79-B511-4C8D-9528-2A48C99A5179}"},
      {"repeated observations", "Korvel.RepeatObsReport.1"},
      {"logo", "{4B6EABC0-4D7C-486D-8A9E-4DA7D336FE24}"},
      {"map-view picture", "{042A6788-A7B9-421B-BFCA-8DB1BBC4B197}"},
  };
  return items;
}

std::vector<TUserReport> MakeDemoReports(std::vector<std::string>* notes) {
  // The command ids are nonzero, so TReportCommand keeps them; it hands out ids only to reports
  // that have 0.
  std::vector<TUserReport> reports = {{"Survey report", 0, 5201, {}}, {"Survey report (Word)", 1, 5202, {}}};
  for (TUserReport& report : reports) {
    for (const TDemoItem& demo : DemoReportItems()) {
      TReportItem item;
      // Text that does not parse as a class id is looked up as a ProgID.
      if (std::optional<GUID> id = kv::GuidFromText(demo.engine)) {
        item.class_id = *id;
      } else if (FAILED(CLSIDFromProgID(demo.engine, &item.class_id))) {
        if (notes && &report == &reports.front())
          notes->push_back(std::string("the ") + demo.what + " item is left out: " + demo.engine + " is not registered");
        continue;
      }
      if (FAILED(CreateReportEngineObject(item.class_id, &item.engine)) || !item.engine) {
        // Drops anything a failed creation may have left, so the item goes on with its class id
        // only.
        item.engine.Reset();
        if (notes && &report == &reports.front())
          notes->push_back(std::string("the ") + demo.what + " item is kept by its class id alone: " + demo.engine +
                           " cannot be made here");
      } else if (demo.engine == std::string(kDemoBaselineEngine) && FAILED(TickRtkTopo(item.engine.Get()))) {
        // The item stays in the report even so; only the note tells of it.
        if (notes && &report == &reports.front())
          notes->push_back(std::string("the baseline item keeps its default methods: RTK Topo cannot be ticked"));
      }
      report.items.push_back(std::move(item));
    }
  }
  return reports;
}
