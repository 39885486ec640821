// A position names its unit and system by name in the application's
// libraries. A unit added, removed or renamed while a job is open changes
// what the next export writes, however many exports came before.
#include <regex>

#include "exchangexml/export/tests/export_test_support.h"
#include "platform/geo/geo_coord_point.h"

namespace {

const char kOnePointJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/units.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">P1</p><ref id="50" h="1"/></obj>
</objects>
)";

constexpr int32_t kPropMetresPerUnit = 2;

struct LibraryChangesTest : ExporterTest {
  LibraryChangesTest() { Load(kOnePointJob); }

  // A unit of the library, made as the application makes one: it joins
  // its class's collection.
  ComPtr<IPropertyObject> NewUnit(const char* name, double metres) {
    ComPtr<IPropertyObject> unit = New(CLSID_HostMetricUnit);
    if (!unit) return unit;
    EXPECT_EQ(unit->set_Value(kPropKey, TextValue(name), 0, 0, nullptr), S_OK);
    EXPECT_EQ(unit->set_Value(kPropMetresPerUnit, Value(kBinFloat, metres), 0, 0, nullptr), S_OK);
    return unit;
  }

  // Earth-centred X, Y, Z given in the unit.
  void Place(IMetricUnit* unit, double x, double y, double z) {
    ComPtr<IPropertyObjectSet> datums;
    ASSERT_EQ(KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums), S_OK);
    ComPtr<IPropertyObject> wgs84;
    ASSERT_EQ(datums->find_by_key(TextValue("WGS84"), &wgs84), S_OK);
    CurrentContextState quiet(nullptr, false);
    ComPtr<IGeoCoordPoint> holder;
    Obj(2)->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->WriteCoordPoint(GeoCoordPoint(wgs84.As<IGeoCoordSystem>().Get(), x, y, z,
                                                    geo::kCartesianComplete, unit)),
              S_OK);
  }

  // The point's X, Y and Z as the export writes them, in metres.
  std::string ExportedCoordinates() {
    const std::string path = folder.File("units.xml");
    ExchangeXMLExporter exporter;
    if (exporter.ExportToFile(path, Obj(1), env.Get(), nullptr, nullptr, false) != 0) return "(export failed)";
    const std::string text = FileAsUtf8(path);
    std::smatch point;
    if (!std::regex_search(text, point, std::regex("<Point [^>]*>"))) return "(no point)";
    std::string found;
    for (const char* name : {"X", "Y", "Z"}) {
      std::smatch value;
      const std::string element = point.str();
      if (std::regex_search(element, value, std::regex(std::string(" ") + name + "='([^']*)'")))
        found += std::string(found.empty() ? "" : " ") + name + "=" + value[1].str();
    }
    return found;
  }
};

TEST_F(LibraryChangesTest, AUnitAddedRemovedOrRenamedChangesTheNextExport) {
  ComPtr<IPropertyObject> half = NewUnit("Half metre", 0.5);
  ASSERT_TRUE(half);
  Place(half.As<IMetricUnit>().Get(), 1000, 2000, 3000);
  EXPECT_EQ(ExportedCoordinates(), "X=500 Y=1000 Z=1500");
  EXPECT_EQ(ExportedCoordinates(), "X=500 Y=1000 Z=1500") << "a second export of the same job";

  // Renamed: the position's unit is no longer in the library, and its
  // numbers are taken as metres.
  ASSERT_EQ(half->set_Value(kPropKey, TextValue("Half a metre"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(ExportedCoordinates(), "X=1000 Y=2000 Z=3000");

  // A new unit of the name the position holds.
  ComPtr<IPropertyObject> quadruple = NewUnit("Half metre", 4);
  ASSERT_TRUE(quadruple);
  EXPECT_EQ(ExportedCoordinates(), "X=4000 Y=8000 Z=12000");

  // Renamed back while the newer one still holds the name: the library's
  // first unit of that name, the older one, answers.
  ASSERT_EQ(half->set_Value(kPropKey, TextValue("Half metre"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(ExportedCoordinates(), "X=500 Y=1000 Z=1500");

  // Removed from the library: the newer one answers, then none.
  ComPtr<IPropertyObjectSet> units;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_HostMetricUnit, nullptr, &units), S_OK);
  ASSERT_EQ(units->erase(half.Get(), 0, nullptr), S_OK);
  EXPECT_EQ(ExportedCoordinates(), "X=4000 Y=8000 Z=12000");
  ASSERT_EQ(units->erase(quadruple.Get(), 0, nullptr), S_OK);
  EXPECT_EQ(ExportedCoordinates(), "X=1000 Y=2000 Z=3000");
}

}  // namespace
