// Sorted copies of a set: the comparator's order, ties kept in set order,
// the source and its members' memberships untouched, and every member
// placed once whatever a faulty comparator answers. The factory wrapper's
// property flags and types belong to the same wrapper layer.
#include <gtest/gtest.h>

#include <random>

#include "platform/framework/tests/test_classes.h"

namespace {

using Names_ = std::vector<YString>;

// The items also go into keep, so callers can inspect them after the set has been sorted. Names
// are borrowed pointers that must live until the call returns.
TComPropertyObjectSet SetOfItems(std::vector<TComPropertyObject>& keep, const std::vector<std::pair<const char*, uint32_t>>& items) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  for (const auto& [name, count] : items) {
    keep.push_back(NewItem(name));
    keep.back()->set_Value(2, U32(count), 0, 0, nullptr);
    set.insert(keep.back().get(), false);
  }
  return set;
}

int ByCount(IPropertyObject* a, IPropertyObject* b) {
  const uint32_t x = CountOf(a), y = CountOf(b);
  // Compared rather than subtracted: 0 less 3000000000 wraps to 1294967296 in uint32_t, a positive
  // number that would put 0 last.
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

TEST(SortedCopy, OrdersByTheComparatorAndKeepsTiesInSetOrder) {
  std::vector<TComPropertyObject> keep;
  TComPropertyObjectSet set = SetOfItems(keep, {{"c2", 2}, {"a1", 1}, {"d2", 2}, {"b1", 1}, {"e0", 0}, {"f2", 2}});
  TComPropertyObjectSet sorted = set.SortedCopy(&ByCount);
  ASSERT_TRUE(sorted);
  EXPECT_NE(sorted.get(), set.get());
  EXPECT_EQ(Names(sorted.get()), (Names_{"e0", "a1", "b1", "c2", "d2", "f2"}));
  EXPECT_EQ(Names(set.get()), (Names_{"c2", "a1", "d2", "b1", "e0", "f2"})) << "the source keeps its order";
  for (const auto& item : keep) EXPECT_FALSE(item.get_object(50)) << "no member was given an owner";

  // Reversed comparator: ties still in set order.
  TComPropertyObjectSet reversed = set.SortedCopy([](IPropertyObject* a, IPropertyObject* b) { return ByCount(b, a); });
  // Not the mirror image of the first result, which would put f2 before d2 and c2: swapping the
  // arguments turns the counts round but leaves ties alone.
  EXPECT_EQ(Names(reversed.get()), (Names_{"c2", "d2", "f2", "a1", "b1", "e0"}));
}

TEST(SortedCopy, StaysStableOverManyMembers) {
  std::vector<TComPropertyObject> keep;
  std::vector<std::pair<const char*, uint32_t>> items;
  std::vector<std::string> names;
  // A fixed seed gives the same counts in each run. Five possible counts for 300 items make long
  // runs of ties.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) names.push_back(std::to_string(i));
  // Starts after names is complete, because a growing vector moves its strings and could leave
  // c_str() pointers taken earlier dangling.
  for (int i = 0; i < 300; ++i) items.emplace_back(names[static_cast<size_t>(i)].c_str(), random() % 5);
  TComPropertyObjectSet sorted = SetOfItems(keep, items).SortedCopy(&ByCount);
  ASSERT_EQ(sorted.count(), 300u);
  for (uint32_t i = 1; i < 300; ++i) {
    IPropertyObject* a = sorted.get_at(i - 1).get();
    IPropertyObject* b = sorted.get_at(i).get();
    ASSERT_LE(CountOf(a), CountOf(b));
    if (CountOf(a) == CountOf(b)) {
      // The name is the insertion index, so within one count the numbers must rise.
      ASSERT_LT(std::stoi(NameOf(a)), std::stoi(NameOf(b))) << "at " << i;
    }
  }
}

TEST(SortedCopy, AComparatorThatContradictsItselfStillPlacesEveryMemberOnce) {
  std::vector<TComPropertyObject> keep;
  std::vector<std::pair<const char*, uint32_t>> items;
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back(std::to_string(i));
  for (int i = 0; i < 50; ++i) items.emplace_back(names[static_cast<size_t>(i)].c_str(), 0);
  TComPropertyObjectSet set = SetOfItems(keep, items);
  // An answer of -1 puts a before b and, with the arguments swapped, b before a; 1 contradicts
  // itself in the same way, so no order satisfies either comparator.
  for (const auto& always : {-1, 1}) {
    TComPropertyObjectSet sorted = set.SortedCopy([always](IPropertyObject*, IPropertyObject*) { return always; });
    std::vector<YString> got = Names(sorted.get());
    // Such a comparator fixes no order, so both lists are sorted as text, where 10 comes before 2
    // on both sides, and compared for content.
    std::sort(got.begin(), got.end());
    std::vector<YString> expected(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "comparator answering " << always;
  }
  EXPECT_EQ(Names(set.SortedCopy(nullptr).get()), Names(set.get())) << "no comparator: the set's order";
  EXPECT_FALSE(TComPropertyObjectSet().SortedCopy(&ByCount)) << "no set, no copy";
}

TEST(FactoryWrapper, GivesAPropertysFlagsAndTypeAndNothingForAnUnknownOne) {
  TComPropertyObjectFactory factory(TestItem::Factory());
  EXPECT_EQ(factory.get_type(2), (_bin_value_descr{kBinUnsigned, 4, 1}));
  EXPECT_EQ(factory.get_type(1).type, static_cast<uint32_t>(kBinText));
  EXPECT_EQ(factory.get_flags(3) & kPropFlagObject, kPropFlagObject);
  EXPECT_EQ(factory.get_flags(2), 0u);
  EXPECT_EQ(factory.get_type(999), (_bin_value_descr{0, 0, 1}));
  EXPECT_EQ(factory.get_flags(999), 0u);
  EXPECT_EQ(TComPropertyObjectFactory().get_flags(2), 0u);
}
