/*
 * Puts named parts into the process's class collections and looks them up again through the
 * helpers, by exact key within one class, first from one thread and then from eight at once.
 * Results are compared by object identity.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/tests/test_part_classes.h"
#include "platform/framework/object_sets.h"
#include "platform/geo/geo_classes.h"
#include "platform/geo/standard_systems.h"

namespace {

void AddToClass(REFCLSID clsid, const TComPropertyObject& object) {
  ComPtr<IPropertyObjectSet> set;
  // A failed ASSERT leaves only this helper; the calling test carries on and fails at its lookups.
  ASSERT_EQ(KVCoGetClassCollection(clsid, &set), S_OK);
  ASSERT_TRUE(SUCCEEDED(set->insert(object.get(), 0, nullptr, -1)));
}

TEST(SystemsByName, DatumGridAndUnitAreFoundByTheirKeyInTheirOwnClass) {
  TComPropertyObject wgs84 = NewPart(kDatumNameWGS84), utm = NewPart("UTM 32N"), metres = NewPart(kUnitNameMeters);
  AddToClass(CLSID_DatumSystem, wgs84);
  AddToClass(CLSID_GridCoordSystem, utm);
  AddToClass(CLSID_MetricUnit, metres);

  EXPECT_EQ(FindDatumSystemByName("WGS84").get(), wgs84.get());
  EXPECT_EQ(FindGridSystemByName("UTM 32N").get(), utm.get());
  EXPECT_EQ(FindMetricUnitByName("Meters").get(), metres.get());
  // Holds only while no other unit is in the class, so a test that adds units can disturb it.
  EXPECT_EQ(GetMetricUnitCollection().count(), 1u);

  EXPECT_FALSE(FindGridSystemByName("WGS84")) << "a datum is no grid system";
  EXPECT_FALSE(FindDatumSystemByName("wgs84")) << "keys compare exactly";
  EXPECT_FALSE(FindMetricUnitByName("Furlongs"));
  EXPECT_FALSE(FindMetricUnitByName(""));
}

TEST(SystemsByName, UnitsFoundFromManyThreadsAtFirstUse) {
  TComPropertyObject feet = NewPart("Feet");
  AddToClass(CLSID_MetricUnit, feet);
  // Sized before the threads start, so each writes its own slot without a lock and nothing
  // reallocates.
  std::vector<IPropertyObject*> found(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < found.size(); ++i) {
    threads.emplace_back([&found, i] { found[i] = FindMetricUnitByName("Feet").get(); });
  }
  // All writes must be finished before the slots are compared.
  for (auto& t : threads) t.join();
  for (IPropertyObject* f : found) EXPECT_EQ(f, feet.get());
}

}  // namespace
