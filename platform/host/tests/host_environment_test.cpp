/*
 * Checks the host environment as a provider of its log and settings, as the runner of sessions
 * that commands return, and as the source of project options. Most tests use the fixture's own
 * environment, while two ask for the root environment that the whole process shares. Sessions run
 * on after the call that hands them over, so a test has to pump messages before it looks at the
 * journal or the log.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/framework/stored_value.h"
#include "platform/framework/tests/test_sessions.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_values.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"

namespace {

struct HostEnvironmentTest : ::testing::Test {
  HostEnvironmentTest() {
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    KVCoCreateLog("Job", &log);
    KVCoCreateHostEnvironment(log.Get(), nullptr, &env);
  }
  // The environment is released before the clock it was created under is taken away.
  ~HostEnvironmentTest() override {
    env.Reset();
    kvui::SetClock(nullptr);
  }
  Journal journal;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> env;
};

TEST_F(HostEnvironmentTest, ServesItsLogAndOptionsStore) {
  ComPtr<IServiceProvider> services = ComPtr<IUnknown>(env).As<IServiceProvider>();
  ASSERT_TRUE(services);
  ComPtr<ILogStream> served;
  ASSERT_EQ(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), served.AsVoidOut()), S_OK);
  EXPECT_EQ(served.Get(), log.Get());
  ASSERT_EQ(WriteProperty(env.Get(), "Export KML\\Scale", TStoredBinValue::Of<int32_t>(kBinRecord, 3),
                          CLSID_Options),
            S_OK);
  TStoredBinValue read;
  EXPECT_EQ(ReadProperty(env.Get(), "Export KML\\Scale", read, CLSID_Options), S_OK);
  // One object answers both sides, so code that knows only the framework's environment can work
  // with a host environment.
  EXPECT_TRUE(TEnvironment::From(env.Get()) != nullptr);  // the framework side too
}

TEST_F(HostEnvironmentTest, RunsACommandResultInItsRunner) {
  auto s = MakeSession("s", &journal);
  s->status = "done";
  // A pointer that is not null and is never followed. Finding null afterwards proves that the call
  // cleared it, and did not just leave it alone.
  IUnknown* out = reinterpret_cast<IUnknown*>(&journal);
  ASSERT_EQ(KVCoAccomodateCommandResult(env.Get(), s.Get(), nullptr, 0, nullptr, nullptr, 0, true, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  // The test gives up its reference, so that the session can end with the run and write "s gone".
  s.Reset();
  THostEnvironment* host = THostEnvironment::From(env.Get());
  // The run needs the message loop to get on. The limit of 20000 keeps a run that hangs from
  // blocking the test for good.
  ASSERT_TRUE(kvui::PumpUntil([&] { return host->Runner().RunningCount() == 0; }, 20000));
  TLogSection root;
  KVCoGetLogSection(log.Get(), &root);
  ASSERT_EQ(root.sections.size(), 1u);
  // No command came with the session to name the section, so it is called "Session".
  EXPECT_EQ(root.sections[0].name, "Session");
  EXPECT_EQ(root.sections[0].lines.back().text, "done");
  EXPECT_EQ(journal.Entries().back(), "s gone");
}

TEST_F(HostEnvironmentTest, RefusesWhatIsNoSessionOrNoHostEnvironment) {
  auto s = MakeSession("s", &journal);
  ComPtr<IUnknown> plain;
  KVCoCreateEnvironment(false, &plain);
  // The session is fine here but the environment is not a host's; in the next call it is the other
  // way round, with a log where a session belongs. The empty journal at the end shows that the
  // refused session was not even prepared.
  EXPECT_EQ(KVCoAccomodateCommandResult(plain.Get(), s.Get(), nullptr, 0, nullptr, nullptr, 0, false, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(KVCoAccomodateCommandResult(env.Get(), log.Get(), nullptr, 0, nullptr, nullptr, 0, false, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(journal.Entries().size(), 0u);
}

TEST_F(HostEnvironmentTest, TheRootEnvironmentIsOnePerProcess) {
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(KVCoGetRootEnvironment(&a), S_OK);
  ASSERT_EQ(KVCoGetRootEnvironment(&b), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_NE(THostEnvironment::From(a.Get()), nullptr);
}

TEST_F(HostEnvironmentTest, APropertyObjectReadsAndWritesTheRootEnvironmentsSettings) {
  ComPtr<IUnknown> root;
  ASSERT_EQ(KVCoGetRootEnvironment(&root), S_OK);
  ComPtr<IPropertyObject> project;
  // The project is made in the fixture's environment, yet its settings are expected in the
  // process-wide root, which is a different object. Writing on one side and reading on the other,
  // in both directions, proves that they share one store.
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostJob, env.Get(), &project), S_OK);
  ASSERT_EQ(WriteProperty(root.Get(), "ServiceAddress", TStoredBinValue::Text("127.0.0.1:8080"), CLSID_Options),
            S_OK);
  TStoredBinValue read({kBinText, 0, 1}, nullptr);
  ASSERT_EQ(ReadProperty(project.Get(), "ServiceAddress", read, CLSID_Options), S_OK);
  EXPECT_EQ(TextOf(read), "127.0.0.1:8080");
  ASSERT_EQ(WriteProperty(project.Get(), "Processing\\Written", TStoredBinValue::Text("by object"), CLSID_Options),
            S_OK);
  EXPECT_EQ(ReadProperty(root.Get(), "Processing\\Written", read, CLSID_Options), S_OK);
  EXPECT_EQ(TextOf(read), "by object");
  project->DestroyObject(0, nullptr);
}

TEST_F(HostEnvironmentTest, AProjectIsItsOwnProjectDataAndServesNoOtherOptions) {
  ComPtr<IPropertyObject> project, data, other;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostJob, env.Get(), &project), S_OK);
  ASSERT_EQ(KVCoGetProjectOptions(project.Get(), CLSID_HostJob, &data), S_OK);
  EXPECT_EQ(data.Get(), project.Get());
  // A project answers only for classes it is itself. Unit options have to be asked of an
  // environment.
  EXPECT_EQ(KVCoGetProjectOptions(project.Get(), CLSID_HostUnitOptions, &other), E_INVALIDARG);
  EXPECT_FALSE(other);
  project->DestroyObject(0, nullptr);
}

}  // namespace
