/*
 * Exercises the different kinds of object sets through one interface: plain sets, keyed sets,
 * cross-reference sets on property 20, member views that list the objects referring to a target,
 * and the per-class collections of the process. Plain sets and member views are checked for order
 * as well as content, by iterator and by index. Cross-reference sets and member views change when
 * some other object is linked, cleared or dropped, so many tests alter one end and then ask the
 * other. The last test reads one target from two threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/framework/tests/test_classes.h"

using Names_ = std::vector<YString>;

TEST(ObjectSets, PlainSetKeepsInsertionOrder) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  TComPropertyObject a = NewItem("a"), b = NewItem("b"), c = NewItem("c");
  // Insert in an order unrelated to the objects' addresses.
  set.insert(c.get(), true);
  set.insert(a.get(), true);
  // Position 1 lies between the two members present, so c, a becomes c, b, a; insert without a
  // position appends.
  set.insert_ex(b.get(), true, nullptr, 1);
  EXPECT_EQ(Names(set.get()), (Names_{"c", "b", "a"}));
  EXPECT_EQ(Names(set.get(), true), (Names_{"a", "b", "c"}));
  // A duplicate is no error: S_FALSE, with count and order unchanged. Erasing an absent member
  // below answers the same way.
  EXPECT_EQ(set.insert(a.get(), true), S_FALSE);
  EXPECT_EQ(set.count(), 3u);
  EXPECT_EQ(set.erase(b.get(), true, true), S_OK);
  EXPECT_EQ(set.erase(b.get(), true, true), S_FALSE);
  EXPECT_EQ(Names(set.get()), (Names_{"c", "a"}));
  EXPECT_FALSE(set.get_at(5));
}

TEST(ObjectSets, IteratorCloneContinuesFromItsPosition) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  TComPropertyObject a = NewItem("a"), b = NewItem("b");
  set.insert(a.get(), true);
  set.insert(b.get(), true);
  IPropertyObjectIterator* it = set.enumerate();
  // Post-increment returns the member it leaves, a, so the iterator stands on b when it is cloned;
  // pre-increment returns the one it reaches, here null past the end.
  EXPECT_EQ((*it)++, a.get());
  IPropertyObjectIterator* copy = it->clone();
  EXPECT_EQ(copy->current(), b.get());
  EXPECT_EQ(++(*it), nullptr);
  EXPECT_FALSE(it->valid());
  it->reset();
  EXPECT_EQ(it->current(), a.get());
  // Both the enumerated iterator and its clone belong to the caller, who has to delete them.
  delete copy;
  delete it;
}

TEST(ObjectSets, KeyedSetFindsByExactKey) {
  ComPtr<IPropertyObjectSet> set;
  ASSERT_EQ(KVCoCreateMapPropertyObjectSet(TestItem::Factory(), 1, 1, 1, &set), S_OK);
  TComPropertyObject x = NewItem("Smith"), y = NewItem("Jones");
  set->insert(x.get(), true, nullptr, -1);
  set->insert(y.get(), true, nullptr, -1);
  TComPropertyObjectSet s(set.Get());
  EXPECT_EQ(s.find_by_key(TStoredBinValue::Text("Jones")).get(), y.get());
  // Keys match by exact case, and a number asked of a set keyed by text finds nothing rather than
  // failing.
  EXPECT_FALSE(s.find_by_key(TStoredBinValue::Text("jones")));
  EXPECT_FALSE(s.find_by_key(U32(0)));
}

TEST(ObjectSets, CrossReferenceSetsKeepBothEndsInStep) {
  TComPropertyObject user = NewItem("u"), g1 = NewItem("g1"), g2 = NewItem("g2");
  TComPropertyObjectSet groups(user.get(), 20, nullptr);
  EXPECT_EQ(groups.insert(g2.get(), true), S_OK);
  EXPECT_EQ(groups.insert(g1.get(), true), S_OK);
  EXPECT_EQ(Names(groups.get()), (Names_{"g2", "g1"}));
  EXPECT_EQ(Names(TComPropertyObjectSet(g1.get(), 20, nullptr).get()), (Names_{"u"}));
  // Erasing from the other end removes both sides.
  EXPECT_EQ(TComPropertyObjectSet(g2.get(), 20, nullptr).erase(user.get(), true, false), S_OK);
  EXPECT_EQ(Names(groups.get()), (Names_{"g1"}));
  // Groups is the user's own set, so this would link the user to itself.
  EXPECT_EQ(groups.insert(user.get(), true), E_INVALIDARG);
}

TEST(ObjectSets, ADroppedObjectLeavesTheCrossReferencesOfOthers) {
  TComPropertyObject user = NewItem("u");
  {
    TComPropertyObject group = NewItem("g");
    TComPropertyObjectSet(user.get(), 20, nullptr).insert(group.get(), true);
  }
  EXPECT_EQ(TComPropertyObjectSet(user.get(), 20, nullptr).count(), 0u);
  {
    TComPropertyObject group = NewItem("g");
    TComPropertyObjectSet(group.get(), 20, nullptr).insert(user.get(), true);
    // Drops the last reference to the user although it is still a member, which works because a
    // cross-reference set does not keep its members alive.
    user = TComPropertyObject();
    EXPECT_EQ(TComPropertyObjectSet(group.get(), 20, nullptr).count(), 0u);
  }
}

TEST(ObjectSets, MembersAreTheReferrersInLinkOrderFilteredByClass) {
  TComPropertyObject folder = NewItem("F");
  TComPropertyObject s1 = NewSpecial("s1"), i1 = NewItem("i1"), s2 = NewSpecial("s2");
  // Linked in the reverse of their creation order, so a list in creation order would fail the
  // checks below.
  for (auto* o : {&s2, &i1, &s1}) o->set_object(50, folder.get(), false, nullptr);
  EXPECT_EQ(Names(TComPropertyObjectSet(folder.get(), 50, nullptr).get()), (Names_{"s2", "i1", "s1"}));
  EXPECT_EQ(Names(TComPropertyObjectSet(folder.get(), 50, &CLSID_TestSpecial).get()), (Names_{"s2", "s1"}));
  // Reference properties give reverse-link members as well.
  s1.set_object(3, i1.get(), false, nullptr);
  EXPECT_EQ(Names(TComPropertyObjectSet(i1.get(), 3, nullptr).get()), (Names_{"s1"}));
  // Inserting into a member view sets the member's property.
  TComPropertyObject late = NewItem("late");
  TComPropertyObjectSet(folder.get(), 50, nullptr).insert(late.get(), false);
  EXPECT_EQ(late.get_object(50).get(), folder.get());
  // Flushing a member view clears property 50 in the members themselves, here s2, i1, s1 and late.
  TComPropertyObjectSet(folder.get(), 50, nullptr).flush(false, nullptr);
  EXPECT_EQ(TComPropertyObjectSet(folder.get(), 50, nullptr).count(), 0u);
}

TEST(ObjectSets, ClassFilteredMembersFollowLinksThatComeAndGo) {
  // Links of two ids interleave on one target; views of both are asked
  // between the changes, so that every later answer must account for what
  // came and went since the one before. A target with many links keeps
  // its lists between questions, one with few is asked afresh: both ways.
  for (int fillers : {0, 40}) {
    SCOPED_TRACE(fillers);
    TComPropertyObject folder = NewItem("F");
    std::vector<TComPropertyObject> filler;
    // Plain items, so the views filtered by CLSID_TestSpecial leave them out, though they come
    // first in link order and shift the positions of the rest.
    for (int i = 0; i < fillers; ++i) filler.push_back(NewItem("f", folder.get()));
    TComPropertyObject s1 = NewSpecial("s1"), i1 = NewItem("i1"), s2 = NewSpecial("s2"), s3 = NewSpecial("s3");
    // A new wrapper is made for each question, so an answer cannot come from a view opened before
    // the last change.
    auto view = [&](int32_t id, const GUID* clsid) { return TComPropertyObjectSet(folder.get(), id, clsid); };
    auto owned = [&] { return Names(view(50, &CLSID_TestSpecial).get()); };
    auto referring = [&] { return Names(view(3, &CLSID_TestSpecial).get()); };
    // By index, as callers walk a set.
    auto owned_by_index = [&] {
      Names_ names;
      auto set = view(50, &CLSID_TestSpecial);
      for (uint32_t i = 0; i < set.count(); ++i) names.push_back(NameOf(set.get_at(i).get()));
      EXPECT_FALSE(set.get_at(set.count()));
      return names;
    };
    s3.set_object(3, folder.get(), false, nullptr);
    s1.set_object(50, folder.get(), false, nullptr);
    i1.set_object(50, folder.get(), false, nullptr);
    EXPECT_EQ(owned(), (Names_{"s1"}));
    EXPECT_EQ(referring(), (Names_{"s3"}));
    if (fillers > 0) {
      // The very first link leaves, and comes back at the end.
      filler.front().set_object(50, nullptr, false, nullptr);
      EXPECT_EQ(referring(), (Names_{"s3"}));
      filler.front().set_object(50, folder.get(), false, nullptr);
      EXPECT_EQ(owned(), (Names_{"s1"}));
    }
    s2.set_object(50, folder.get(), false, nullptr);
    s2.set_object(3, folder.get(), false, nullptr);
    EXPECT_EQ(owned(), (Names_{"s1", "s2"}));
    // The first link leaves: every link after it moves up.
    s3.set_object(3, nullptr, false, nullptr);
    EXPECT_EQ(referring(), (Names_{"s2"}));
    s3.set_object(50, folder.get(), false, nullptr);
    EXPECT_EQ(owned(), (Names_{"s1", "s2", "s3"}));
    EXPECT_EQ(owned_by_index(), (Names_{"s1", "s2", "s3"}));
    // A member moves to another owner, then comes back at the end.
    TComPropertyObject other = NewItem("G");
    s1.set_object(50, other.get(), false, nullptr);
    EXPECT_EQ(owned_by_index(), (Names_{"s2", "s3"}));
    s1.set_object(50, folder.get(), false, nullptr);
    EXPECT_EQ(owned(), (Names_{"s2", "s3", "s1"}));
    EXPECT_EQ(view(50, &CLSID_TestSpecial).find_by_key(TStoredBinValue::Text("s3")).get(), s3.get());
    EXPECT_FALSE(view(50, &CLSID_TestSpecial).find_by_key(TStoredBinValue::Text("i1")));
    // A destroyed member leaves every view.
    s2.get()->DestroyObject(false, nullptr);
    EXPECT_EQ(owned(), (Names_{"s3", "s1"}));
    EXPECT_EQ(referring(), (Names_{}));
    // What the unfiltered view must hold, in link order. With 40 fillers that is 39 f, then i1,
    // then the first filler that left and came back, then s3 and s1: 43 members with i1 at index
    // 39. Without fillers it is i1, s3, s1 with i1 at 0.
    Names_ all(static_cast<size_t>(fillers > 0 ? fillers - 1 : 0), "f");
    const size_t i1_at = all.size();
    all.push_back("i1");
    if (fillers > 0) all.push_back("f");
    for (const char* n : {"s3", "s1"}) all.push_back(n);
    EXPECT_EQ(Names(view(50, nullptr).get()), all);
    EXPECT_EQ(view(50, nullptr).count(), all.size());
    EXPECT_EQ(NameOf(view(50, nullptr).get_at(static_cast<uint32_t>(i1_at)).get()), "i1");
    for (auto* o : {&s1, &i1, &s3}) o->set_object(50, nullptr, false, nullptr);
    for (auto& f : filler) f.set_object(50, nullptr, false, nullptr);
  }
}

TEST(ObjectSets, ClassCollectionIsOnePerClassInTheProcess) {
  ComPtr<IPropertyObjectSet> a, b, other;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_TestItem, &a), S_OK);
  ASSERT_EQ(KVCoGetClassCollection(CLSID_TestItem, &b), S_OK);
  ASSERT_EQ(KVCoGetClassCollection(CLSID_TestUnused, &other), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_NE(a.Get(), other.Get());
  TComPropertyObject x = NewItem("kept");
  a->insert(x.get(), true, nullptr, -1);
  EXPECT_EQ(TComPropertyObjectSet(b.Get()).find_by_key(TStoredBinValue::Text("kept")).get(), x.get());
  // The collection is shared by the whole process, so the member is taken out again for whatever
  // runs after this test.
  a->erase(x.get(), true, nullptr);
}

TEST(ObjectSets, ThreadsReadingOneTargetsMembersAtOnceEachSeeThemAll) {
  // A session's worker reads a job's members while the host's thread reads
  // them too; the first read after links came keeps them for the next. Two
  // readers at once, each time right after new members came.
  TComPropertyObject folder = NewItem("F");
  std::vector<TComPropertyObject> members;
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 40; ++i) {
      members.push_back(NewSpecial("m"));
      members.back().set_object(50, folder.get(), false, nullptr);
    }
    const size_t expected = members.size();
    std::atomic<int> ready{0};
    std::atomic<size_t> wrong{0};
    // The threads wait for each other by counting ready up to 2, so that both first reads after
    // the new links come at nearly the same moment.
    auto read = [&] {
      ++ready;
      while (ready.load() < 2) {
      }
      auto set = TComPropertyObjectSet(folder.get(), 50, &CLSID_TestSpecial);
      size_t seen = 0;
      for (uint32_t i = 0; i < set.count(); ++i) seen += NameOf(set.get_at(i).get()) == "m" ? 1 : 0;
      // Counted here and asserted after the join: an ASSERT in the lambda would leave just the
      // lambda, and leaving the test with the thread unjoined would end the process.
      if (seen != expected) ++wrong;
    };
    std::thread other(read);
    read();
    other.join();
    ASSERT_EQ(wrong.load(), 0u) << "round " << round;
  }
  for (auto& m : members) m.set_object(50, nullptr, false, nullptr);
}
