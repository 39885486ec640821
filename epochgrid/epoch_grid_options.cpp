/*
 * Keeps the column positions of both lists and publishes them as properties. The constructor fills
 * the current and the default arrays in table order; afterwards the current ones change through
 * SetColumn, which normalises a value and notifies only on a real change. InitFactory registers
 * the arrays and offers the two current sets to the properties dialog, whose column names come
 * from item tables shared across the module. ResetColumnsToDefault works from outside, through the
 * property interface.
 */
#include "epochgrid/epoch_grid_options.h"

#include <mutex>
#include <vector>

#include "epochgrid/epoch_columns.h"
#include "framework/module/module_instance.h"
#include "framework/propobj/array_proxies.h"
#include "framework/propobj/property_access.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/choice_set_creators.h"
#include "platform/framework/propclass/section_name.h"
#include "platform/framework/property_proxy.h"

using namespace epochgrid;

namespace {

constexpr uint32_t kStrDescription = 1503;
constexpr uint32_t kStrDisplay = 1504;
constexpr uint32_t kStrDisplayPath = 1505;
constexpr uint32_t kStrShowLeft = 1506;
constexpr uint32_t kStrShowRight = 1507;
constexpr int32_t kHelpDisplay = 2000;
constexpr int32_t kHelpLeft = 2010;
constexpr int32_t kHelpRight = 2012;

// Gives column i the position i, so all columns show: for N = 9 the result is 0 to 8, and the
// defaults receive a copy of it.
template <size_t N>
void FillInTableOrder(std::array<uint16_t, N>& current, std::array<uint16_t, N>& defaults) {
  current.fill(kHiddenColumnPosition);
  for (size_t i = 0; i < N; ++i) current[i] = static_cast<uint16_t>(i);
  defaults = current;
}

// The module-wide item tables, made on the first construction of a class
// (while the first caption is still empty) and freed at module unload.
struct ItemTable {
  std::mutex mutex;
  std::vector<TEnumFlagItem> items;
};
// The table object itself is never deleted, so it stays usable during static destruction;
// ReleaseColumnItemTables frees just its contents.
ItemTable& EpochItems() {
  static auto* table = new ItemTable();
  return *table;
}
ItemTable& ContentsItems() {
  static auto* table = new ItemTable();
  return *table;
}

const std::vector<TEnumFlagItem>& Fill(ItemTable& table, std::span<const ColumnSpec> columns) {
  std::lock_guard lock(table.mutex);
  // A blank first caption tells that the strings did not load at the last fill, so they are tried
  // again. After a release the table is empty and refills in the same way.
  if (table.items.empty() || table.items.front().caption.empty()) {
    // Without this a repeated fill would append a second set of columns behind the blank one.
    table.items.clear();
    for (const ColumnSpec& c : columns)
      table.items.push_back({LoadModuleString(static_cast<uint32_t>(c.id)), static_cast<uint32_t>(c.id)});
  }
  return table.items;
}

}  // namespace

TEpochGridOptions::TEpochGridOptions() {
  FillInTableOrder(left_, default_left_);
  FillInTableOrder(right_, default_right_);
}

template <size_t N>
HRESULT TEpochGridOptions::SetColumn(std::array<uint16_t, N>& columns, int32_t id, uint16_t value, int32_t index) {
  // A position the list cannot hold becomes hidden: with N = 12, 11 is kept while 12 and 0xFFFF
  // both store 0xFFFF. The comparison below uses the stored form, so a second out-of-range value
  // sends no notice.
  const uint16_t stored = value < N ? value : kHiddenColumnPosition;
  uint16_t& slot = columns[static_cast<size_t>(index)];
  if (slot == stored) return S_OK;
  // Taken before the overwrite, since slot refers to the array element and the notice carries both
  // values.
  const TBinValue<unsigned short> old_value(slot);
  slot = stored;
  OnSetValue(id, old_value, TBinValue<unsigned short>(slot), 0);
  return S_OK;
}

HRESULT TEpochGridOptions::SetLeftColumn(const unsigned short* value, int32_t index) {
  return SetColumn(left_, kPropLeftColumns, *value, index);
}

HRESULT TEpochGridOptions::SetRightColumn(const unsigned short* value, int32_t index) {
  return SetColumn(right_, kPropRightColumns, *value, index);
}

HRESULT TEpochGridOptions::TEpochGridOptionsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "EpochGridOptions");
  if (FAILED(hr)) return hr;
  using P = TEpochGridOptions;
  // AcceptAnyColumn lets every value through because SetColumn turns unusable ones into hidden.
  // The default sets get read-only proxies without a setter.
  hr = InsertProperty(new TMDPropertyProxyImp<P, unsigned short, kEpochColumnCount>(
      kPropLeftColumns, "LeftColumns", 0, &P::GetLeftColumn, &P::SetLeftColumn, &P::AcceptAnyColumn));
  if (SUCCEEDED(hr))
    hr = InsertProperty(new TMDROPropertyProxyImp<P, unsigned short, kEpochColumnCount>(
        kPropDefaultLeftColumns, "DefaultLeftColumns", 0, &P::GetDefaultLeftColumn));
  if (SUCCEEDED(hr))
    hr = InsertProperty(new TMDPropertyProxyImp<P, unsigned short, kContentsColumnCount>(
        kPropRightColumns, "RightColumns", 0, &P::GetRightColumn, &P::SetRightColumn, &P::AcceptAnyColumn));
  if (SUCCEEDED(hr))
    hr = InsertProperty(new TMDROPropertyProxyImp<P, unsigned short, kContentsColumnCount>(
        kPropDefaultRightColumns, "DefaultRightColumns", 0, &P::GetDefaultRightColumn));
  if (FAILED(hr)) return hr;

  SetCaption(LoadModuleString(kStrDescription));
  const TSectionName display(LoadModuleString(kStrDisplay), GetModuleInstance(), kHelpDisplay, 0,
                             LoadModuleString(kStrDisplayPath));
  // Registered under the same ids as the value properties above: those carry the data, these the
  // caption, section, column set and help id.
  hr = InsertProperty(new TIfacePropertyProxy(kPropLeftColumns, LoadModuleString(kStrShowLeft), 0,
                                              CreateEnumPropClass<TEpochGridColumnsPropClass>(), display, kHelpLeft));
  if (FAILED(hr)) return hr;
  return InsertProperty(new TIfacePropertyProxy(kPropRightColumns, LoadModuleString(kStrShowRight), 0,
                                                CreateEnumPropClass<TEpochContentsViewColumnsPropClass>(), display,
                                                kHelpRight));
}

TEpochColumnPropClass::TEpochColumnPropClass() {
  const std::vector<TEnumFlagItem>& items = Fill(EpochItems(), kEpochColumns);
  Init(items.data(), static_cast<uint32_t>(items.size()), YString(), new TBrowsePropertyDialogElemCreator(this, 1),
       false);
}

TEpochContentsColumnPropClass::TEpochContentsColumnPropClass() {
  const std::vector<TEnumFlagItem>& items = Fill(ContentsItems(), kContentsColumns);
  Init(items.data(), static_cast<uint32_t>(items.size()), YString(), new TBrowsePropertyDialogElemCreator(this, 1),
       false);
}

namespace epochgrid {

// The property interface is enough here, so the caller needs no TEpochGridOptions pointer. The
// index counts table columns and not shown ones, so hidden columns are restored too.
void ResetColumnsToDefault(IPropertyObject* options, bool epochs_list) {
  if (options == nullptr) return;
  const int32_t count = epochs_list ? kEpochColumnCount : kContentsColumnCount;
  const int32_t from = epochs_list ? kPropDefaultLeftColumns : kPropDefaultRightColumns;
  const int32_t to = epochs_list ? kPropLeftColumns : kPropRightColumns;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t value = GetPropertyUShort(options, from, i);
    SetPropertyRaw(options, to, &value, true, static_cast<uint32_t>(i), nullptr);
  }
}

void ReleaseColumnItemTables() {
  for (ItemTable* t : {&EpochItems(), &ContentsItems()}) {
    std::lock_guard lock(t->mutex);
    t->items.clear();
    // clear alone keeps the capacity; this asks for the memory to be returned. A later Fill finds
    // the table empty and loads it again.
    t->items.shrink_to_fit();
  }
}

}  // namespace epochgrid
