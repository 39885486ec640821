// The message rtk.eng sends for each epoch it solved: 240 bytes,
// little-endian, every byte not named here zero. The RTK session reads the
// fields it knows from the first 184 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kv::rtkeng {

constexpr size_t kEpochMessageSize = 240;
// A message that ends before the base position is not a whole one.
constexpr size_t kEpochMessageMinimumSize = 184;

namespace message_offset {
constexpr size_t kSecondsOfDay = 0;  // f64, GPS seconds after midnight of the date below
constexpr size_t kSkip = 8;          // u8: no usable solution
constexpr size_t kQuality = 9;       // u8: the tool's Q (1 fixed, 2 float, 4 DGPS, 5 single)
constexpr size_t kSatellites = 10;   // u8
constexpr size_t kDay = 41;          // u8, 1..31
constexpr size_t kMonth = 42;        // u8, 1..12
constexpr size_t kYear = 44;         // i16
constexpr size_t kFixed = 48;        // u8: ambiguities fixed
constexpr size_t kVector = 56;       // 3 x f64, base antenna to rover antenna, X Y Z metres
constexpr size_t kCovariance = 80;   // 6 x f64: xx, xy, xz, yy, yz, zz
constexpr size_t kBaseAntenna = 160; // 3 x f64, X Y Z metres
}  // namespace message_offset

struct EpochMessage {
  double seconds_of_day = 0;
  bool skip = false;
  uint8_t quality = 0;
  uint8_t satellites = 0;
  uint8_t day = 0, month = 0;
  int16_t year = 0;
  bool fixed = false;
  std::array<double, 3> vector{};
  std::array<double, 6> covariance{};  // xx, xy, xz, yy, yz, zz
  std::array<double, 3> base_antenna{};
};

std::array<uint8_t, kEpochMessageSize> EncodeEpochMessage(const EpochMessage& message);
// Null for a message shorter than kEpochMessageMinimumSize.
std::optional<EpochMessage> DecodeEpochMessage(std::span<const uint8_t> bytes);

}  // namespace kv::rtkeng
