// A coordinate point: ellipsoidal (latitude, longitude, height) or
// Cartesian (X, Y, Z), each of the three directions present or not and
// carrying its own flags. Angles are held in radians, lengths in metres.
#pragma once

#include <array>
#include <cstdint>

class GeoCoordPoint {
 public:
  enum class Kind : uint8_t { kNone, kEllipsoidal, kCartesian };

  static constexpr int kDirections = 3;
  // Coordinate flag: the value is an angle (latitude or longitude).
  static constexpr uint32_t kCoordAngle = 0x800;
  // Point flag: the height was stated by the source together with its own
  // datum, rather than left to be derived.
  static constexpr uint32_t kPointHeightGiven = 0x20;

  GeoCoordPoint() = default;
  GeoCoordPoint(const GeoCoordPoint&) = default;
  GeoCoordPoint& operator=(const GeoCoordPoint&) = default;
  ~GeoCoordPoint() = default;

  // Choosing the kind leaves the directions as they are.
  void SetEllipsoidal() { kind_ = Kind::kEllipsoidal; }
  void SetCartesian() { kind_ = Kind::kCartesian; }
  Kind GetKind() const { return kind_; }
  bool IsEllipsoidal() const { return kind_ == Kind::kEllipsoidal; }
  bool IsCartesian() const { return kind_ == Kind::kCartesian; }

  // Directions outside 0..2 are ignored (set) or absent (get).
  void SetCoord(int direction, double value, uint32_t flags = 0);
  bool GetCoordPresent(int direction) const;
  double GetCoord(int direction) const;
  uint32_t GetCoordFlags(int direction) const;

  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }

 private:
  struct Coord {
    double value = 0.0;
    uint32_t flags = 0;
    bool present = false;
  };
  static bool ValidDirection(int direction) { return direction >= 0 && direction < kDirections; }

  Kind kind_ = Kind::kNone;
  uint32_t flags_ = 0;
  std::array<Coord, kDirections> coords_{};
};
