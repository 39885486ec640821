#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/context_listener.h"
#include "platform/framework/tests/test_classes.h"

namespace {

// A listener that keeps its agent, as a view or a command does, and closes
// it from its release notice.
class Listener : public TContextListener {
 public:
  ~Listener() {
    if (agent) agent->Close();
  }
  HRESULT Start(IUnknown* env) {
    HRESULT hr = IEnvironmentAgentImpl::Create(&agent);
    return FAILED(hr) ? hr : agent->Init(this, env);
  }
  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) override {
    calls.push_back("pass" + std::to_string(pass) + (ctx == CurrentContext() ? "" : "?"));
    return S_OK;
  }
  HRESULT OnContextClosed(POExecutionContext* ctx) override {
    ComPtr<IObjectSetEventsMap> map;
    ctx->GetEventsMap(&CLSID_TestItem, &map);
    calls.push_back(map ? "closed with events" : "closed");
    return S_OK;
  }
  void OnAgentRelease() override {
    calls.push_back("release");
    EXPECT_EQ(agent->Close(), S_FALSE) << "the agent is closed before the notice";
    agent.Reset();
  }
  ComPtr<IEnvironmentAgentImpl> agent;
  std::vector<std::string> calls;
};

struct ContextListenerTest : ::testing::Test {
  ContextListenerTest() { KVCoCreateEnvironment(true, &env); }
  void CommitChange(const char* caption) {
    POExecutionContext ctx;
    ctx.Init(caption, env.Get(), true);
    item.set_value(2, U32(7), 0, true, &ctx);
    ctx.Release(true, false);
  }
  ComPtr<IUnknown> env;
  TComPropertyObject item = NewItem("x");
};

TEST_F(ContextListenerTest, HearsCommittedContextsOnlyUntilItClosesItsAgent) {
  Listener listener;
  ASSERT_EQ(listener.Start(env.Get()), S_OK);
  EXPECT_EQ(listener.agent->Init(&listener, env.Get()), E_UNEXPECTED) << "registered once";
  TEnvironment::From(env.Get())->NotifyOpen();  // the opening call carries no context
  CommitChange("kept");
  {
    POExecutionContext rolled_back;
    rolled_back.Init("dropped", env.Get(), true);
    item.set_value(2, U32(8), 0, true, &rolled_back);
    rolled_back.Release(false, false);
  }
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"pass0", "pass1", "closed with events"}));
  EXPECT_EQ(listener.agent->Close(), S_OK);
  EXPECT_EQ(TEnvironment::From(env.Get())->Agents().size(), 0u);
  CommitChange("unheard");
  EXPECT_EQ(listener.calls.size(), 3u);
}

TEST_F(ContextListenerTest, AClosingEnvironmentSendsEveryListenerItsReleaseNotice) {
  Listener first, second;
  ASSERT_EQ(first.Start(env.Get()), S_OK);
  ASSERT_EQ(second.Start(env.Get()), S_OK);
  TEnvironment::From(env.Get())->Close();
  EXPECT_EQ(first.calls, (std::vector<std::string>{"release"}));
  EXPECT_EQ(second.calls, (std::vector<std::string>{"release"}));
  EXPECT_FALSE(first.agent) << "the listener let go of its agent";
  CommitChange("after the close");
  EXPECT_EQ(first.calls.size(), 1u);
}

TEST_F(ContextListenerTest, AnEnvironmentThatEndsUnclosedTellsItsAgentsToo) {
  Listener listener;
  ASSERT_EQ(listener.Start(env.Get()), S_OK);
  env.Reset();
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"release"}));
}

TEST(ContextListenerAgent, RefusesAMissingListenerAndAnObjectThatIsNoEnvironment) {
  ComPtr<IEnvironmentAgentImpl> agent;
  ASSERT_EQ(IEnvironmentAgentImpl::Create(&agent), S_OK);
  Listener listener;
  ComPtr<IUnknown> env;
  KVCoCreateEnvironment(false, &env);
  EXPECT_EQ(agent->Init(nullptr, env.Get()), E_POINTER);
  TComPropertyObject item = NewItem("not an environment");
  EXPECT_EQ(agent->Init(&listener, item.get()), E_INVALIDARG);
  EXPECT_EQ(agent->Close(), S_FALSE);
}

}  // namespace
