/*
 * Checks who hears a property object's posts, in which order and with which action codes. A
 * Recorder attaches its events member to an item, a set or a wrapper, and ReceivePostC appends
 * "tag:action" to a log owned by the test, so one comparison covers order, number and codes. A
 * value change carries the property id as its action, so "1:2" is listener 1 hearing of property
 * 2, while set insertions and erasures give -2 and -5. The last test uses a wrapper that notes
 * what passes through its own SendPost before the listeners hear it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/framework/tests/test_classes.h"

namespace {

struct Recorder : TPOPostTarget {
  explicit Recorder(std::vector<std::string>* log, const char* tag) : log(log), tag(tag), events(this) {}
  HRESULT ReceivePostC(const TModifyPost& post) override {
    // The entry is logged before on_post runs, so a callback that detaches this recorder or
    // deletes another one cannot change what was recorded for this post.
    log->push_back(std::string(tag) + ":" + std::to_string(post.GetAction()));
    if (on_post) on_post(post);
    return S_OK;
  }
  HRESULT ReceivePostF(const TModifyPost&) override {
    ++forward;
    return S_OK;
  }
  void Detach(IUnknown*) override { ++detached; }
  std::vector<std::string>* log;
  const char* tag;
  TPropertyObjectEventsImpl events;
  std::function<void(const TModifyPost&)> on_post;
  int forward = 0;
  int detached = 0;
};

}  // namespace

TEST(Posts, ChangesReachListenersInAttachOrder) {
  std::vector<std::string> log;
  TComPropertyObject item = NewItem("a");
  Recorder first(&log, "1"), second(&log, "2");
  first.events.Attach(item.get());
  second.events.Attach(item.get());
  item.set_value(2, U32(5), 0, true, nullptr);
  item.set_value(2, U32(6), 0, false, nullptr);  // no notice
  item.set_value(2, U32(6), 0, true, nullptr);   // unchanged: nothing
  // The write of 6 without notice is still stored, so the third write finds 6 already there and
  // SetCount returns early; of the three writes, the first alone is heard.
  EXPECT_EQ(log, (std::vector<std::string>{"1:2", "2:2"}));
  EXPECT_EQ(first.forward, 1);
}

TEST(Posts, DetachingDuringDeliveryIsSafe) {
  std::vector<std::string> log;
  TComPropertyObject item = NewItem("a");
  // Lives on the heap because the first listener's callback destroys it in the middle of a
  // delivery in which its own turn is still to come.
  auto* later = new Recorder(&log, "later");
  Recorder first(&log, "first");
  first.on_post = [&](const TModifyPost&) {
    delete later;  // drops its attachment
    later = nullptr;
    first.events.Detach(item.get());
  };
  first.events.Attach(item.get());
  later->events.Attach(item.get());
  item.set_value(2, U32(1), 0, true, nullptr);
  item.set_value(2, U32(2), 0, true, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"first:2"}));
}

TEST(Posts, SetListenersHearMembershipAndTheMembersOwnPosts) {
  std::vector<std::string> log;
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  TComPropertyObject group = NewItem("g"), member = NewItem("m");
  Recorder listener(&log, "set");
  listener.events.Attach(set.get());
  IUnknown* second = nullptr;
  listener.on_post = [&](const TModifyPost& p) { second = p.GetSecondObject(); };
  set.insert(group.get(), true);
  // Group is a member of the set at this point, so its own post is passed on to the set's
  // listener; the similar call after the erase below leaves no entry.
  group->SendPost(kActionMemberJoined, 1, 0, member.get(), 0);
  EXPECT_EQ(second, member.get());
  set.erase(group.get(), true, false);
  group->SendPost(kActionMemberLeft, 1, 0, member.get(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"set:-2", "set:10", "set:-5"}));
}

TEST(Posts, CrossReferenceListenersHearTheOtherEnd) {
  std::vector<std::string> log;
  TComPropertyObject user = NewItem("u"), group = NewItem("g");
  Recorder listener(&log, "users");
  // Listening is on the group's end while the changes are made on the user's end. The wrapper is a
  // temporary, but the attachment is to the set behind it and outlasts it.
  listener.events.Attach(TComPropertyObjectSet(group.get(), 20, nullptr).get());
  TComPropertyObjectSet(user.get(), 20, nullptr).insert(group.get(), true);
  TComPropertyObjectSet(user.get(), 20, nullptr).erase(group.get(), true, false);
  EXPECT_EQ(log, (std::vector<std::string>{"users:-2", "users:-5"}));
}

TEST(Posts, ASourceGoingAwayDetachesItsListeners) {
  std::vector<std::string> log;
  Recorder listener(&log, "x");
  {
    TComPropertyObject item = NewItem("gone");
    listener.events.Attach(item.get());
    listener.events.Attach(item.get());
    // Two attachments less one detach leaves one, which the item's end takes away with a single
    // Detach call on the listener.
    EXPECT_EQ(listener.events.Detach(item.get()), S_OK);
  }
  EXPECT_EQ(listener.detached, 1);
  EXPECT_FALSE(listener.events.IsAttached());
}

namespace {

// A wrapper class that answers posts of its own, as a job document does
// for a property of the object it aggregates.
class HearingWrapper : public TestWrapper {
 public:
  HRESULT SendPost(int32_t code, int32_t arg, uint32_t arg2, IUnknown* object, uint32_t arg3) override {
    heard.push_back({code, CurrentContext(), CurrentNotify()});
    return TestWrapper::SendPost(code, arg, arg2, object, arg3);
  }
  struct Heard {
    int32_t code;
    POExecutionContext* ctx;
    bool notify;
  };
  std::vector<Heard> heard;
};

}  // namespace

TEST(Posts, AChangeReachesTheOuterObjectsSendPostUnderTheWritersContext) {
  ASSERT_NE(TestItem::Factory(), nullptr);  // the aggregate's class must be known
  TComObject<HearingWrapper>* raw = nullptr;
  ASSERT_EQ(TComObject<HearingWrapper>::Create(&raw), S_OK);
  ComPtr<IPropertyObject> w = ComPtr<IPropertyObject>::Adopt(raw);
  std::vector<std::string> log;
  Recorder listener(&log, "w");
  listener.events.Attach(w.Get());

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("change", nullptr, true), S_OK);
  TComPropertyObject wrapper(w.Get());
  wrapper.set_value(1, TStoredBinValue::Text("inner"), 0, true, &ctx);  // the aggregate's
  wrapper.set_value(16, TStoredBinValue::Text("own"), 0, true, &ctx);
  wrapper.set_value(2, U32(3), 0, false, &ctx);  // no notice: no post
  ASSERT_EQ(raw->heard.size(), 2u);
  EXPECT_EQ(raw->heard[0].code, 1);
  EXPECT_EQ(raw->heard[0].ctx, &ctx);
  EXPECT_TRUE(raw->heard[0].notify);
  EXPECT_EQ(raw->heard[1].code, 16);
  // The listeners hear each post once, through the framework's SendPost.
  EXPECT_EQ(log, (std::vector<std::string>{"w:1", "w:16"}));
  ctx.Close();
  ctx.Release(true, false);

  // Emptied so that the count below covers DestroyObject alone.
  raw->heard.clear();
  w->DestroyObject(true, nullptr);
  ASSERT_EQ(raw->heard.size(), 1u);
  EXPECT_EQ(raw->heard[0].code, kActionDestroyed);
  listener.events.Detach(w.Get());
}
