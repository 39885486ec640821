// The job the view tests and the picture item tests draw: four positioned
// points (a vector 0759-3040, a total-station shot STN1 to T1), a point
// without a position and three GPS occupations; and where the views'
// documented projection puts the points' marks, computed here on its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/framework/stored_value.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_fixture.h"

namespace kv::views::testing {

// GPS seconds as the fixture writes a time: seconds, then nanoseconds, as
// little-endian hex bytes.
inline std::string TimeHex(uint32_t seconds) {
  char text[17];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x00000000", seconds & 0xFF, (seconds >> 8) & 0xFF,
                (seconds >> 16) & 0xFF, seconds >> 24);
  return text;
}

// A job of four points: a vector 0759-3040, a total-station shot from STN1
// to T1, and three GPS occupations (two on 0759, one on 3040).
inline std::string JobFixture() {
  return R"(<objects>
  <obj class="Job" h="1"/>
  <obj class="Point" h="2"><p id="1">0759</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">3040</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">STN1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">T1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="6"><p id="1">NOWHERE</p><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="10"><ref id="3" h="2"/><ref id="4" h="3"/><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="20"><ref id="2" h="4"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="21"><ref id="2" h="5"/><ref id="23" h="20"/><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="30"><ref id="2" h="2"/><p id="6">)" +
         TimeHex(1000000) + R"(</p><p id="7">)" + TimeHex(1003600) + R"(</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="31"><ref id="2" h="3"/><p id="6">)" +
         TimeHex(1001800) + R"(</p><p id="7">)" + TimeHex(1007200) + R"(</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="32"><ref id="2" h="2"/><p id="6">)" +
         TimeHex(1005400) + R"(</p><p id="7">)" + TimeHex(1007200) + R"(</p><ref id="50" h="1"/></obj>
</objects>)";
}

struct Position {
  uint32_t handle;
  double latitude, longitude;  // degrees
};
// Spread over a few hundred metres near 35° N, so the cosine matters.
inline constexpr Position kPositions[] = {
    {2, 35.1608750388, 139.61383725278},
    {3, 35.1625, 139.6165},
    {4, 35.1590, 139.6150},
    {5, 35.1600, 139.6172},
};

// Gives the fixture's points their positions, in the application's WGS84
// datum object (a position names its system in the libraries).
inline void PositionJobPoints(const THostFixture& fixture, IUnknown* environment) {
  ComPtr<IPropertyObjectSet> datums;
  ComPtr<IPropertyObject> datum;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_HostDatum, environment, &datums), S_OK);
  ASSERT_EQ(datums->find_by_key(TStoredBinValue::Text("WGS84"), &datum), S_OK);
  ComPtr<IGeoCoordSystem> wgs84 = datum.As<IGeoCoordSystem>();
  for (const Position& p : kPositions) {
    GeoCoordPoint position(wgs84.Get(), p.latitude * std::numbers::pi / 180, p.longitude * std::numbers::pi / 180,
                           40.0, geo::kGeodeticComplete);
    ComPtr<IGeoCoordPoint> target;
    fixture.Object(p.handle)->QueryInterface(IID_OF(IGeoCoordPoint), target.AsVoidOut());
    ASSERT_EQ(target->WriteCoordPoint(position), S_OK);
  }
}

// Where a point's mark lies in a width × height picture, computed here from
// the documented projection: east = longitude × cos(mean latitude), north =
// latitude, fitted with a 20-pixel margin, centred, north up.
inline std::vector<std::pair<double, double>> ExpectedMarks(int32_t width, int32_t height) {
  double mean = 0;
  for (const Position& p : kPositions) mean += p.latitude;
  mean /= std::size(kPositions);
  const double k = std::cos(mean * std::numbers::pi / 180);
  double min_e = 1e9, max_e = -1e9, min_n = 1e9, max_n = -1e9;
  for (const Position& p : kPositions) {
    min_e = std::min(min_e, p.longitude * k);
    max_e = std::max(max_e, p.longitude * k);
    min_n = std::min(min_n, p.latitude);
    max_n = std::max(max_n, p.latitude);
  }
  const double scale = std::min((width - 40) / (max_e - min_e), (height - 40) / (max_n - min_n));
  const double x0 = 20 + ((width - 40) - (max_e - min_e) * scale) / 2;
  const double y0 = 20 + ((height - 40) - (max_n - min_n) * scale) / 2;
  std::vector<std::pair<double, double>> marks;
  for (const Position& p : kPositions)
    marks.emplace_back(x0 + (p.longitude * k - min_e) * scale, y0 + (max_n - p.latitude) * scale);
  return marks;
}

}  // namespace kv::views::testing
