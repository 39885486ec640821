// The cut sheet's XML writer: the design and staked points' coordinates
// by the job's coordinate kind, their differences with the staking
// tolerances' fail status, the time of the staking measurement and the
// design point's codes. A row stays when the run's filter passes either of
// its points.
#pragma once

#include <optional>

#include "platform/geo/geo_coord_point.h"
#include "reports/common/table_frame_xml.h"

class CLayoutReportXML : public CTableReportXML {
 public:
  CLayoutReportXML(IUnknown* environment, IPropertyObject* options);

 protected:
  YString GetItemStatus(IPropertyObject* record, int32_t id, uint32_t flags) override;
  bool IfExcludeObject(IPropertyObject* record) override;
  YString GetAdditionalItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) override;
  YString GetAdditionalItemText(IPropertyObject* record, int32_t id, uint32_t flags) override;

 private:
  // The design (3) or staked (4) point's position in its job's system and
  // linear unit.
  GeoCoordPoint StakePointCoord(IPropertyObject* record, int32_t which);
  // The difference column's value; none when it cannot be made.
  std::optional<double> StakeValue(IPropertyObject* record, uint16_t column);
  // A number as the point class's property `format_id` writes it.
  YString PointText(int32_t format_id, double value);
  YString TimeStamp(IPropertyObject* record);

  ComPtr<IPropertyObject> tolerances_;  // looked up once per run
};
