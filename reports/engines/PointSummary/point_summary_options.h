// The options of a point summary item: its title, its 41 column slots and
// "Selection" (11: 0 all points, 1 adjusted points, 2 control points).
#pragma once

#include "framework/module/object_map.h"
#include "platform/framework/commands/korvel_categories.h"
#include "reports/common/table_frame_options.h"
#include "reports/engines/PointSummary/point_summary_ids.h"

// Title and column slots come from the base template, so this class adds the selection alone.
class TPointSummaryOptions : public TTableReportOptions<TPointSummaryOptions, 41> {
 public:
  class TPointSummaryOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TPointSummaryOptions> {
   public:
    // Hides nothing behind defaults: a failed HRESULT means the properties or the sheet are
    // incomplete.
    HRESULT InitFactory();
  };
  using FactoryClass = TPointSummaryOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_PointSummaryOptions; }
  KV_BEGIN_CATEGORY_MAP(TPointSummaryOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  static constexpr int32_t kPropSelection = 11;

  TPointSummaryOptions();

  uint32_t GetSelection() const { return selection_; }
  // Passes the property id along with the field and the new value, so the change goes through the
  // base's common setter.
  HRESULT SetSelection(const uint32_t& selection) { return SetOption<unsigned long>(kPropSelection, selection_, selection); }

 private:
  // Starts at 0, so a new item lists all points.
  uint32_t selection_ = 0;
};
