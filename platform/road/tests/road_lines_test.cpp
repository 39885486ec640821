// Roads become polylines of the positions of the points their elements
// link, a new polyline at each element of kind 0.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/geo/coord_kinds.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/road/road_lines.h"

namespace {

constexpr double kDegree = M_PI / 180;

struct RoadLines : HostModelTest {
  ComPtr<IPropertyObject> job = New(CLSID_HostJob);
  ComPtr<IPropertyObject> road = New(CLSID_HostRoad);

  RoadLines() { road->set_Object(kPropOwner, job.Get(), 0, nullptr, -1); }

  // A point of the job at a WGS84 position; no latitude: a point without one.
  ComPtr<IPropertyObject> Point(double latitude = NAN) {
    ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
    point->set_Object(kPropOwner, job.Get(), 0, nullptr, -1);
    if (std::isnan(latitude)) return point;
    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
    datums->find_by_key(Text("WGS84"), &wgs84);
    const GeoCoordPoint position(wgs84.As<IGeoCoordSystem>().Get(), latitude * kDegree, 139 * kDegree, 10,
                                 geo::kGeodeticComplete);
    EXPECT_EQ(point.As<IGeoCoordPoint>()->WriteCoordPoint(position), S_OK);
    return point;
  }
  void Element(uint32_t kind, IPropertyObject* point) {
    ComPtr<IPropertyObject> element = New(CLSID_HostRoadElement);
    ASSERT_EQ(element->set_Value(kPropRoadElementKind, Of(kBinUnsigned, kind), 0, 0, nullptr), S_OK);
    if (point != nullptr)
      ASSERT_EQ(element->set_Object(kPropRoadElementPoint, point, 0, nullptr, -1), S_OK) << "the element's point link";
    ASSERT_EQ(element->set_Object(kPropOwner, road.Get(), 0, nullptr, -1), S_OK);
  }
  // The latitudes of each polyline, in degrees.
  std::vector<std::vector<double>> Latitudes() {
    std::vector<TRoadPolyline> polylines;
    EXPECT_EQ(ConvertRoadToLinePoints(road.Get(), nullptr, true, true, true, 5.0, polylines), S_OK);
    std::vector<std::vector<double>> latitudes;
    for (const TRoadPolyline& line : polylines) {
      latitudes.emplace_back();
      for (const GeoCoordPoint& p : line) {
        GeoCoordPoint geodetic;
        EXPECT_TRUE(p.Convert(geodetic, p.GetSystem(), geo::kFormGeodetic, nullptr, nullptr));
        latitudes.back().push_back(std::round(geodetic.GetCoord(0) / kDegree * 1e9) / 1e9);
      }
    }
    return latitudes;
  }
};

TEST_F(RoadLines, ElementsOfKindZeroStartNewPolylinesInTheirOrder) {
  Element(0, Point(35.1).Get());
  Element(1, Point(35.2).Get());
  Element(2, Point(35.3).Get());
  Element(0, Point(36.1).Get());
  Element(1, Point(36.2).Get());
  EXPECT_EQ(Latitudes(), (std::vector<std::vector<double>>{{35.1, 35.2, 35.3}, {36.1, 36.2}}));
}

TEST_F(RoadLines, ElementsWithoutAPositionAddNothing) {
  Element(1, Point(35.1).Get());  // a road may begin without a kind-0 element
  Element(1, nullptr);            // no point
  Element(1, Point().Get());      // a point without a position
  Element(0, Point().Get());      // starts a polyline that stays empty
  Element(0, Point(36.1).Get());
  EXPECT_EQ(Latitudes(), (std::vector<std::vector<double>>{{35.1}, {36.1}}));
}

TEST_F(RoadLines, ARoadWithoutElementsGivesNoPolylines) {
  std::vector<TRoadPolyline> polylines(3);
  EXPECT_EQ(ConvertRoadToLinePoints(road.Get(), nullptr, true, true, true, 0, polylines), S_OK);
  EXPECT_TRUE(polylines.empty()) << "the list is cleared first";
  EXPECT_EQ(ConvertRoadToLinePoints(nullptr, nullptr, true, true, true, 0, polylines), E_POINTER);
}

TEST_F(RoadLines, TheRoadCoordinateSystemIsTheProjects) {
  ComPtr<IPropertyObject> system;
  EXPECT_EQ(_GetRoadCoordSys(job.Get(), &system), S_FALSE);
  EXPECT_FALSE(system);
  ASSERT_EQ(job->set_Value(kPropProjectCoordSystem, Text("UTM 54N"), 0, 0, nullptr), S_OK);
  ASSERT_EQ(_GetRoadCoordSys(job.Get(), &system), S_OK);
  EXPECT_EQ(TextAt(system.Get(), 1), "UTM 54N");
  EXPECT_EQ(_GetRoadCoordSys(nullptr, &system), E_POINTER);
  EXPECT_EQ(_GetRoadCoordSys(job.Get(), nullptr), E_POINTER);
}

}  // namespace
