#include "framework/paths/file_filters.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFilters, EntryShowsPatternsWithoutAllFiles) {
  EXPECT_EQ(MakeFilterEntry("Text", "*.txt;*.*"), "Text(*.txt)|*.txt;*.*");
  EXPECT_EQ(MakeFilterEntry("All", ""), "All|*.*");
  EXPECT_EQ(MakeFilterEntry("All", "*.*"), "All|*.*");
  EXPECT_EQ(MakeFilterEntry("Any", "*.*;*.kvp"), "Any(*.kvp)|*.*;*.kvp");
  EXPECT_EQ(MakeFilterEntry("Jobs", "*.kvp"), "Jobs(*.kvp)|*.kvp");
}

TEST(FileFilters, MergeAddsOnlyItemsNotYetHeld) {
  YString list;
  MergeExtensionList(list, "*.txt;;*.csv");
  EXPECT_EQ(list, "*.txt;*.csv");
  MergeExtensionList(list, "*.csv,*.kvp;*.txt");
  EXPECT_EQ(list, "*.txt;*.csv;*.kvp");
  // Held as a part of another item counts as held.
  MergeExtensionList(list, "*.kv");
  EXPECT_EQ(list, "*.txt;*.csv;*.kvp");
}

TEST(FileFilters, PairsAreFoundAndReadByOneBasedIndex) {
  const YString filter = "Text files(*.txt)|*.txt|Jobs|*.kvp|All|*.*||";
  EXPECT_EQ(FindFilterIndex(filter, "text", true), 1);
  EXPECT_EQ(FindFilterIndex(filter, "JOBS|*.KV", false), 2);
  EXPECT_EQ(FindFilterIndex(filter, "Jobs|*.txt", false), -1);
  EXPECT_EQ(FindFilterIndex(filter, "All files", true), -1);
  EXPECT_EQ(FindFilterIndex("Odd|*.x|Lone", "Lone", true), -1);  // no pattern ends the search
  EXPECT_EQ(GetFilterEntry(filter, 2), "Jobs|*.kvp");
  EXPECT_EQ(GetFilterEntry(filter, 4), "*.*|");
  EXPECT_EQ(GetFilterDescription(filter, 0, false), "Text files(*.txt)");
  EXPECT_EQ(GetFilterDescription(filter, 1, true), "Text files(*.txt)|*.txt");
  EXPECT_EQ(GetFilterDescription(filter, 3, false), "All");
  EXPECT_EQ(GetFilterDescription(filter, 4, true), "");
  EXPECT_EQ(GetFilterDescription("Lone", 1, true), "Lone");
}

}  // namespace
