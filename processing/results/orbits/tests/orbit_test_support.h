// GPS occupations imported with navigation files, as the host imports
// them: the sample observation file of the navigation file's day, or a
// small synthetic one for the days of the broadcast-only samples.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gnssraw/rinex_store.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/tests/host_test_support.h"

namespace kvresults::testing {

// The text of a sample file of samples/gnss.
std::string GnssSample(const std::string& name);

// A RINEX 2.11 observation text of one GPS satellite, an epoch every
// `step_s` seconds from `hour` on for `hours` hours of a day (UTC-free: GPS
// time, no LEAP SECONDS line).
std::string SyntheticObservation(int year, int month, int day, int hour, int hours, int step_s);

struct NavigationOccupationTest : HostModelTest {
  NavigationOccupationTest();
  // The one occupation imported with the sample navigation files: over
  // 07590920.05o for 2005 files, else over a synthetic 2012 or 2009
  // observation file of the files' day.
  ComPtr<IPropertyObject> ImportWithNavigation(const std::vector<std::string>& navigation);
  ComPtr<IPropertyObject> ImportSource(const kv::gnssraw::RinexSource& source);
  // The store of the last import.
  std::shared_ptr<const kv::gnssraw::RinexStore> Store() const { return store_; }

  ComPtr<IPropertyObject> job;

 private:
  std::shared_ptr<const kv::gnssraw::RinexStore> store_;
};

}  // namespace kvresults::testing
