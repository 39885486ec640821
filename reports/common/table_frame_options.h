// The options every table report item has: its title ("Name", 1), its
// column slots ("Columns", 10, N unsigned 16-bit ids) and the read-only
// "Main" flag (2). A module's options class derives from
// TTableReportOptions<itself, N>, adds its own options and registers its
// properties in the order 1, 10, its own (11, 12, ...), 2.
//
// A column slot holds any 16-bit value; 0 and 0xFFFF end the list a run
// reads (table_frame_session.h). Setters send a change notice only on a
// real change.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "framework/propobj/factory_templates.h"
#include "framework/propobj/value_proxies.h"
#include "framework/values/typed_value.h"
#include "platform/framework/com_object.h"
#include "platform/framework/map_object.h"
#include "framework/propobj/array_proxies.h"
#include "reports/common/report_options.h"

namespace table_frame {
inline constexpr int32_t kPropName = 1;
inline constexpr int32_t kPropColumns = 10;
}  // namespace table_frame

template <class Derived, size_t N>
class TTableReportOptions : public TComObjectRoot, public TMapPropertyObject, public TReportMainFlag {
 public:
  static constexpr size_t kColumnSlots = N;

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  // The options class's factory, also for the engine and the session that
  // derive from it (hence final).
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<Derived>(); }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& name) { return SetOption<YString>(table_frame::kPropName, name_, name); }
  HRESULT IsValidName(const YString&) const { return S_OK; }

  // Slot `index` (0..N-1; the proxy refuses any other index).
  unsigned short GetColumn(int32_t index) const { return columns_[static_cast<size_t>(index)]; }
  HRESULT SetColumn(const unsigned short* value, int32_t index) {
    const uint16_t stored = Derived::StoredColumn(*value);
    uint16_t& slot = columns_[static_cast<size_t>(index)];
    if (slot == stored) return S_OK;
    const TBinValue<unsigned short> old_value(slot);
    slot = stored;
    OnSetValue(table_frame::kPropColumns, old_value, TBinValue<unsigned short>(slot), 0);
    return S_OK;
  }
  HRESULT IsValidColumn(const unsigned short*) const { return S_OK; }
  std::span<const uint16_t, N> Columns() const { return columns_; }

  // What a slot stores for a new value; a module may store another id.
  static uint16_t StoredColumn(uint16_t value) { return value; }

 protected:
  // Stores a module option's new value and notices the change (the value
  // travels as T); the same value changes nothing.
  template <class T, class V>
  HRESULT SetOption(int32_t id, V& member, const V& value) {
    if (member == value) return S_OK;
    const TBinValue<T> old_value(member);
    member = value;
    OnSetValue(id, old_value, TBinValue<T>(member), 0);
    return S_OK;
  }

  // The item's defaults: the title and the first slots (the rest stay 0).
  void SetTableDefaults(YString name, std::span<const uint16_t> columns) {
    name_ = std::move(name);
    columns_.fill(0);
    std::copy_n(columns.begin(), std::min(columns.size(), N), columns_.begin());
  }
  // Proxies of "Name" and "Columns"; the factory registers "Main" after
  // the module's own options.
  static HRESULT InsertNameAndColumns(TMapPropertyObjectFactory* factory) {
    HRESULT hr = factory->InsertProperty(new TPropertyProxyImp<Derived, YString>(
        table_frame::kPropName, "Name", 0, &Derived::GetName, &Derived::SetName, &Derived::IsValidName));
    if (FAILED(hr)) return hr;
    return factory->InsertProperty(new TMDPropertyProxyImp<Derived, unsigned short, static_cast<uint32_t>(N)>(
        table_frame::kPropColumns, "Columns", 0, &Derived::GetColumn, &Derived::SetColumn, &Derived::IsValidColumn));
  }
  static HRESULT InsertMain(TMapPropertyObjectFactory* factory) {
    return factory->InsertProperty(NewReportMainPropertyProxy<Derived>());
  }

 private:
  YString name_;
  std::array<uint16_t, N> columns_{};
};
