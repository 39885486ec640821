// The job the picture tests report on: four positioned points (a vector
// 0759-3040, a total-station shot STN1 to T1), one point without a
// position, and three GPS occupations.
#pragma once

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace report_pictures {

struct Position {
  uint32_t handle;
  double latitude, longitude;  // degrees
};
inline constexpr Position kPositions[] = {
    {2, 35.1608750388, 139.61383725278},
    {3, 35.1625, 139.6165},
    {4, 35.1590, 139.6150},
    {5, 35.1600, 139.6172},
};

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
</objects>)";
}

// Where each point's mark lies in a width x height picture, from the
// projection the views document: east = longitude x cos(mean latitude),
// north = latitude, fitted with a 20-pixel margin, centred, north up.
inline std::vector<std::pair<double, double>> ExpectedMarks(int width, int height) {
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

}  // namespace report_pictures
