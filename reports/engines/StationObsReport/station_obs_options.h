// The options of a station observation item: its title and its 23 column
// slots.
#pragma once

#include "framework/module/object_map.h"
#include "platform/framework/commands/korvel_categories.h"
#include "reports/common/table_frame_options.h"
#include "reports/engines/StationObsReport/station_obs_ids.h"

// The 23 slots equal the number of selectable columns, so a user can pick each column once without
// running out of slots.
class TStationObsReportOptions : public TTableReportOptions<TStationObsReportOptions, 23> {
 public:
  class TStationObsReportOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TStationObsReportOptions> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = TStationObsReportOptionsFactory;
  // The class is not listed in the object map, so its id has to come from GetObjectCLSID below.
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_StationObsReportOptions; }
  KV_BEGIN_CATEGORY_MAP(TStationObsReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  TStationObsReportOptions();
};
