/*
 * Checks the token lists through their public calls, mostly by comparing all pieces at once
 * against a literal vector. The cases cover the two ways of splitting, joining, prefix matching,
 * slices at and past the end, and copying. Most go through the derived lists, which differ only in
 * their delimiters and in whether empty fields stay.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tokens/str_token_list.h"

namespace {

// Copies the pieces into plain strings, so a failed comparison concerns the whole list and not a
// single index.
std::vector<std::string> Items(const CStrTokenList& list) {
  std::vector<std::string> items;
  for (size_t i = 0; i < list.GetCount(); ++i) items.push_back(list.GetAt(i));
  return items;
}

using Items_ = std::vector<std::string>;

TEST(StrTokenList, PathPiecesDropEmptyOnesAndJoinWithBackslash) {
  const CPathTokenList path("C:\\data//job\\");
  EXPECT_EQ(Items(path), (Items_{"C:", "data", "job"}));
  EXPECT_EQ(path.Join(), "C:\\data\\job");
  EXPECT_EQ(Items(CPathTokenList("/home/user/")), (Items_{"home", "user"}));
  // A text made of delimiters alone never has a byte between `start` and `at`, so no piece is
  // stored.
  EXPECT_TRUE(CPathTokenList("\\/\\").IsEmpty());
  EXPECT_EQ(CPathTokenList("").Join(), "");
  // Only "\" cuts a key; "/" stays inside its piece.
  EXPECT_EQ(Items(CBackslashTokenList("Select\\Points/x")), (Items_{"Select", "Points/x"}));
}

TEST(StrTokenList, FieldsKeepEmptyFieldsButNoTrailingOne) {
  struct Case {
    const char* text;
    Items_ fields;
  };
  // In the ";" row the delimiter closes an empty first field and nothing is left behind it, hence
  // one field and not two. In "a;;" the second delimiter closes the empty field after "a".
  const Case cases[] = {
      {";a;;b;", {"", "a", "", "b"}},
      {"a", {"a"}},
      {"", {}},
      {";", {""}},
      {"a;;", {"a", ""}},
  };
  // The streamed text names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(Items(CFieldTokenList(c.text, ";")), c.fields) << c.text;
}

TEST(StrTokenList, MultibyteDelimiterIsMatchedWholeAndJoins) {
  // "°" is two bytes; its second byte must not cut "±" (C2 B1) apart.
  const CFieldTokenList fields("12°±3°4", "°");
  EXPECT_EQ(Items(fields), (Items_{"12", "±3", "4"}));
  EXPECT_EQ(fields.Join(), "12°±3°4");
  // A lone B1 byte as delimiter is one byte long, while the character in the text is the two-byte
  // C2 B1; the views differ, so nothing is cut.
  EXPECT_EQ(Items(CStrTokenList("a\xC2\xB1" "b", "\xB1")), (Items_{"a\xC2\xB1" "b"}));
}

TEST(StrTokenList, JoinWithoutDelimitersConcatenates) {
  CStrTokenList list;
  list.SplitKeepEmpty("abc");  // no delimiters: one field
  EXPECT_EQ(Items(list), (Items_{"abc"}));
  EXPECT_EQ(list.Join(), "abc");
  EXPECT_TRUE(CStrTokenList().IsEmpty());
  EXPECT_FALSE(CStrTokenList().HasItems());
}

TEST(StrTokenList, MatchPrefixCountsTheExtraPiecesOfTheLongerList) {
  const CPathTokenList data("C:\\data");
  EXPECT_EQ(data.MatchPrefix(CPathTokenList("C:\\data\\job\\x")), 2);
  // Both slashes cut, so the two spellings give equal pieces and the answer is 2 - 2 = 0.
  EXPECT_EQ(data.MatchPrefix(CPathTokenList("C:/data")), 0);
  EXPECT_EQ(data.MatchPrefix(CPathTokenList("C:\\other\\job")), -1);
  EXPECT_EQ(data.MatchPrefix(CPathTokenList("c:\\data\\job")), -1);  // case counts
  EXPECT_EQ(CPathTokenList("C:\\data\\job").MatchPrefix(data), -1);
  // An empty path has no pieces to compare, so the answer is the full count of the other list.
  EXPECT_EQ(CPathTokenList("").MatchPrefix(data), 2);
}

TEST(StrTokenList, TailAndSubOutOfRangeAreEmptyAndKeepDelimiters) {
  const CFieldTokenList list("a,b,c", ",");
  EXPECT_EQ(Items(list.Tail(1)), (Items_{"b", "c"}));
  EXPECT_EQ(Items(list.Sub(1, 2)), (Items_{"b", "c"}));
  EXPECT_EQ(list.Sub(1, 2).Join(), "b,c");
  // Start 3 is just past the last piece and still a legal start for zero pieces; start 4 below
  // fails the range check. Both come out empty.
  EXPECT_EQ(Items(list.Sub(3, 0)), Items_{});

  const CStrTokenList beyond_sub = list.Sub(1, 5);
  const CStrTokenList beyond_tail = list.Tail(3);
  EXPECT_TRUE(beyond_sub.IsEmpty());
  EXPECT_TRUE(beyond_tail.IsEmpty());
  EXPECT_TRUE(list.Sub(4, 0).IsEmpty());
  EXPECT_TRUE(list.Sub(1, static_cast<size_t>(-1)).IsEmpty());  // no overflow past the end
  EXPECT_EQ(beyond_sub.GetDelimiters(), ",");
  EXPECT_EQ(beyond_tail.GetDelimiters(), ",");
}

TEST(StrTokenList, CopiesAreIndependentValues) {
  CStrTokenList original("a/b", "/");
  CStrTokenList copy = original;
  // Splitting the original again must not reach the copy, which holds its own pieces and
  // delimiters.
  original.Split("x");
  EXPECT_EQ(Items(copy), (Items_{"a", "b"}));
  EXPECT_EQ(copy.Join(), "a/b");
  copy = original;
  EXPECT_EQ(Items(copy), (Items_{"x"}));
}

}  // namespace
