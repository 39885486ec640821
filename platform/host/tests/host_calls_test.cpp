/*
 * Drives the host's calls for running commands and for finding objects, with a command of the
 * tests' own kept in a host environment. A run goes from KVCoExecCommand to the command, which
 * makes a session; the command and the session write their steps into one shared journal, and the
 * tests compare its order with the log and the returned code. The later tests open project
 * environments under the root and check what these share with it. A test has to add the engine
 * with AddHostObject before any call can find it by class id.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "platform/com/registry.h"
#include "platform/framework/tests/test_sessions.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/ui/clock.h"

namespace {

constexpr CLSID CLSID_HostTestEngine = MakeGuid("b0000000-0000-0000-0000-0000000000e1");
// Not added to any host here, so each call that gets it must fail as for an unknown class.
constexpr CLSID CLSID_NotRegistered = MakeGuid("b0000000-0000-0000-0000-0000000000e2");

// A command whose applicability, readiness and sessions the test chooses,
// and which writes down the environments it is told about.
class HostTestEngine : public TComObjectRoot, public IEngineImpl, public TPropertyObjectCommand {
 public:
  explicit HostTestEngine(Journal* journal) : journal_(journal) {
    Init("Test Run", "", 0, 0, 7000, 1, 0, 10, nullptr, GUID_NULL);
  }
  virtual ~HostTestEngine() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectCommand, IEngine>(this, iid, ppv);
  }
  // The session takes over execute_result as it stands now, so a test must set it before it starts
  // the run. Detach passes the session's reference to the caller, who has to release it.
  HRESULT CreateEngineSession(IPropertyObjectSet*, IUnknown*, uint32_t, IEngineSession** out) override {
    journal_->Add("create");
    auto session = MakeSession("s", journal_);
    session->execute_result = execute_result;
    session->status = "run over";
    *out = session.Detach();
    return S_OK;
  }
  // Only the addresses are kept, for comparison. Without a reference here, a project environment
  // can still close while the engine is alive.
  HRESULT NotifyEnvironment(IUnknown* environment, int32_t) override {
    told.push_back(environment);
    return S_OK;
  }
  HRESULT applicable = S_OK;
  HRESULT execute_result = S_OK;
  std::vector<IUnknown*> told;

 protected:
  HRESULT is_applicable(IPropertyObjectSet*, IUnknown*, int32_t, uint32_t) override { return applicable; }

 private:
  // Borrowed from the fixture, which declares its journal before the engine, so the journal is
  // destroyed after it.
  Journal* journal_;
};

struct HostCallsTest : ::testing::Test {
  HostCallsTest() {
    char tmpl[] = "/tmp/kvhostcalls-XXXXXX";
    dir = mkdtemp(tmpl);
    kv::SetRegistryFile(dir + "/registry.reg");
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    KVCoCreateLog("Host", &log);
    KVCoCreateHostEnvironment(log.Get(), nullptr, &root);
    TComObject<HostTestEngine>* e = nullptr;
    // The arguments after the first are passed on to the engine's constructor.
    TComObject<HostTestEngine>::Create(&e, &journal);
    engine = ComPtr<TComObject<HostTestEngine>>::Adopt(e);
  }
  // The engine and the root go while the clock and the registry file are still in place; the
  // folder goes last.
  ~HostCallsTest() override {
    engine.Reset();
    root.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }
  THostEnvironment* Host() { return THostEnvironment::From(root.Get()); }

  Journal journal;
  std::string dir;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root;
  ComPtr<TComObject<HostTestEngine>> engine;
};

TEST_F(HostCallsTest, ExecCommandRunsTheSessionAndAnswersHowItEnded) {
  // The class implements both a command and an engine interface, so the cast says through which of
  // them the object is handed over.
  ASSERT_EQ(Host()->AddHostObject(CLSID_HostTestEngine, static_cast<IPropertyObjectCommand*>(engine.Get())), S_OK);
  // The last argument, true, has the call return only when the run is over: the journal is read
  // right after it without pumping messages, and already ends with "s gone".
  EXPECT_EQ(KVCoExecCommand(root.Get(), CLSID_HostTestEngine, nullptr, 0, 0, nullptr, nullptr, nullptr, true), S_OK);
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"create", "s prepare", "s execute", "s executed",
                                                         "s commit", "s gone"}));
  TLogSection top;
  KVCoGetLogSection(log.Get(), &top);
  ASSERT_EQ(top.sections.size(), 1u);
  EXPECT_EQ(top.sections[0].name, "Test Run");  // the section is named after the command
  EXPECT_EQ(top.sections[0].lines.back().text, "run over");

  engine->execute_result = E_ACCESSDENIED;  // a failed run answers its failure
  EXPECT_EQ(KVCoExecCommand(root.Get(), CLSID_HostTestEngine, nullptr, 0, 0, nullptr, nullptr, nullptr, true),
            E_ACCESSDENIED);
}

TEST_F(HostCallsTest, ACommandAskedForRunsEvenWhenItIsNotOfferedAndHandsOutResultsWhenAsked) {
  ASSERT_EQ(Host()->AddHostObject(CLSID_HostTestEngine, static_cast<IPropertyObjectCommand*>(engine.Get())), S_OK);
  // This answer governs only whether the command is offered. KVCoCanExecCommand passes it on as
  // S_FALSE, while KVCoExecCommand runs the command regardless.
  engine->applicable = S_FALSE;
  EXPECT_EQ(KVCoCanExecCommand(root.Get(), CLSID_HostTestEngine, nullptr, 0, 0), S_FALSE) << "not offered";
  // Asking whether a command can run must not create a session.
  EXPECT_TRUE(journal.Entries().empty());
  EXPECT_EQ(KVCoExecCommand(root.Get(), CLSID_HostTestEngine, nullptr, 0, 0, nullptr, nullptr, nullptr, true), S_OK)
      << "yet run when asked for";
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"create", "s prepare", "s execute", "s executed",
                                                         "s commit", "s gone"}));
  engine->applicable = S_OK;
  EXPECT_EQ(KVCoCanExecCommand(root.Get(), CLSID_HostTestEngine, nullptr, 0, 0), S_OK);
  // An unknown class and a missing root give different codes, so a caller can tell a command that
  // is not there from a wrong call.
  EXPECT_EQ(KVCoCanExecCommand(root.Get(), CLSID_NotRegistered, nullptr, 0, 0), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(KVCoCanExecCommand(nullptr, CLSID_HostTestEngine, nullptr, 0, 0), E_INVALIDARG);
  ComPtr<IUnknown> result;
  // With a place for the result the session is handed over instead of run, so the runner stays
  // empty and the caller decides what becomes of it.
  ASSERT_EQ(KVCoExecCommand(root.Get(), CLSID_HostTestEngine, nullptr, 0, 0, nullptr, nullptr, &result, false),
            S_OK);
  EXPECT_TRUE(result.As<IEngineSession>());  // the caller's now; the host runs nothing
  EXPECT_EQ(Host()->Runner().RunningCount(), 0u);
  result.Reset();
  EXPECT_EQ(KVCoExecCommand(root.Get(), CLSID_NotRegistered, nullptr, 0, 0, nullptr, nullptr, nullptr, false),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(KVCoExecCommand(nullptr, CLSID_HostTestEngine, nullptr, 0, 0, nullptr, nullptr, nullptr, false),
            E_INVALIDARG);
}

TEST_F(HostCallsTest, OneObjectPerClassPerRootAndCommandsHearOfProjectEnvironments) {
  ComPtr<IUnknown> project_env;
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), nullptr, &project_env), S_OK);
  // Kept after the project environment opened: told at once.
  ASSERT_EQ(Host()->AddHostObject(CLSID_HostTestEngine, static_cast<IPropertyObjectCommand*>(engine.Get())), S_OK);
  // The second object under the same class id is refused. The engine must not hear of the open
  // environment again either, so the count below stays at 1.
  EXPECT_EQ(Host()->AddHostObject(CLSID_HostTestEngine, static_cast<IPropertyObjectCommand*>(engine.Get())),
            E_INVALIDARG);
  ASSERT_EQ(engine->told.size(), 1u);
  EXPECT_EQ(engine->told[0], project_env.Get());
  ComPtr<IUnknown> second_env;
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), nullptr, &second_env), S_OK);
  ASSERT_EQ(engine->told.size(), 2u);
  EXPECT_EQ(engine->told[1], second_env.Get());

  ComPtr<IUnknown> from_root, from_project, its_root;
  ASSERT_EQ(KVCoFindObject(root.Get(), CLSID_HostTestEngine, &from_root), S_OK);
  // The engine was added to the root only; the project environment finds the same object through
  // its root.
  ASSERT_EQ(KVCoFindObject(project_env.Get(), CLSID_HostTestEngine, &from_project), S_OK);
  EXPECT_EQ(from_root.Get(), from_project.Get());
  ASSERT_EQ(KVCoGetRootEnvironment(project_env.Get(), &its_root), S_OK);
  EXPECT_EQ(its_root.Get(), root.Get());
  // Both environments are counted while the test holds them. Releasing the test's reference is
  // enough to close one, so the list itself must not keep them alive.
  EXPECT_EQ(Host()->ProjectEnvironments().size(), 2u);
  second_env.Reset();  // a closed project environment leaves its root's list
  EXPECT_EQ(Host()->ProjectEnvironments().size(), 1u);
}

TEST_F(HostCallsTest, AProjectEnvironmentServesItsProjectAndTheRootsServices) {
  ComPtr<IUnknown> project_env;
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), nullptr, &project_env), S_OK);
  auto services = project_env.As<IServiceProvider>();
  ASSERT_TRUE(services);
  ComPtr<ILogStream> served_log;
  // The log was given to the root, not to the project environment, so this answer has to come from
  // the root's services.
  ASSERT_EQ(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), served_log.AsVoidOut()), S_OK);
  EXPECT_EQ(served_log.Get(), log.Get());
  ComPtr<IOleUndoManager> undo;
  EXPECT_EQ(services->QueryService(IID_OF(IOleUndoManager), IID_OF(IOleUndoManager), undo.AsVoidOut()), S_OK);
  ComPtr<IPropertyObject> options;
  // An unregistered class is an error and leaves the result null; no empty object is made up for
  // it.
  EXPECT_EQ(KVCoGetProjectOptions(project_env.Get(), CLSID_NotRegistered, &options), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(options);
  ComPtr<IPropertyObject> none;
  EXPECT_EQ(KVCoGetNewObj(CLSID_NotRegistered, nullptr, &none), REGDB_E_CLASSNOTREG);
}

}  // namespace
