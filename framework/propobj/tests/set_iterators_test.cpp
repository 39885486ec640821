/*
 * Checks the proxies that wrap another iterator and the iterators over property-object sets.
 * Numbers is a simple counting source; EvenOnly and NoneAtAll put a filter over it, so skipping,
 * resetting, cloning and ownership can be followed in plain integers. The set tests then walk
 * named parts in both directions and confirm that a copied iterator keeps its own position.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/propobj/set_iterators.h"
#include "framework/propobj/tests/test_part_classes.h"

namespace {

// A counting iterator over 1..n that tells when it is deleted.
class Numbers final : public yq_std::generic_iterator<int> {
 public:
  Numbers(int n, int* deleted) : n_(n), deleted_(deleted) {}
  ~Numbers() override {
    // A clone carries the same counter, so its deletion is counted too.
    if (deleted_) ++*deleted_;
  }
  bool valid() const override { return at_ <= n_; }
  int current() const override { return valid() ? at_ : 0; }
  int operator++(int) override { return valid() ? at_++ : 0; }
  int operator++() override {
    // The position stops at n_ + 1, so further moves past the end change nothing and give 0.
    if (valid()) ++at_;
    return current();
  }
  void reset() override { at_ = 1; }
  generic_iterator* clone() const override {
    auto* c = new Numbers(n_, deleted_);
    c->at_ = at_;
    return c;
  }

 private:
  int n_;
  int* deleted_;
  int at_ = 1;
};

class EvenOnly final : public yq_std::generic_iterator_proxy<int> {
 public:
  // skip_rejected has to be called here: while the base constructor runs, a virtual call cannot
  // reach EvenOnly::filter. Without it the iterator would start on 1.
  EvenOnly(yq_std::generic_iterator<int>* inner) : generic_iterator_proxy(inner, true) { skip_rejected(); }
  bool filter(int v) const override { return v % 2 == 0; }
};

class NoneAtAll final : public yq_std::generic_iterator_proxy<int> {
 public:
  // With nothing accepted, the skipping must end where the inner iterator runs out.
  NoneAtAll(yq_std::generic_iterator<int>* inner) : generic_iterator_proxy(inner, true) { skip_rejected(); }
  bool filter(int) const override { return false; }
};

std::vector<int> Drain(yq_std::generic_iterator<int>& it) {
  std::vector<int> r;
  while (it.valid()) r.push_back(it++);
  return r;
}

YString NameOf(IPropertyObject* o) {
  TBinValue<YString> v;
  o->get_Value(1, &v, 0);
  return v.Get();
}

}  // namespace

TEST(IteratorProxy, FilteringSkipsRejectedElementsAfterEveryMove) {
  EvenOnly even(new Numbers(7, nullptr));
  EXPECT_EQ(even.current(), 2);
  EXPECT_EQ(even++, 2) << "post-increment returns where it stood";
  // The post-increment left it on 4, so this step passes over 5.
  EXPECT_EQ(++even, 6) << "pre-increment returns where it moved to";
  even.reset();
  EXPECT_EQ(Drain(even), (std::vector<int>{2, 4, 6}));

  NoneAtAll none(new Numbers(3, nullptr));
  EXPECT_FALSE(none.valid()) << "right after positioning";
  none.reset();
  EXPECT_FALSE(none.valid()) << "and after a reset";
}

TEST(IteratorProxy, CloneIsAPlainProxyFromTheSamePosition) {
  EvenOnly even(new Numbers(5, nullptr));
  ++even;  // stands on 4
  std::unique_ptr<yq_std::generic_iterator<int>> copy(even.clone());
  // The copied inner iterator stands on 4, and the plain proxy lets through the 5 that EvenOnly
  // would reject. Draining the copy leaves the original on 4, so the two do not share an inner
  // iterator.
  EXPECT_EQ(Drain(*copy), (std::vector<int>{4, 5})) << "a clone does not filter";
  EXPECT_EQ(even.current(), 4);

  yq_std::generic_iterator_proxy<int> empty(nullptr, false);
  EXPECT_FALSE(empty.valid());
  EXPECT_EQ(empty.current(), 0);
  EXPECT_EQ(empty++, 0);
  empty.reset();
  std::unique_ptr<yq_std::generic_iterator<int>> empty_copy(empty.clone());
  EXPECT_FALSE(empty_copy->valid());
}

TEST(IteratorProxy, DeletesTheInnerIteratorOnlyWhenItOwnsIt) {
  // Declared before kept, whose destructor still adds to it when the test ends.
  int deleted = 0;
  Numbers kept(2, &deleted);
  { yq_std::generic_iterator_proxy<int> borrowing(&kept, false, yq_std::position_at_first); }
  EXPECT_EQ(deleted, 0);
  { yq_std::generic_iterator_proxy<int> owning(new Numbers(2, &deleted), true); }
  EXPECT_EQ(deleted, 1);
}

TEST(SetIterator, WalksForwardOrBackwardAndCopiesGoOnIndependently) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  TComPropertyObject a = NewPart("a"), b = NewPart("b"), c = NewPart("c");
  for (auto* o : {a.get(), b.get(), c.get()}) set.insert(o, false);

  std::vector<YString> forward, backward;
  for (TComPropertyObjectSetIterator it(set, true); it.valid();) forward.push_back(NameOf(it++));
  for (TComPropertyObjectSetIterator it(set, false); it.valid();) backward.push_back(NameOf(it++));
  EXPECT_EQ(forward, (std::vector<YString>{"a", "b", "c"}));
  EXPECT_EQ(backward, (std::vector<YString>{"c", "b", "a"}));

  // The copy is taken on "b"; the second step moves it to "c" and leaves the copy behind.
  TComPropertyObjectSetIterator it(set);
  it++;
  TComPropertyObjectSetIterator copy(it);
  it++;
  EXPECT_EQ(NameOf(it.current()), "c");
  EXPECT_EQ(NameOf(copy.current()), "b");

  // The braces matter: with round brackets this line would declare a function instead of an
  // iterator.
  TComPropertyObjectSetIterator nothing{TComPropertyObjectSet()};
  EXPECT_FALSE(nothing.valid());
}

TEST(SetIterator, TheSetsOwnIteratorWalksAndCopiesTheSameWay) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  TComPropertyObject a = NewPart("a"), b = NewPart("b");
  for (auto* o : {a.get(), b.get()}) set.insert(o, false);

  std::vector<YString> backward;
  for (TComPropertyObjectSet::Iterator it(set, false); it.valid();) backward.push_back(NameOf(it++));
  EXPECT_EQ(backward, (std::vector<YString>{"b", "a"}));

  TComPropertyObjectSet::Iterator it(set);
  TComPropertyObjectSet::Iterator copy(it);  // a copy of the set's iterator, not of the base
  it++;
  EXPECT_EQ(NameOf(it.current()), "b");
  EXPECT_EQ(NameOf(copy.current()), "a");
}
