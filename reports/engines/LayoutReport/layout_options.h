// The options of a cut sheet item: its title and its 16 column slots.
#pragma once

#include "framework/module/object_map.h"
#include "platform/framework/commands/korvel_categories.h"
#include "reports/common/table_frame_options.h"
#include "reports/engines/LayoutReport/layout_ids.h"

// The 16 slots match the 16 entries of kSelectableColumns, so every selectable column can be shown
// at once. A longer catalogue would need more slots here, as the chooser takes its size from that
// array and not from this number.
class TLayoutReportOptions : public TTableReportOptions<TLayoutReportOptions, 16> {
 public:
  class TLayoutReportOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TLayoutReportOptions> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = TLayoutReportOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_LayoutReportOptions; }
  KV_BEGIN_CATEGORY_MAP(TLayoutReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  TLayoutReportOptions();
};
