#include "tools/rtkeng/solution_messages.h"

#include "platform/gnssraw/gnss_time.h"
#include "platform/proccore/unit_results.h"

namespace kv::rtkeng {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr int kQualityFixed = 1;
constexpr int kQualitySingle = 5;

// The tool prints the cross terms as the signed square root of the
// covariance's magnitude.
double SignedSquare(double value) { return value < 0 ? -value * value : value * value; }

}  // namespace

PlacedMessages MessagesFromSolutions(const kvproccore::SolutionFile& solutions,
                                     const std::vector<kvproccore::GpsNs>& rover_epochs,
                                     const std::array<double, 3>& base_antenna) {
  PlacedMessages placed;
  for (const kvproccore::SolutionLine& line : solutions.solutions) {
    const auto epoch = kvproccore::NearestEpoch(rover_epochs, line.time);
    if (!epoch) {
      ++placed.unplaced;
      continue;
    }
    const kv::gnssraw::GpsTime time{*epoch / kNanosecondsPerSecond, uint32_t(*epoch % kNanosecondsPerSecond)};
    const kv::gnssraw::CalendarTime date = kv::gnssraw::CalendarFromGpsTime(time);
    EpochMessage message;
    message.seconds_of_day = double(time.seconds % 86400) + double(time.nanoseconds) / double(kNanosecondsPerSecond);
    message.skip = line.quality == kQualitySingle;
    message.quality = uint8_t(line.quality);
    message.satellites = uint8_t(std::min(line.satellites, 255));
    message.day = uint8_t(date.day);
    message.month = uint8_t(date.month);
    message.year = int16_t(date.year);
    message.fixed = line.quality == kQualityFixed;
    for (int i = 0; i < 3; ++i) message.vector[i] = line.xyz[i] - base_antenna[i];
    const auto& sd = line.sd;  // sdx, sdy, sdz, sdxy, sdyz, sdzx
    message.covariance = {SignedSquare(sd[0]), SignedSquare(sd[3]), SignedSquare(sd[5]),
                          SignedSquare(sd[1]), SignedSquare(sd[4]), SignedSquare(sd[2])};
    message.base_antenna = base_antenna;
    placed.messages.push_back(message);
  }
  return placed;
}

}  // namespace kv::rtkeng
