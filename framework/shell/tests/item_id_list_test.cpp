#include "framework/shell/item_id_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A list of entries named by the texts, as this shell's entries are made.
CItemIdList MakeList(std::initializer_list<const char*> names) {
  std::string bytes;
  for (const char* name : names) bytes += kvshell::MakeItemId(kvshell::kEntryFolder, name);
  CItemIdList list;
  list.Attach(kvshell::AllocItemIdList(bytes));
  return list;
}

std::string Names(const CItemIdList& list) {
  std::string names;
  for (size_t i = 0; i < list.GetCount(); ++i) names += kvshell::ItemIdName(list.GetTailAt(i).Get()) + ";";
  return names;
}

TEST(ItemIdList, SizesAndCounts) {
  EXPECT_EQ(GetItemIdListSize(nullptr), 0u);
  EXPECT_EQ(GetItemIdCount(nullptr), 0u);
  const CItemIdList empty = MakeList({});
  EXPECT_EQ(empty.GetSize(), 2u);
  EXPECT_EQ(empty.GetCount(), 0u);
  EXPECT_EQ(GetLastItemId(empty), nullptr);
  const CItemIdList three = MakeList({"a", "bb", "ccc"});
  EXPECT_EQ(three.GetCount(), 3u);
  EXPECT_EQ(three.GetSize(), 2u + 5 + 6 + 7);
  EXPECT_EQ(kvshell::ItemIdName(GetLastItemId(three)), "ccc");
  EXPECT_EQ(kvshell::ItemIdName(NextItemId(three)), "bb");
  EXPECT_EQ(NextItemId(nullptr), nullptr);
}

TEST(ItemIdList, PartsAreNewListsAndMissingPartsAreEmpty) {
  const CItemIdList three = MakeList({"a", "bb", "ccc"});
  EXPECT_EQ(Names(three.GetFirst()), "a;");
  EXPECT_EQ(Names(three.GetNext()), "bb;ccc;");
  EXPECT_EQ(Names(three.GetLast()), "ccc;");
  EXPECT_EQ(Names(three.GetTailAt(1)), "bb;ccc;");
  EXPECT_EQ(Names(three.GetParent()), "a;bb;");
  EXPECT_TRUE(three.GetTailAt(3).IsNull());
  const CItemIdList one = MakeList({"a"});
  EXPECT_TRUE(one.GetParent().IsNull());
  EXPECT_TRUE(one.GetNext().IsNull());
  EXPECT_TRUE(CItemIdList().GetFirst().IsNull());
  EXPECT_TRUE(CItemIdList().GetLast().IsNull());
}

TEST(ItemIdList, ConcatenationAndCopiesAreDeep) {
  const CItemIdList first = MakeList({"a"});
  const CItemIdList second = MakeList({"bb", "ccc"});
  const CItemIdList both(first, second);
  EXPECT_EQ(both.GetSize(), (first.GetSize() - 2) + second.GetSize());
  EXPECT_EQ(Names(both), "a;bb;ccc;");
  EXPECT_EQ(Names(CItemIdList(nullptr, second)), "bb;ccc;");
  EXPECT_TRUE(CItemIdList(nullptr, nullptr).IsNull());

  CItemIdList copy(both);
  EXPECT_NE(copy.Get(), both.Get());
  copy = first;
  EXPECT_EQ(Names(copy), "a;");
  copy = CItemIdList();
  EXPECT_TRUE(copy.IsNull());
}

}  // namespace
