// Which columns of the two epoch lists show and where: one 16-bit value per
// column of each list's table, its position (0 leftmost) or 0xFFFF when
// hidden. Every epoch view command carries one; its views show and edit it,
// and the host's properties dialog offers the two column sets.
#pragma once

#include <array>
#include <cstdint>

#include "framework/module/object_map.h"
#include "framework/propobj/factory_templates.h"
#include "platform/framework/com_object.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/map_object.h"
#include "platform/framework/propclass/enum_flag_property_class.h"

namespace epochgrid {
inline constexpr CLSID CLSID_EpochGridOptions = MakeGuid("e9c40a10-3b5d-4f21-8a6e-5d0c7b2e9a01");
inline constexpr int32_t kPropLeftColumns = 10;
inline constexpr int32_t kPropDefaultLeftColumns = 11;
inline constexpr int32_t kPropRightColumns = 12;
inline constexpr int32_t kPropDefaultRightColumns = 13;
inline constexpr uint32_t kEpochColumnCount = 12;
inline constexpr uint32_t kContentsColumnCount = 9;
}  // namespace epochgrid

class TEpochGridOptions : public TMapPropertyObject {
 public:
  class TEpochGridOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TEpochGridOptions> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = TEpochGridOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return epochgrid::CLSID_EpochGridOptions; }
  KV_BEGIN_CATEGORY_MAP(TEpochGridOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  TEpochGridOptions();

  IPropertyObjectFactory* GetMapFactory() override { return GetFactory<TEpochGridOptions>(); }

  unsigned short GetLeftColumn(int32_t index) const { return left_[static_cast<size_t>(index)]; }
  unsigned short GetDefaultLeftColumn(int32_t index) const { return default_left_[static_cast<size_t>(index)]; }
  unsigned short GetRightColumn(int32_t index) const { return right_[static_cast<size_t>(index)]; }
  unsigned short GetDefaultRightColumn(int32_t index) const { return default_right_[static_cast<size_t>(index)]; }
  // A position past the list's columns hides the column; the same value
  // changes nothing and sends no notice.
  HRESULT SetLeftColumn(const unsigned short* value, int32_t index);
  HRESULT SetRightColumn(const unsigned short* value, int32_t index);
  HRESULT AcceptAnyColumn(const unsigned short*) const { return S_OK; }

 private:
  template <size_t N>
  HRESULT SetColumn(std::array<uint16_t, N>& columns, int32_t id, uint16_t value, int32_t index);

  std::array<uint16_t, epochgrid::kEpochColumnCount> left_{};
  std::array<uint16_t, epochgrid::kEpochColumnCount> default_left_{};
  std::array<uint16_t, epochgrid::kContentsColumnCount> right_{};
  std::array<uint16_t, epochgrid::kContentsColumnCount> default_right_{};
};

// The column sets offered in the properties dialog: each list's columns as
// flag items (header text, column id), in table order.
class TEpochColumnPropClass : public TEnumFlagPropertyClass {
 public:
  TEpochColumnPropClass();
};
class TEpochContentsColumnPropClass : public TEnumFlagPropertyClass {
 public:
  TEpochContentsColumnPropClass();
};
class TEpochGridColumnsPropClass : public TEpochColumnPropClass {};
class TEpochContentsViewColumnsPropClass : public TEpochContentsColumnPropClass {};

namespace epochgrid {
// "Reset Columns" on the options object of a list: the default set
// (property 11 or 13) written element by element over the current one (10
// or 12) with notices.
void ResetColumnsToDefault(IPropertyObject* options, bool epochs_list);
// Frees the dialog's item tables (module unload).
void ReleaseColumnItemTables();
}  // namespace epochgrid
