// The engine's occupation index is shared by the engine, the agents it
// registers and the runs it makes: a run or an agent that outlives the
// engine keeps reading groups from a live index, and the index goes with
// its last user.
#include <gtest/gtest.h>

#include <memory>

#include "platform/host/host_environment.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/results/index/occup_index.h"

namespace {

class EngineIndexShare : public JobTest {
 protected:
  EngineIndexShare() {
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
    EXPECT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root_), S_OK);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root_.Get(), project_.Get(), &job_env_), S_OK);
    occupation_ = Occupation({.name = "a.05o", .point = Point("P1").Get(), .source = Source("a.05o").Get(), .end = 600});
  }
  std::weak_ptr<TOccupIndex> EnginesIndex() {
    auto* engine = dynamic_cast<TProcessingEngine*>(command_.Get());
    return engine != nullptr ? engine->OccupationIndex().Share() : nullptr;
  }
  ComPtr<IPropertyObjectCommand> command_;
  ComPtr<IUnknown> root_, job_env_;
  ComPtr<IPropertyObject> occupation_;
};

TEST_F(EngineIndexShare, ARunKeepsTheIndexOfAnEngineThatWentFirst) {
  const std::weak_ptr<TOccupIndex> index = EnginesIndex();
  ASSERT_FALSE(index.expired());
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  selection.insert(project_.Get(), false);
  ComPtr<IEngineSession> run;
  ASSERT_EQ(command_.As<IEngine>()->CreateEngineSession(selection.get(), env.Get(), 0x12, &run), S_OK);

  command_.Reset();
  ASSERT_FALSE(index.expired()) << "the run shares the index";
  EXPECT_NE(index.lock()->GetGroup(occupation_.Get()), nullptr);
  run.Reset();
  EXPECT_TRUE(index.expired()) << "the index goes with its last user";
}

TEST_F(EngineIndexShare, TheAgentsKeepTheIndexOfAnEngineThatWentFirst) {
  const std::weak_ptr<TOccupIndex> index = EnginesIndex();
  ASSERT_EQ(command_->NotifyEnvironment(job_env_.Get(), 0), S_OK);
  command_.Reset();
  ASSERT_FALSE(index.expired()) << "the registered agents share the index";
  EXPECT_NE(index.lock()->GetGroup(occupation_.Get()), nullptr);
  job_env_.Reset();
  root_.Reset();
  EXPECT_TRUE(index.expired()) << "the environment's end releases the agents and with them the index";
}

}  // namespace
