// Satellite positions from one ephemeris: Kepler elements of a GPS
// broadcast record, the state vector of a GLONASS broadcast record
// integrated from its reference time, and a cubic through four precise
// positions. Earth-fixed metres; no clock, light-time or datum correction.
#pragma once

#include <cstdint>

#include "platform/geo/adj_math.h"

// A GPS broadcast record (124 bytes, angles in semicircles).
class TGpsEphemeris {
 public:
  explicit TGpsEphemeris(const uint8_t* record);
  uint8_t Code() const { return code_; }
  // Position at a time of the GPS week (seconds).
  triad PositionAt(double time_of_week) const;

 private:
  uint8_t code_;
  uint32_t toe_;
  float delta_n_, cic_, cis_, crc_, crs_, cuc_, cus_, omega_dot_, idot_;
  double m0_, e_, sqrt_a_, omega_, omega0_, i0_;
};

// Integration state of a GLONASS orbit in the inertial axes that coincide
// with the Earth-fixed ones at the reference time.
class TGlonassState {
 public:
  TGlonassState(const triad& position, const triad& velocity, const float lunisolar[3]);
  // Runge-Kutta steps of about 225 s over dt seconds (either sign).
  void Integrate(double dt);
  const triad& Position() const { return position_; }

 private:
  void Derivative(const triad& r, const triad& v, triad* dr, triad* dv) const;

  triad position_, velocity_;
  double step_ = 0;
  float lunisolar_[3];
};

// A GLONASS broadcast record (77 bytes) with the times derived from it.
class TGlonassEphemeris {
 public:
  // `gps_minus_utc` the occupation's GPS − UTC: the record time is UTC.
  TGlonassEphemeris(const uint8_t* record, int32_t gps_minus_utc);
  uint8_t Code() const { return code_; }
  uint32_t ValidityStart() const { return validity_start_; }
  uint32_t ValidityEnd() const { return validity_end_; }
  uint32_t Tb() const { return tb_; }
  // Position at a time of the GPS week (seconds, GPS scale).
  triad PositionAt(double time_of_week) const;

 private:
  uint8_t code_;
  double position_km_[3];
  float velocity_km_[3];
  float lunisolar_km_[3];
  uint32_t validity_start_, validity_end_, tb_;
  int32_t time_offset_;
};

// A cubic per axis through four positions, in the time since the first.
class TCubicFit {
 public:
  void Fit(const triad positions[4], const uint32_t times[4]);
  triad Value(double dt) const;

 private:
  double c_[3][4] = {};
};

// Seconds wrapped into the half week around zero, as both broadcast
// orbits take the time from their reference.
double WrapHalfWeek(double seconds);
