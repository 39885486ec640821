#include <gtest/gtest.h>

#include "select/masks/criteria_masks.h"

namespace {

struct MaskCase {
  const char* mask;
  const char* text;
  bool matches;
};

class MaskItemsAndRanges : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskItemsAndRanges, MatchAsTheGrammarSays) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(MatchMask(c.text, c.mask), c.matches) << "mask '" << c.mask << "' text '" << c.text << "'";
  EXPECT_EQ(TCriteriaMask(c.mask).Match(c.text), c.matches) << "the cut mask answers as the function";
}

INSTANTIATE_TEST_SUITE_P(
    Masks, MaskItemsAndRanges,
    ::testing::Values(
        // An empty mask and "*" match everything, the empty text too.
        MaskCase{"", "", true}, MaskCase{"", "P1", true}, MaskCase{"*", "", true}, MaskCase{"*", "any text", true},
        // Numeric ranges: both ends included, by value, no leading zeros.
        MaskCase{"1-10", "1", true}, MaskCase{"1-10", "5", true}, MaskCase{"1-10", "10", true},
        MaskCase{"1-10", "0", false}, MaskCase{"1-10", "11", false}, MaskCase{"1-10", "01", false},
        // Natural order of the ends: A9 lies between A1 and A10.
        MaskCase{"A1-A10", "A2", true}, MaskCase{"A1-A10", "A10", true}, MaskCase{"A1-A10", "A9", true},
        MaskCase{"A1-A10", "A11", false}, MaskCase{"A1-A10", "B1", false}, MaskCase{"10-1", "5", false},
        MaskCase{"10-1", "10-1", false},
        // Lists: runs of commas are one separator; spaces belong to items.
        MaskCase{"1-5,7", "3", true}, MaskCase{"1-5,7", "7", true}, MaskCase{"1-5,7", "6", false},
        MaskCase{"1-5, 7", "7", false}, MaskCase{"1-5, 7", " 7", true}, MaskCase{",,A,,B,", "B", true},
        // Not two pieces: the item is a pattern, its dashes included.
        MaskCase{"-5", "-5", true}, MaskCase{"-5", "5", false}, MaskCase{"5-", "5-", true},
        MaskCase{"1-2-3", "1-2-3", true}, MaskCase{"1-2-3", "2", false}, MaskCase{"-", "-", true},
        MaskCase{"1--3", "2", true},
        // Range ends are plain texts: no wildcards inside a range.
        MaskCase{"A*-B*", "B", true}, MaskCase{"A*-B*", "A*", true}, MaskCase{"A*-B*", "C", false},
        MaskCase{"A*-B*", "A5", false},  // a digit sorts before "*"
        // Patterns.
        MaskCase{"P?", "P1", true}, MaskCase{"P?", "P", false}, MaskCase{"P?", "P10", false},
        MaskCase{"*1", "1", true}, MaskCase{"*1", "P1", true}, MaskCase{"*1", "P11", true},
        MaskCase{"*1", "P12", false},
        // Case counts.
        MaskCase{"road*", "ROAD1", false}, MaskCase{"ROAD*", "ROAD1", true}));

TEST(WildcardMasks, TakeDashesAsOrdinaryCharacters) {
  EXPECT_TRUE(MatchWildcardMask("1-10", "1-10"));
  EXPECT_FALSE(MatchWildcardMask("5", "1-10"));
  EXPECT_TRUE(MatchWildcardMask("GPS1", "GPS*,TS*"));
  EXPECT_TRUE(MatchWildcardMask("", ""));
}

TEST(MaskLists, MatchWhenAnyValueMatchesAnyItem) {
  EXPECT_TRUE(MatchMaskList("", "*")) << "a list without values is one empty value";
  EXPECT_TRUE(MatchMaskList("", "")) << "an empty mask is *";
  EXPECT_FALSE(MatchMaskList("", "A"));
  EXPECT_TRUE(MatchMaskList("CODE1,CODE2", "CODE2"));
  EXPECT_FALSE(MatchMaskList("A,B", "C"));
  EXPECT_TRUE(MatchMaskList("TREE,BM", "BM,CP"));
  EXPECT_TRUE(MatchMaskList("P7", "P1-P10")) << "ranges work on every value";
  EXPECT_TRUE(MatchMaskList(",,", "*")) << "only commas: no value, one empty value";
}

TEST(CutMasks, SayWhenEveryTextMatches) {
  EXPECT_TRUE(TCriteriaMask("").MatchesEverything());
  EXPECT_TRUE(TCriteriaMask("*").MatchesEverything());
  EXPECT_TRUE(TCriteriaMask("A,*").MatchesEverything());
  EXPECT_FALSE(TCriteriaMask("A*").MatchesEverything());
}

}  // namespace
