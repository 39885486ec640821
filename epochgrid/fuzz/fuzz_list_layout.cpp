// Any bytes as stored column widths, orders, visibilities and sort state
// (the options store and the setting section are outside input), then
// column placements as the options apply them: building the columns,
// sorting, the deferred rebuild and "Reset Columns" must end without a
// fault, every shown column must come from the table, and the header's
// order must stay a permutation of the shown columns.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "epochgrid/fuzz/fuzz_harness.h"
#include "platform/regkeys/setting_section.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/framework/options_store.h"

using namespace epochgrid;
using namespace epochgrid::fuzzing;

namespace {

void CheckColumns(CEpochListBase& list) {
  const int32_t shown = list.GetColumnCount(true);
  Require(shown >= 0 && shown <= list.GetColumnCount(false));
  std::vector<int32_t> order = list.GetColumnOrderArray();
  Require(static_cast<int32_t>(order.size()) == list.CListCtrl::GetColumnCount());
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i < order.size(); ++i) Require(order[i] == static_cast<int32_t>(i));
  for (int32_t p = 0; p < shown; ++p) Require(list.ColumnIdOfSubItem(p) != -1);
  Require(list.ColumnIdOfSubItem(shown) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = Setup();
  ComPtr<IOptionsStore> settings;
  KVCoCreateOptionsStore(&settings);
  KVSetSettingsStore(settings.Get());
  ComPtr<IUnknown> env;
  KVCoCreateHostEnvironment(nullptr, nullptr, &env);  // a fresh options store
  Bytes in(data, size);
  const bool epochs_list = (in.Byte() & 1) != 0;
  const char* name = epochs_list ? "Epoch list" : "Epoch contents list";
  const auto& table = epochs_list ? std::span<const ColumnSpec>(kEpochColumns) : std::span<const ColumnSpec>(kContentsColumns);
  // The store: per column a width and a fallback order; then the sort.
  for (const ColumnSpec& c : table) {
    const std::string title = LoadModuleString(static_cast<uint32_t>(c.id));
    WriteProperty(env.Get(), std::string(name) + "\\Width of " + title, TBinValue<int>(in.I32()), CLSID_Options);
    WriteProperty(env.Get(), std::string(name) + "\\Order of " + title, TBinValue<int>(in.I32()), CLSID_Options);
  }
  WriteProperty(env.Get(), std::string(name) + "\\Sorted by", TBinValue<int>(in.I32()), CLSID_Options);
  WriteProperty(env.Get(), std::string(name) + "\\How to sort", TBinValue<int>(in.I32()), CLSID_Options);
  {
    std::unique_ptr<CEpochListBase> list;
    if (epochs_list) {
      list = std::make_unique<CEpochListCtrl>(nullptr, env.Get());
    } else {
      list = std::make_unique<CEpochContentsListCtrl>(env.Get());
    }
    // The section: visibility and positions, written without notices.
    for (const ColumnSpec& c : table) {
      const std::string title = LoadModuleString(static_cast<uint32_t>(c.id));
      list->SetValue(title, TBinValue<unsigned char>(in.Byte()), 0, false, true);
      list->SetValue("Order of " + title, TBinValue<unsigned long>(static_cast<uint32_t>(in.I32())), 0, false, true);
    }
    list->Create(WS_CHILD | LVS_REPORT, CRect(), h.parent, epochs_list ? 1 : 2);
    list->Rebuild(true);
    CheckColumns(*list);
    while (in.Left() > 0) {
      switch (in.Byte() % 5) {
        case 0: list->SetColumnPlacement(table[in.Byte() % table.size()].id, in.U16()); break;
        case 1: list->SetSort(in.I32(), in.I32()); break;
        case 2: list->SortByColumn(static_cast<int8_t>(in.Byte())); break;
        case 3: list->ResetColumnLayout(); break;
        case 4: h.Pump(); break;
      }
      CheckColumns(*list);
    }
    h.Pump();
    CheckColumns(*list);
  }
  h.Pump();
  return 0;
}
