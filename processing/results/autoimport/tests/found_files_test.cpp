// How the service's answer texts become the fields of a found file.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/com/error_info.h"
#include "processing/results/autoimport/found_files.h"

namespace {

TEST(AnswerTexts, IntegersAreReadInSixtyFourBitsAndNeverOverflow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"30", 30},
      {" \t\n+42abc", 42},
      {"-7", -7},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-99999999999999999999999999", kMin},
      {"1e5", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAnswerInteger(c.text), c.value) << c.text;
}

TEST(AnswerTexts, SizeAndIntervalSaturateAndThePortKeepsItsLowBits) {
  EXPECT_EQ(SaturatedInt32(ReadAnswerInteger("4294967296")), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(SaturatedInt32(ReadAnswerInteger("-4294967296")), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturatedInt32(ReadAnswerInteger("-30")), -30);
  EXPECT_EQ(static_cast<uint16_t>(static_cast<uint64_t>(ReadAnswerInteger("70000")) & 0xFFFF), 4464);
}

TEST(AnswerTexts, NumbersAreReadWithAPointWhateverTheLocale) {
  EXPECT_DOUBLE_EQ(ReadAnswerNumber(" 35.710000"), 35.71);
  EXPECT_DOUBLE_EQ(ReadAnswerNumber("-139.46xyz"), -139.46);
  EXPECT_DOUBLE_EQ(ReadAnswerNumber("1e2"), 100.0);
  EXPECT_EQ(ReadAnswerNumber("north"), 0.0);
  EXPECT_EQ(ReadAnswerNumber(""), 0.0);
}

TEST(AnswerTexts, TimesTakeTheFieldsThatAreThere) {
  const struct {
    const char* text;
    TCalendarTime time;
  } cases[] = {
      {"2005-4-2T23:59:30", {2005, 4, 0, 2, 23, 59, 30, 0}},
      {"2005-04-02T00:00:00.5Z", {2005, 4, 0, 2, 0, 0, 0, 0}},
      {"2005-04-02", {2005, 4, 0, 2, 0, 0, 0, 0}},
      {"2005-04-02 12:00:00", {2005, 4, 0, 2, 0, 0, 0, 0}},
      {"70000-99999999999-3T-1:0:0", {65535, 65535, 0, 3, 0, 0, 0, 0}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAnswerTime(c.text), c.time) << c.text;
}

TEST(FoundFiles, NoResultElementIsAnInvalidArgument) {
  std::vector<TFoundFile> files;
  EXPECT_EQ(ReadFiles(nullptr, files), E_INVALIDARG);
}

}  // namespace
