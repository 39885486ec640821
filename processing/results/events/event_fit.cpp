#include "processing/results/events/event_fit.h"

#include <algorithm>
#include <cmath>

#include "processing/results/events/matrix.h"

namespace {

bool IsFitPartner(const TProcRay& ray) { return ray.solved != 0 && ray.event_ray == 0 && ray.observation; }

// The spread of a ray's covariance diagonal (xx, yy, zz), 1 when it has none.
double Spread(const TProcRay& ray) {
  const auto& c = ray.covariance;  // xx, xy, yy, xz, yz, zz
  const double s = std::sqrt(c[0] * c[0] + c[2] * c[2] + c[5] * c[5]);
  return s == 0 ? 1.0 : s;
}

}  // namespace

double SecondsBetween(TGPSTimeNS from, TGPSTimeNS to) {
  const int64_t seconds = static_cast<int64_t>(to.Seconds()) - static_cast<int64_t>(from.Seconds());
  const int64_t nanoseconds = static_cast<int64_t>(to.Nanoseconds()) - static_cast<int64_t>(from.Nanoseconds());
  return static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9;
}

TEventNeighbours ChooseEventNeighbours(const TProcFan& fan, std::map<TGPSTimeNS, TProcRay>::const_iterator place) {
  TEventNeighbours chosen;
  const TGPSTimeNS event_time = place->first;
  double nearest_distance = 0;
  auto take = [&](std::map<TGPSTimeNS, TProcRay>::const_iterator it) {
    chosen.rays.push_back({it->first, &it->second});
    const double distance = std::fabs(SecondsBetween(it->first, event_time));
    if (chosen.nearest == nullptr || distance < nearest_distance) {
      chosen.nearest = &it->second;
      nearest_distance = distance;
    }
  };
  // Backward for one, forward for the rest, then backward again from where
  // the first walk stopped.
  auto backward = place;
  auto walk_back = [&](size_t until) {
    while (chosen.rays.size() < until && backward != fan.rays.begin()) {
      --backward;
      if (IsFitPartner(backward->second)) take(backward);
    }
  };
  walk_back(1);
  for (auto forward = std::next(place); forward != fan.rays.end() && chosen.rays.size() < kEventNeighbours;
       ++forward) {
    if (IsFitPartner(forward->second)) take(forward);
  }
  walk_back(kEventNeighbours);
  std::sort(chosen.rays.begin(), chosen.rays.end(),
            [](const TEventNeighbour& a, const TEventNeighbour& b) { return a.time < b.time; });
  return chosen;
}

int FitAxes(const std::vector<TEventNeighbour>& neighbours, int degree, std::array<TPolynomial, 3>& axes) {
  const int n = static_cast<int>(neighbours.size());
  if (n == 0 || degree < 0 || degree >= n) return 1;
  const TGPSTimeNS t0 = neighbours.front().time;
  // Rows (dt^d, ..., dt, 1), so the solution lists the highest power first.
  // The observations are taken from the first neighbour's vector, which the
  // constant gets back afterwards: the same polynomial, but kilometres of
  // baseline no longer cost the normal equations two digits of the motion.
  const std::array<double, 3>& origin = neighbours.front().ray->vector;
  TMatrix a(n, degree + 1), p(n, n), l(n, 3);
  for (int i = 0; i < n; ++i) {
    const TProcRay& ray = *neighbours[i].ray;
    const double dt = SecondsBetween(t0, neighbours[i].time);
    double power = 1;
    for (int c = degree; c >= 0; --c, power *= dt) a.At(i, c) = power;
    const double s = Spread(ray);
    p.At(i, i) = 1 / (s * s);
    for (int axis = 0; axis < 3; ++axis) l.At(i, axis) = ray.vector[axis] - origin[axis];
  }
  const TMatrix at_p = TMatrix::Product(a.Transposed(), p);
  bool inverted = false;
  const TMatrix normal_inverse = TMatrix::Product(at_p, a).Inverse(&inverted);
  // What a failed inversion leaves is no inverse: a fit from it would be a
  // position nobody measured.
  if (!inverted) return 2;
  const TMatrix solution = TMatrix::Product(normal_inverse, TMatrix::Product(at_p, l));
  for (int axis = 0; axis < 3; ++axis) {
    axes[axis] = TPolynomial();
    axes[axis].Add(solution.At(degree, axis) + origin[axis]);
    for (int c = degree - 1; c >= 0; --c) axes[axis].Add(solution.At(c, axis));
  }
  return 0;
}

bool FitEventVector(TProcRay& event, TGPSTimeNS event_time, const std::vector<TEventNeighbour>& neighbours,
                    std::array<double, 3>* velocity) {
  std::array<TPolynomial, 3> axes;
  if (FitAxes(neighbours, kEventFitDegree, axes) != 0) return false;
  const double dt = SecondsBetween(neighbours.front().time, event_time);
  std::array<double, 3> vector{}, rate{};
  for (int axis = 0; axis < 3; ++axis) {
    TPolynomial derivative;
    axes[axis].Derivative(derivative);
    vector[axis] = axes[axis].Value(dt);
    rate[axis] = derivative.Value(dt);
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(vector[axis]) || !std::isfinite(rate[axis])) return false;
  }
  event.vector = vector;
  event.solved = 1;
  if (velocity != nullptr) *velocity = rate;
  return true;
}
