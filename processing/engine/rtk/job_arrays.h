// The job's records keep vectors and covariances as plain arrays; the
// arithmetic is done on AdjMath's types.
#pragma once

#include <array>

#include "platform/geo/adj_math.h"

inline triad ToTriad(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }
inline std::array<double, 3> ToArray(const triad& t) { return {t[0], t[1], t[2]}; }
// Both in covar's order: xx, xy, yy, xz, yz, zz.
inline covar ToCovar(const std::array<double, 6>& a) { return covar(a[0], a[1], a[2], a[3], a[4], a[5]); }
inline std::array<double, 6> ToArray(const covar& c) { return {c[0], c[1], c[2], c[3], c[4], c[5]}; }
