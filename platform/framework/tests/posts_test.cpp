#include <gtest/gtest.h>

#include <functional>

#include "platform/framework/tests/test_classes.h"

namespace {

struct Recorder : TPOPostTarget {
  explicit Recorder(std::vector<std::string>* log, const char* tag) : log(log), tag(tag), events(this) {}
  HRESULT ReceivePostC(const TModifyPost& post) override {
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
  EXPECT_EQ(log, (std::vector<std::string>{"1:2", "2:2"}));
  EXPECT_EQ(first.forward, 1);
}

TEST(Posts, DetachingDuringDeliveryIsSafe) {
  std::vector<std::string> log;
  TComPropertyObject item = NewItem("a");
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
    EXPECT_EQ(listener.events.Detach(item.get()), S_OK);
  }
  EXPECT_EQ(listener.detached, 1);
  EXPECT_FALSE(listener.events.IsAttached());
}
