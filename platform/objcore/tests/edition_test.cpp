#include "platform/objcore/edition.h"

#include <gtest/gtest.h>

TEST(Edition, TheHostIsKorvelToolsUntilATestSaysOtherwise) {
  EXPECT_TRUE(IsKorvelTools());
  SetKorvelTools(false);
  EXPECT_FALSE(IsKorvelTools());
  SetKorvelTools(true);
  EXPECT_TRUE(IsKorvelTools());
}
