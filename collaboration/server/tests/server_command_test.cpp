// The "RemoteServer" command as the host reaches it in the built module:
// its entry, a run that makes nothing, and the window it makes for each
// job environment it is told about.
#include "collaboration/client/remote_connections.h"
#include "collaboration/server/remote_server_engine.h"
#include "collaboration/server/tests/server_job_fixture.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/environment.h"

namespace {

// Checks the server window from two sides. The first test finds the command by its class id, runs
// it without getting a result, then sees a window with the server's caption come with the job
// environment and go when that environment closes. The second makes the agent by hand and follows
// its window through the connection lookup until the agent is told of the close. Both keep the job
// in the fixture's job_, so TearDown closes its project even when an assertion ends the test
// early.
TEST_F(ServerJobTest, TheCommandMakesNoSessionAndEachJobEnvironmentGetsOneServerWindow) {
  ComPtr<IUnknown> found;
  ASSERT_EQ(KVCoFindObject(root_.Get(), CLSID_RemoteServerEngine, &found), S_OK);
  ComPtr<IPropertyObjectCommand> command = As<IPropertyObjectCommand>(found.Get());
  ASSERT_TRUE(command);
  YString name;
  uint32_t id = 0, priority = 0;
  ASSERT_EQ(command->get_Name(0, nullptr, &name), S_OK);
  ASSERT_EQ(command->get_CommandId(0, &id), S_OK);
  ASSERT_EQ(command->get_Priority(0, &priority), S_OK);
  EXPECT_EQ(name, "RemoteServer");
  EXPECT_EQ(id, kServerCommandId);
  EXPECT_EQ(priority, kServerCommandPriority);
  ComPtr<IUnknown> result;
  EXPECT_TRUE(SUCCEEDED(command->CmdExecute(nullptr, 0, 0, root_.Get(), nullptr, nullptr, &result)));
  EXPECT_FALSE(result) << "the server runs by the job's property, not by the command";
  ComPtr<IPropertyObject> options = As<IPropertyObject>(found.Get());
  ASSERT_TRUE(options);
  ComPtr<IPropertyObject> copy;
  EXPECT_TRUE(FAILED(KVCoGetNewObj(CLSID_RemoteServerOptions, root_.Get(), &copy))) << "no options object but its own";

  // Looked up before NewJob too, so the window found afterwards can only have come with the job.
  EXPECT_EQ(FindWindow(nullptr, kServerWindowCaption), nullptr);
  job_ = NewJob(JobPath());
  ASSERT_TRUE(job_.env);
  HWND window = FindWindow(nullptr, kServerWindowCaption);
  EXPECT_NE(window, nullptr) << "made for the job although it is no server job";
  // The environment has its window by now. A second one made by this call and left open would show
  // in the last check, after Close.
  EXPECT_EQ(command->NotifyEnvironment(job_.env.Get(), 0), S_OK);
  TEnvironment::From(job_.env.Get())->Close();
  EXPECT_EQ(FindWindow(nullptr, kServerWindowCaption), nullptr) << "the window goes with the job";
}

TEST_F(ServerJobTest, TheAgentsWindowIsTheConnectionFoundForItsJobUntilTheJobCloses) {
  SetRemoteServerSetup(Loopback());
  job_ = NewJob(JobPath());
  ComPtr<IUnknown> global;
  ASSERT_EQ(KVCoGetGlobalEnvironment(job_.env.Get(), &global), S_OK);
  auto* agent = new CComObject<TRemoteServer>();
  // A new CComObject starts with a reference count of zero, so this pointer must hold it before
  // Init hands it around; a passing AddRef and Release would delete it otherwise.
  ComPtr<IEnvironmentAgent> held(static_cast<IEnvironmentAgent*>(agent));
  ASSERT_TRUE(SUCCEEDED(agent->Init(nullptr, job_.env.Get(), global.Get(), job_.project.Get(), nullptr)));
  // The cast brings the window's address to the base class the lookup returns, so the two pointers
  // can be compared.
  EXPECT_EQ(FindRemoteServerConnection(job_.env.Get()), static_cast<TSIP::TInterConnection*>(agent->Window()));
  EXPECT_EQ(FindRemoteClientConnection(job_.env.Get()), nullptr);
  agent->OnEnvironmentClose();
  EXPECT_EQ(FindRemoteServerConnection(job_.env.Get()), nullptr);
  SetRemoteServerSetup(TSIP::TConnectionSetup());
}

}  // namespace
