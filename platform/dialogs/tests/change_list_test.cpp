/*
 * Drives a change list directly, without a dialog: tab-separated text makes its columns and rows,
 * and scripted input names the ids of the rows to tick. PutInput only holds the input, and
 * TransferElemData(true) then applies it to the rows.
 */
#include <gtest/gtest.h>

#include "platform/dialogs/change_list_element.h"

namespace {

TEST(ChangeListTest, ColumnsRowsAndTicksThroughTheControl) {
  CChangeListDialogElem list("Changes List", 332, "Option\tUse\tin current Job\tUse\tin imported Job", nullptr);
  EXPECT_EQ(list.GetColumns(),
            (std::vector<YString>{"Option", "Use", "in current Job", "Use", "in imported Job"}));
  list.AddRow("Units\tMeters\tFeet", 39, true);
  list.AddRow("Geoid\t\tG12", 33, false);
  EXPECT_EQ(list.AddRow("Grid\tA\tB", 30, false), 2);
  EXPECT_EQ(list.GetRowId(1), 33);
  EXPECT_EQ(list.GetRowText(0), "Units\tMeters\tFeet");
  EXPECT_EQ(list.GetRowId(3), 0);

  // The input is the complete set of ticks, so row 39, ticked when added, loses its tick.
  ASSERT_TRUE(list.PutInput("33,30"));
  EXPECT_TRUE(list.IsRowTicked(0));  // not saved yet
  list.TransferElemData(true);
  EXPECT_FALSE(list.IsRowTicked(0));
  EXPECT_TRUE(list.IsRowTicked(1));
  EXPECT_TRUE(list.IsRowTicked(2));

  ASSERT_TRUE(list.PutInput(""));
  list.TransferElemData(true);
  EXPECT_FALSE(list.IsRowTicked(1));
}

TEST(ChangeListTest, AnswerNamingAnUnknownRowChangesNothing) {
  CChangeListDialogElem list("Changes List", 332, "Option", nullptr);
  list.AddRow("Units", 39, false);
  // An unknown id, an empty part on either side of a comma, a wrong separator and a non-number.
  for (const char* bad : {"40", "39,", ",39", "39;28", "x"}) {
    EXPECT_FALSE(list.AcceptsInput(bad)) << bad;
    EXPECT_FALSE(list.PutInput(bad)) << bad;
  }
  list.TransferElemData(true);
  EXPECT_FALSE(list.IsRowTicked(0));
}

}  // namespace
