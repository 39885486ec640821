#include "processing/results/orbits/broadcast_orbits.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.1415926535898;  // the value the semicircle fields go with
constexpr double kGpsMu = 3.986005e14;
constexpr double kGpsEarthRate = 7.2921151467e-5;
constexpr double kGlonassMu = 3.9860044e14;
constexpr double kGlonassEarthRate = 7.292115e-5;
constexpr double kGlonassC20 = -0.0010826257;
constexpr double kGlonassAe = 6378136.0;
const double kGlonassJ = 1.5 * kGlonassC20 * kGlonassAe * kGlonassAe;
constexpr double kHalfWeek = 302400.0, kWeek = 604800.0;

template <class T>
T At(const uint8_t* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

}  // namespace

double WrapHalfWeek(double seconds) {
  if (seconds >= kHalfWeek) return seconds - kWeek;
  if (seconds < -kHalfWeek) return seconds + kWeek;
  return seconds;
}

TGpsEphemeris::TGpsEphemeris(const uint8_t* r)
    : code_(r[0]),
      toe_(At<uint32_t>(r, 13)),
      delta_n_(At<float>(r, 33)),
      cic_(At<float>(r, 61)),
      cis_(At<float>(r, 65)),
      crc_(At<float>(r, 69)),
      crs_(At<float>(r, 73)),
      cuc_(At<float>(r, 77)),
      cus_(At<float>(r, 81)),
      omega_dot_(At<float>(r, 101)),
      idot_(At<float>(r, 113)),
      m0_(At<double>(r, 37)),
      e_(At<double>(r, 45)),
      sqrt_a_(At<double>(r, 53)),
      omega_(At<double>(r, 85)),
      omega0_(At<double>(r, 93)),
      i0_(At<double>(r, 105)) {}

triad TGpsEphemeris::PositionAt(double t) const {
  const double tk = WrapHalfWeek(t - static_cast<double>(toe_));
  const double n = std::sqrt(kGpsMu) / (sqrt_a_ * sqrt_a_ * sqrt_a_) + delta_n_ * kPi;
  const double m = m0_ * kPi + n * tk;
  // Two Newton steps: enough for the GPS orbits' small eccentricities.
  double e = m;
  for (int step = 0; step < 2; ++step) e = e + (m - e + e_ * std::sin(e)) / (1.0 - e_ * std::cos(e));
  const double nu = std::atan2(std::sqrt(1.0 - e_ * e_) * std::sin(e), std::cos(e) - e_);
  const double phi = nu + omega_ * kPi;
  const double cos2 = std::cos(2.0 * phi), sin2 = std::sin(2.0 * phi);
  const double u = phi + cuc_ * cos2 + cus_ * sin2;
  const double r = sqrt_a_ * sqrt_a_ * (1.0 - e_ * std::cos(e)) + crc_ * cos2 + crs_ * sin2;
  const double i = (idot_ * tk + i0_) * kPi + cic_ * cos2 + cis_ * sin2;
  const double node = (omega_dot_ * tk + omega0_) * kPi - (tk + toe_) * kGpsEarthRate;
  const double cu = std::cos(u), su = std::sin(u), cn = std::cos(node), sn = std::sin(node), ci = std::cos(i);
  return {r * (cu * cn - su * sn * ci), r * (cu * sn + su * cn * ci), r * su * std::sin(i)};
}

TGlonassState::TGlonassState(const triad& position, const triad& velocity, const float lunisolar[3])
    : position_(position), velocity_(velocity), lunisolar_{lunisolar[0], lunisolar[1], lunisolar[2]} {}

void TGlonassState::Derivative(const triad& r, const triad& v, triad* dr, triad* dv) const {
  const double rho2 = r.Dot(r);
  const double rho = std::sqrt(rho2);
  const double a = kGlonassMu / (rho2 * rho);
  const double z = 5.0 * r[2] * r[2] / rho2;
  const double b = kGlonassJ / rho2;
  *dr = v;
  *dv = {(a * (1.0 - z) * b - a) * r[0] + lunisolar_[0], (a * (1.0 - z) * b - a) * r[1] + lunisolar_[1],
         (a * (3.0 - z) * b - a) * r[2] + lunisolar_[2]};
}

void TGlonassState::Integrate(double dt) {
  const double steps = std::max(1.0, std::trunc(std::fabs(dt) / 225.0 + 0.5));
  const double h = dt / steps;
  step_ = h;
  for (int k = 0; k < static_cast<int>(steps); ++k) {
    triad r1, v1, r2, v2, r3, v3, r4, v4;
    Derivative(position_, velocity_, &r1, &v1);
    Derivative(position_ + r1 * (h / 2), velocity_ + v1 * (h / 2), &r2, &v2);
    Derivative(position_ + r2 * (h / 2), velocity_ + v2 * (h / 2), &r3, &v3);
    Derivative(position_ + r3 * h, velocity_ + v3 * h, &r4, &v4);
    position_ = position_ + ((r1 + r4) * 0.5 + r2 + r3) * (h / 3);
    velocity_ = velocity_ + ((v1 + v4) * 0.5 + v2 + v3) * (h / 3);
  }
}

TGlonassEphemeris::TGlonassEphemeris(const uint8_t* r, int32_t gps_minus_utc)
    : code_(r[0]),
      position_km_{At<double>(r, 17), At<double>(r, 25), At<double>(r, 33)},
      velocity_km_{At<float>(r, 41), At<float>(r, 45), At<float>(r, 49)},
      lunisolar_km_{At<float>(r, 53), At<float>(r, 57), At<float>(r, 61)},
      time_offset_(gps_minus_utc) {
  const uint32_t time = At<uint32_t>(r, 5) * 86400u + At<uint32_t>(r, 1) / 1000u;
  // The message's reference time is the middle of its half-hour interval.
  const uint32_t interval = time / 1800u * 1800u;
  validity_start_ = interval - 1800u;
  validity_end_ = interval + 3600u;
  tb_ = (interval + 900u) % 604800u;
}

triad TGlonassEphemeris::PositionAt(double t) const {
  const double dt = WrapHalfWeek(t - tb_ - time_offset_);
  const triad r(position_km_[0] * 1000, position_km_[1] * 1000, position_km_[2] * 1000);
  const triad v(velocity_km_[0] * 1000.0 - kGlonassEarthRate * r[1], velocity_km_[1] * 1000.0 + kGlonassEarthRate * r[0],
                velocity_km_[2] * 1000.0);
  const float lunisolar[3] = {lunisolar_km_[0] * 1000.0f, lunisolar_km_[1] * 1000.0f, lunisolar_km_[2] * 1000.0f};
  TGlonassState state(r, v, lunisolar);
  state.Integrate(dt);
  const triad& p = state.Position();
  const double theta = dt * kGlonassEarthRate;
  const double c = std::cos(theta), s = std::sin(theta);
  return {p[0] * c + p[1] * s, p[1] * c - p[0] * s, p[2]};
}

void TCubicFit::Fit(const triad positions[4], const uint32_t times[4]) {
  matr3_3 m;
  for (int k = 1; k <= 3; ++k) {
    const double dt = static_cast<double>(times[k]) - static_cast<double>(times[0]);
    m(k - 1, 0) = dt;
    m(k - 1, 1) = dt * dt;
    m(k - 1, 2) = dt * dt * dt;
  }
  const matr3_3 inverse(m, -1);
  for (int axis = 0; axis < 3; ++axis) {
    const triad rise(positions[1][axis] - positions[0][axis], positions[2][axis] - positions[0][axis],
                     positions[3][axis] - positions[0][axis]);
    const triad c = inverse * rise;
    c_[axis][0] = positions[0][axis];
    for (int j = 0; j < 3; ++j) c_[axis][j + 1] = c[j];
  }
}

triad TCubicFit::Value(double dt) const {
  triad v;
  for (int axis = 0; axis < 3; ++axis) v[axis] = c_[axis][0] + dt * (c_[axis][1] + dt * (c_[axis][2] + dt * c_[axis][3]));
  return v;
}
