#include <gtest/gtest.h>

#include "platform/proccore/tool_progress.h"

namespace kvproccore {
namespace {

constexpr GpsMs kDay = 9218LL * 86400000;  // 2005-04-02

TEST(ToolProgress, FollowsProcessingLinesEndedByCarriageReturnsAcrossReads) {
  ToolProgress progress(kDay, kDay + 3600000);
  progress.Feed("reading    : 2005/04/02 00:00:00\r\rprocessing : 2005/04/02 00:15:00 Q=1\rprocess");
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0.25);
  progress.Feed("ing : 2005/04/02 00:30:00 Q=1\r");
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0.5);
  // Never backwards, never past the end, garbage passed over.
  progress.Feed("processing : 2005/04/02 00:10:00 Q=1\rprocessing : 2005/13/02 00:10:00\r");
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0.5);
  progress.Feed("processing : 2005/04/02 03:00:00 Q=1\r" + std::string(100000, 'x') + "\r");
  EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
}

TEST(ToolProgress, RecognisesTheToolsWordsForAnUnknownValue) {
  EXPECT_TRUE(ToolReportsInvalidOption("invalid option value pos1-frequency (t.conf:24)\n"));
  EXPECT_FALSE(ToolReportsInvalidOption("processing : 2005/04/02 00:10:00 Q=1\r"));
}

}  // namespace
}  // namespace kvproccore
