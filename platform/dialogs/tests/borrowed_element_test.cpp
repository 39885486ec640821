#include <gtest/gtest.h>

#include <memory>

#include "platform/dialogs/dialogs.h"

// Elements handed over through a COM face stay their owner's: the
// container shows them but never deletes them.
TEST(BorrowedElement, ContainerLetsGoOfItWhenItGoesOrDropsIt) {
  auto kept = std::make_unique<CDialogElement>("Kept", 10, 0, nullptr);
  auto again = std::make_unique<CDialogElement>("Again", 11, 0, nullptr);
  {
    CContainerDialogElem page("", 0, 0, 0, nullptr);
    ASSERT_TRUE(page.AddBorrowedItem(kept.get(), 0, 1.0, true));
    ASSERT_TRUE(page.AddBorrowedItem(again.get(), 1, 1.0, true));
    page.AddItem(new CDialogElement("Owned", 12, 0, nullptr), 2, 1.0, true);
    EXPECT_EQ(page.FindElement("Kept"), kept.get());
    EXPECT_EQ(kept->GetParentElem(), &page);
    EXPECT_TRUE(page.DeleteElement(again.get()));
    EXPECT_EQ(again->GetParentElem(), nullptr);
    EXPECT_EQ(page.FindElement("Again"), nullptr);
  }
  // Under ASan a deleted element would fail here.
  EXPECT_EQ(kept->GetParentElem(), nullptr);
  EXPECT_EQ(kept->GetName(), "Kept");
  EXPECT_EQ(again->GetName(), "Again");
}

TEST(BorrowedElement, DroppedRowsLetGoOfTheirBorrowedElements) {
  auto kept = std::make_unique<CDialogElement>("Kept", 10, 0, nullptr);
  CContainerDialogElem page("", 0, 0, 0, nullptr);
  page.AddItem(new CDialogElement("Owned", 12, 0, nullptr), 0, 1.0, true);
  page.AddBorrowedItem(kept.get(), 1, 1.0, true);
  page.SetRowsCount(1);
  EXPECT_EQ(kept->GetParentElem(), nullptr);
  EXPECT_NE(page.FindElement("Owned"), nullptr);
  // It may join another container afterwards.
  EXPECT_TRUE(page.AddBorrowedItem(kept.get(), 1, 1.0, true));
}
