// The rows of a job's repeated-observation table, read from its total-
// station occupations and GPS observations: which observations count,
// their values in metres and radians, and the key that orders them.
#pragma once

#include <vector>

#include "platform/framework/property_object.h"
#include "platform/framework/wrappers.h"
#include "reports/engines/RepeatObsReport/repeat_obs_rows.h"

namespace repeat_obs {

// Report types (the item's option).
inline constexpr uint8_t kAllObservations = 0;
inline constexpr uint8_t kGpsOnly = 1;
inline constexpr uint8_t kTotalStationOnly = 2;

// Decides whether an object is left out of the report (the report's object
// filter); null leaves nothing out.
using RejectTest = bool (*)(const void* context, IPropertyObject* object);

class RowSource {
 public:
  RowSource(RejectTest reject, const void* context) : reject_(reject), context_(context) {}

  // Reads the job's rows for the report type: total-station rows first,
  // then GPS rows (in GPS-only mode when there is no total-station row).
  void Read(IPropertyObject* job, uint8_t report_type);

  std::vector<Row>& Rows() { return rows_; }
  const std::vector<std::string>& Names() const { return names_; }
  bool GpsOnly() const { return total_station_rows_ == 0; }
  // The station names of the set-ups left out because no point of that
  // name can be found: their shots measure from nowhere, so no row of
  // theirs can be paired with another (two such set-ups would look alike).
  const std::vector<std::string>& StationsNotFound() const { return stations_not_found_; }
  IPropertyObject* Observation(const Row& row) const { return observations_[row.observation].Get(); }

 private:
  void ReadOccupation(IPropertyObject* occupation);
  void ReadGpsObservation(IPropertyObject* observation);
  int PointIndex(IPropertyObject* point);
  int Remember(IPropertyObject* observation);
  bool Rejected(IPropertyObject* object) const { return reject_ != nullptr && reject_(context_, object); }

  RejectTest reject_;
  const void* context_;
  std::vector<Row> rows_;
  std::vector<std::string> names_;
  std::vector<ComPtr<IPropertyObject>> points_;
  std::vector<ComPtr<IPropertyObject>> observations_;
  std::vector<std::string> stations_not_found_;
  size_t total_station_rows_ = 0;
};

}  // namespace repeat_obs
