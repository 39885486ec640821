// The screenless tree control: sibling order, deletion from the deepest
// item up, and rows that only expanded branches show.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dialogs/tree_control.h"

namespace {

// Checks the tree control through its public calls alone, each test building a small tree of its
// own. The first test covers sibling order, path lookup and images, the second deletion with its
// listener and the selection, the third the mapping between rows and pixels. Order matters inside
// a test, since later expectations build on the inserts, deletions and expansions before them.
TEST(TreeControl, InsertsWhereAskedAndFindsItemsByPath) {
  CTreeControl tree;
  HTREEITEM root = tree.InsertItem("All", 0, 0);
  HTREEITEM b = tree.InsertItem("B", 1, 1, root);
  HTREEITEM a = tree.InsertItem("A", 1, 1, root, TVI_FIRST);
  // The children were A, B; inserting after A makes them A, C, B, which the sibling walk below
  // follows to its null end.
  HTREEITEM c = tree.InsertItem("C", 1, 1, root, a);
  EXPECT_EQ(tree.GetChildItem(root), a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), c);
  EXPECT_EQ(tree.GetNextSiblingItem(c), b);
  EXPECT_EQ(tree.GetNextSiblingItem(b), nullptr);
  EXPECT_EQ(tree.GetParentItem(c), root);
  // The inner call yields a valid handle, but at the top level, so it is no child of root and the
  // outer insert must fail.
  EXPECT_EQ(tree.InsertItem("x", 0, 0, root, tree.InsertItem("elsewhere", 0, 0)), nullptr)
      << "the sibling to insert after must be a child of the parent";
  HTREEITEM anna = tree.InsertItem("Anna", 2, 2, c);
  EXPECT_EQ(tree.FindItem("All/C/Anna"), anna);
  EXPECT_EQ(tree.FindItem("All/D"), nullptr);
  int32_t image = -1, selected = -1;
  ASSERT_TRUE(tree.GetItemImage(anna, &image, &selected));
  EXPECT_EQ(image, 2);
  EXPECT_EQ(selected, 2);
}

TEST(TreeControl, DeletesTheDeepestFirstAndDropsTheSelection) {
  CTreeControl tree;
  HTREEITEM root = tree.InsertItem("All", 0, 0);
  HTREEITEM group = tree.InsertItem("G", 1, 1, root);
  HTREEITEM user = tree.InsertItem("U", 2, 2, group);
  std::vector<HTREEITEM> deleted;
  tree.SetDeleteListener([&](HTREEITEM item) {
    EXPECT_TRUE(tree.Exists(item)) << "heard while it still exists";
    deleted.push_back(item);
  });
  ASSERT_TRUE(tree.SelectItem(user));
  EXPECT_TRUE(tree.DeleteItem(group));
  // Deleting the group reports its child first, and losing that selected child is what clears the
  // selection.
  EXPECT_EQ(deleted, (std::vector<HTREEITEM>{user, group}));
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  EXPECT_EQ(tree.GetChildItem(root), nullptr);
  EXPECT_FALSE(tree.DeleteItem(group));
  EXPECT_FALSE(tree.SelectItem(user));
  HTREEITEM again = tree.InsertItem("G", 1, 1, root);
  EXPECT_NE(again, group) << "handles are never reused";
  tree.DeleteAllItems();
  EXPECT_EQ(tree.GetCount(), 0u);
}

TEST(TreeControl, RowsFollowExpandedBranches) {
  CTreeControl tree;
  HTREEITEM root = tree.InsertItem("All", 0, 0);
  HTREEITEM g1 = tree.InsertItem("G1", 1, 1, root);
  HTREEITEM u1 = tree.InsertItem("U1", 2, 2, g1);
  HTREEITEM g2 = tree.InsertItem("G2", 1, 1, root);
  CRect rect;
  EXPECT_EQ(tree.HitTest(CPoint{5, 5}), root);
  // y = 17 falls in row 1, while a collapsed root leaves only row 0.
  EXPECT_EQ(tree.HitTest(CPoint{5, kTreeRowHeight + 1}), nullptr) << "nothing below a collapsed root";
  EXPECT_FALSE(tree.GetItemRect(u1, &rect));
  ASSERT_TRUE(tree.EnsureVisible(u1));
  EXPECT_TRUE(tree.IsExpanded(root));
  EXPECT_TRUE(tree.IsExpanded(g1));
  ASSERT_TRUE(tree.GetItemRect(g2, &rect));
  // With both ancestors expanded the rows are All, G1, U1, G2, so G2 has index 3 and starts at 48.
  EXPECT_EQ(rect.top, 3 * kTreeRowHeight);
  EXPECT_EQ(tree.HitTest(CPoint{1, rect.top}), g2);
  EXPECT_EQ(tree.HitTest(CPoint{1, 2 * kTreeRowHeight + 3}), u1);
  tree.Expand(g1, false);
  // Collapsing G1 removes U1's row, so the same point, y = 35 in row 2, now meets G2.
  EXPECT_EQ(tree.HitTest(CPoint{1, 2 * kTreeRowHeight + 3}), g2);
  EXPECT_EQ(tree.HitTest(CPoint{-1, 0}), nullptr);
}

}  // namespace
