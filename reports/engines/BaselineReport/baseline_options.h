// The options of a baseline report item: its title, its 37 column slots,
// "Selection" (11, a bit set of processing and adjustment states) and
// "Method" (12, a bit set of observation methods).
#pragma once

#include "framework/module/object_map.h"
#include "platform/framework/commands/korvel_categories.h"
#include "reports/common/table_frame_options.h"
#include "reports/engines/BaselineReport/baseline_ids.h"
#include "reports/engines/BaselineReport/baseline_rules.h"

class TBaselineReportOptions : public TTableReportOptions<TBaselineReportOptions, 37> {
 public:
  class TBaselineReportOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TBaselineReportOptions> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = TBaselineReportOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_BaselineReportOptions; }
  KV_BEGIN_CATEGORY_MAP(TBaselineReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  static constexpr int32_t kPropSelection = 11;
  static constexpr int32_t kPropMethod = 12;

  TBaselineReportOptions();

  uint32_t GetSelection() const { return selection_; }
  HRESULT SetSelection(const uint32_t& selection) { return SetOption<unsigned long>(kPropSelection, selection_, selection); }
  uint32_t GetMethod() const { return method_; }
  HRESULT SetMethod(const uint32_t& method) { return SetOption<unsigned long>(kPropMethod, method_, method); }

  // The solution column's old id is stored as the solution column.
  static uint16_t StoredColumn(uint16_t value) { return baseline_report::StoredColumn(value); }

 private:
  uint32_t selection_ = baseline_report::kDefaultSelection;
  uint32_t method_ = baseline_report::kDefaultMethod;
};
