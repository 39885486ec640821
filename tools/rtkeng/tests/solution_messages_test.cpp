// From the tool's solution lines to messages, without running anything.
#include "tools/rtkeng/solution_messages.h"

#include <gtest/gtest.h>

namespace kv::rtkeng {
namespace {

constexpr kvproccore::GpsNs kSecond = 1'000'000'000;
// 2005-04-02, day 9218 after the GPS epoch.
constexpr kvproccore::GpsNs kDay = 9218LL * 86400 * kSecond;

kvproccore::SolutionLine Line(kvproccore::GpsNs time, int quality) {
  kvproccore::SolutionLine line;
  line.time = time;
  line.quality = quality;
  line.satellites = 7;
  line.xyz = {10, 20, 30};
  line.sd = {0.01, 0.02, 0.03, -0.004, 0.005, -0.006};  // sdx, sdy, sdz, sdxy, sdyz, sdzx
  return line;
}

TEST(SolutionMessages, LinesGoToTheNearestRoverEpochWithinATenthOfASecond) {
  const std::vector<kvproccore::GpsNs> rover = {kDay + 3329 * kSecond + 996'000'000, kDay + 3359 * kSecond + 996'000'000};
  kvproccore::SolutionFile solutions;
  solutions.solutions = {Line(kDay + 3330 * kSecond, 1), Line(kDay + 3345 * kSecond, 1),
                         Line(kDay + 3360 * kSecond + 95'000'000, 5)};
  const PlacedMessages placed = MessagesFromSolutions(solutions, rover, {1, 2, 3});
  EXPECT_EQ(placed.unplaced, 1u);  // 3345 lies at no rover epoch
  ASSERT_EQ(placed.messages.size(), 2u);
  const EpochMessage& fixed = placed.messages[0];
  EXPECT_DOUBLE_EQ(fixed.seconds_of_day, 3329.996);
  EXPECT_EQ(fixed.day, 2);
  EXPECT_EQ(fixed.month, 4);
  EXPECT_EQ(fixed.year, 2005);
  EXPECT_TRUE(fixed.fixed);
  EXPECT_FALSE(fixed.skip);
  EXPECT_EQ(fixed.vector, (std::array<double, 3>{9, 18, 27}));
  EXPECT_EQ(fixed.base_antenna, (std::array<double, 3>{1, 2, 3}));
  // xx, xy, xz, yy, yz, zz from the signed square roots the tool prints.
  const std::array<double, 6> covariance = {0.01 * 0.01, -0.004 * 0.004, -0.006 * 0.006,
                                            0.02 * 0.02, 0.005 * 0.005, 0.03 * 0.03};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(fixed.covariance[k], covariance[k]) << k;
  const EpochMessage& single = placed.messages[1];
  EXPECT_DOUBLE_EQ(single.seconds_of_day, 3359.996);
  EXPECT_TRUE(single.skip);
  EXPECT_FALSE(single.fixed);
  EXPECT_EQ(single.quality, 5);
}

TEST(SolutionMessages, MessageBytesReadBackAndShortOnesDoNot) {
  EpochMessage message;
  message.seconds_of_day = 86399.5;
  message.skip = true;
  message.quality = 2;
  message.satellites = 9;
  message.day = 31;
  message.month = 12;
  message.year = 2099;
  message.vector = {1.5, -2.5, 3.5};
  message.covariance = {1, 2, 3, 4, 5, 6};
  message.base_antenna = {-3976219.5, 3382372.5, 3652512.9};
  const auto bytes = EncodeEpochMessage(message);
  const auto back = DecodeEpochMessage(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->seconds_of_day, 86399.5);
  EXPECT_TRUE(back->skip);
  EXPECT_EQ(back->year, 2099);
  EXPECT_EQ(back->month, 12);
  EXPECT_EQ(back->covariance, message.covariance);
  EXPECT_EQ(back->base_antenna, message.base_antenna);
  EXPECT_FALSE(DecodeEpochMessage(std::span(bytes).first(kEpochMessageMinimumSize - 1)));
}

}  // namespace
}  // namespace kv::rtkeng
