#include <gtest/gtest.h>

#include "platform/host/objdata/option_names.h"

// A filter page's title tells the direction and whether the page stands
// alone; the four texts must differ so that a user can tell them apart.
TEST(OptionNames, NameDirectionAndStandingApart) {
  const YString names[] = {KVGetOptionNameFrom(false), KVGetOptionNameFrom(true), KVGetOptionNameTo(false),
                           KVGetOptionNameTo(true)};
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_FALSE(names[i].empty());
    for (size_t j = i + 1; j < std::size(names); ++j) EXPECT_NE(names[i], names[j]);
  }
  EXPECT_EQ(KVGetOptionNameTo(true), "Export options");
  EXPECT_EQ(KVGetOptionNameFrom(true), "Import options");
}
