/*
 * Checks which objects the common object filter lets through, given a set, what the set's members
 * own and refer to, and a job's list of disabled objects. The fixture builds one small tree of
 * linked objects; Filter() makes a filter with the chosen flags, and Accepted() puts the same
 * eight objects through Test() in a fixed order, so that a test can compare plain lists of names.
 * The disabled list is kept in TestJob, and tests change it through job_impl before they ask the
 * filter.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/framework/tests/test_classes.h"
#include "platform/host/common_object_filter.h"

namespace {

// A job object that keeps its own list of disabled objects.
class TestJob : public TestItem, public IObjectEnabler {
 public:
  // Nothing is passed on to TestItem, so an interface the job must answer has to be named in this
  // list.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject, IObjectEnabler>(this, iid, ppv);
  }
  // S_FALSE means disabled. Both answers are success codes, so a caller must compare with S_OK and
  // not use SUCCEEDED.
  HRESULT get_EnableObject(IPropertyObject* object) override { return disabled.count(object) ? S_FALSE : S_OK; }
  HRESULT set_EnableObject(IPropertyObject* object, BOOL enable) override {
    if (enable)
      disabled.erase(object);
    else
      disabled.insert(object);
    return S_OK;
  }
  // The pointers are only compared, not followed, and hold no references.
  std::set<IPropertyObject*> disabled;
};

// job owns p1, p2 and r; p1 owns o1, which owns x1; p1 refers to r
// (property 3) and is linked with l (cross-reference set 20); free stands
// outside the job.
struct CommonObjectFilterTest : ::testing::Test {
  CommonObjectFilterTest() {
    TComObject<TestJob>* j = nullptr;
    TComObject<TestJob>::Create(&j);
    // Adopt takes over the reference that Create handed out, without adding one. The wrapper below
    // refers to the same object, so job_impl and job are two views of one job.
    job_impl = ComPtr<TComObject<TestJob>>::Adopt(j);
    job = TComPropertyObject(static_cast<IPropertyObject*>(j));
    // Property 1 is the name that NameOf reads back in Accepted().
    job.set_value(1, TStoredBinValue::Text("job"), 0, false, nullptr);
    p1 = NewItem("p1", job.get());
    p2 = NewItem("p2", job.get());
    r = NewItem("r", job.get());
    o1 = NewItem("o1", p1.get());
    x1 = NewItem("x1", o1.get());
    l = NewItem("l");
    free = NewItem("free");
    EXPECT_EQ(p1.set_object(3, r.get(), false, nullptr), S_OK);
    EXPECT_EQ(TComPropertyObjectSet(p1.get(), 20, nullptr).insert(l.get(), false), S_OK);
  }
  ComPtr<IObjectFilter> Filter(IPropertyObjectSet* set, bool related, bool skip_disabled) {
    ComPtr<IObjectFilter> filter;
    EXPECT_EQ(KVCoCreateCommonObjectFilter(&filter, set, related, skip_disabled, false, nullptr), S_OK);
    return filter;
  }
  // The names come in the order of this list, not in that of the set, so expected lists must
  // follow it too.
  std::vector<YString> Accepted(IObjectFilter* filter) {
    std::vector<YString> names;
    for (const TComPropertyObject& o : {job, p1, p2, r, o1, x1, l, free})
      if (filter->Test(o.get()) == kFilterAccepts) names.push_back(NameOf(o.get()));
    return names;
  }
  TComPropertyObjectSet SetOf(std::initializer_list<IPropertyObject*> objects) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (IPropertyObject* o : objects) set.insert(o, false);
    return set;
  }

  ComPtr<TComObject<TestJob>> job_impl;
  TComPropertyObject job, p1, p2, r, o1, x1, l, free;
};

TEST_F(CommonObjectFilterTest, WithoutASetEveryObjectPassesButNoNull) {
  auto filter = Filter(nullptr, false, false);
  EXPECT_EQ(Accepted(filter.Get()), (std::vector<YString>{"job", "p1", "p2", "r", "o1", "x1", "l", "free"}));
  EXPECT_EQ(filter->Test(nullptr), kFilterRejects);
}

TEST_F(CommonObjectFilterTest, TheSetAloneOrWithWhatItsMembersOwnAndReferTo) {
  TComPropertyObjectSet set = SetOf({p1.get()});
  // Owned at any depth (o1, x1), referred to (r) and linked (l); the job p1
  // lives in does not come along.
  EXPECT_EQ(Accepted(Filter(set.get(), true, false).Get()), (std::vector<YString>{"p1", "r", "o1", "x1", "l"}));
  EXPECT_EQ(Accepted(Filter(set.get(), false, false).Get()), (std::vector<YString>{"p1"}));
}

TEST_F(CommonObjectFilterTest, ReferencesCountOneLevelDeepOnly) {
  // The chain is p1 to r to far. Only p1 is in the set, so r is one reference away and accepted,
  // while far is two away and rejected.
  TComPropertyObject far = NewItem("far");
  ASSERT_EQ(r.set_object(3, far.get(), false, nullptr), S_OK);
  // The set is a temporary that ends with this statement, so the tests below rely on the filter
  // holding its own reference to it.
  auto filter = Filter(SetOf({p1.get()}).get(), true, false);
  EXPECT_EQ(filter->Test(r.get()), kFilterAccepts);
  EXPECT_EQ(filter->Test(far.get()), kFilterRejects);
}

TEST_F(CommonObjectFilterTest, DisabledObjectsAreLeftOutWhereverTheyLive) {
  job_impl->set_EnableObject(p2.get(), 0);
  job_impl->set_EnableObject(x1.get(), 0);  // two owners below the job
  EXPECT_EQ(Accepted(Filter(nullptr, false, true).Get()),
            (std::vector<YString>{"job", "p1", "r", "o1", "l", "free"}));
  // p2 is a member of the set and still left out: being disabled outweighs membership. x1 drops
  // out too, though it would come along as owned by o1.
  EXPECT_EQ(Accepted(Filter(SetOf({p1.get(), p2.get()}).get(), true, true).Get()),
            (std::vector<YString>{"p1", "r", "o1", "l"}));
  // Without the flag the job's choice does not matter.
  EXPECT_EQ(Filter(nullptr, false, false)->Test(p2.get()), kFilterAccepts);
}

TEST_F(CommonObjectFilterTest, ReadsTheSetAtEachTest) {
  TComPropertyObjectSet set = SetOf({p1.get()});
  auto filter = Filter(set.get(), false, false);
  EXPECT_EQ(filter->Test(p2.get()), kFilterRejects);
  // The filter exists already when p2 is added, and its answer changes, so it must keep the set
  // itself and not a copy of the members.
  set.insert(p2.get(), false);
  EXPECT_EQ(filter->Test(p2.get()), kFilterAccepts);
}

TEST(CommonObjectFilter, NeedsAPlaceForTheFilter) {
  EXPECT_EQ(KVCoCreateCommonObjectFilter(nullptr, nullptr, false, false, false, nullptr), E_POINTER);
}

}  // namespace
