// A project environment of the host with the remote client's command and
// agent, the VumoData module loaded for the message model's classes, and a
// transport-level remote server on loopback (ports chosen by the system).
// Terminals run pass by pass on a virtual clock, driven by the test, which
// also pumps the user-interface thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "collaboration/client/remote_client_engine.h"
#include "collaboration/client/remote_connections.h"
#include "collaboration/messages/message_model.h"
#include "framework/values/typed_value.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/com/tests/registered_once.h"
#include "platform/framework/log_stream.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/user_interface_update.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/prompt_script.h"
#include "transport/connection/tests/recording_connection.h"
#include "transport/files/file_tmp_folder.h"

// Sets up a project environment in a fresh temporary folder and drives a remote client and server
// through it on one thread. SetUp builds the folder, settings, object model and environments; a
// test then calls StartServer, or MakeCommand alone when no server is needed, and after that
// Connect or LogIn. The terminals have no loop thread, so network traffic moves only while
// PumpUntil or the test itself runs their passes. Folders, clock, registry file, prompt script and
// message sets outlive a fixture, so TearDown has to put them back for the next test.
class RemoteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvclient-XXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // literal.
    dir_ = mkdtemp(tmpl);
    SetUserDir(dir_ + "/");
    SetAppDir(dir_ + "/");
    TSIP::SetFileTmpFolder(dir_ + "/FileTmp");
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so";
    ASSERT_EQ(kv_testing::RegisterComModuleOnce(path), S_OK) << kv::LastLoaderError();
    ASSERT_EQ(kv::LoadComModule(path, &module_), S_OK);
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(5000000, false));
    kvui::ResetPromptScript();

    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root_), S_OK);
    // The handles matter: Project() fetches object 1 and tests reach the point as object 2. Value
    // 1 is the project's path in the one and the name in the other.
    ASSERT_EQ(fixture_.Load("<objects><obj class=\"Project\" h=\"1\"><p id=\"1\">" + dir_ +
                                "/south.kvp</p></obj><obj class=\"Point\" h=\"2\"><p id=\"1\">P1</p>"
                                "<ref id=\"50\" h=\"1\"/></obj></objects>",
                            root_.Get()),
              S_OK)
        << fixture_.Error();
    ASSERT_EQ(KVCoCreateProjectEnvironment(root_.Get(), Project(), &env_), S_OK);
  }
  void TearDown() override {
    // The client side goes first: the command is released and the environment closed while the
    // server still exists. A test may have reset env_ or closed it already, hence the checks.
    command_.Reset();
    if (env_) {
      if (TEnvironment* framework = TEnvironment::From(env_.Get())) framework->Close();
    }
    env_.Reset();
    server_.reset();
    fixture_.DestroyAll();
    root_.Reset();
    // Message users and messages are reached without an environment, so they would otherwise show
    // up in the next test.
    for (auto get : {&GetMessageUsers, &GetMessages}) {
      ComPtr<IPropertyObjectSet> set;
      if (SUCCEEDED(get(&set)) && set) set->flush(0, nullptr);
    }
    kvui::ResetPromptScript();
    kvui::SetClock(nullptr);
    TSIP::SetFileTmpFolder("");
    SetRemoteClientConnectionSetup({});
    kv::SetRegistryFile("");
    SetUserDir("");
    SetAppDir("");
    // Removed last, after the settings that pointed into the folder are cleared.
    std::filesystem::remove_all(dir_);
  }

  IPropertyObject* Project() { return fixture_.Object(1); }

  static TSIP::TConnectionSetup Loopback(uint16_t serverPort) {
    TSIP::TConnectionSetup setup;
    setup.bindAddress = "127.0.0.1";
    setup.hostName = "127.0.0.1";
    setup.serverPort = serverPort;
    // Port 0 lets the system choose a free one, so test runs side by side do not collide.
    setup.clientPort = 0;
    setup.loopThread = false;
    setup.terminalOptions["FilePort"] = "0";
    return setup;
  }

  // A server for the job with the two users, and the client command told
  // about the project, inviting that server.
  void StartServer(const std::string& job = "job") {
    // The server also binds to port 0; its real port is known only once StartServer has succeeded,
    // which is why the command is made at the end.
    server_ = std::make_unique<TSIP::testing::RecordingConnection>(nullptr, Loopback(0));
    ASSERT_EQ(server_->StartServer(job), 0);
    server_->AddUser("alice", "secret");
    server_->AddUser("bob", "pw");
    MakeCommand(server_->ServerTerminal()->LocalPort());
  }
  void MakeCommand(uint16_t serverPort) {
    // The setup goes in before the command is made and told of the environment, as the client's
    // window exists by the end of that step.
    SetRemoteClientConnectionSetup(Loopback(serverPort));
    ASSERT_EQ(TRemoteClientEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()),
              S_OK);
    ASSERT_EQ(command_->NotifyEnvironment(env_.Get(), 0), S_OK);
    ASSERT_NE(Window(), nullptr);
  }
  TRemoteClientWnd* Window() { return FindRemoteClientWindow(env_.Get()); }

  // Runs server, client and window queue in turn until the condition holds, testing it before the
  // first pass. The limit of 30 seconds is real time, while advanceMs moves the virtual clock on
  // each pass: with 1000, a login timeout of many seconds passes in as many quick rounds. Returns
  // false when the limit is reached.
  bool PumpUntil(const std::function<bool()>& done, int advanceMs = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (server_ && server_->ServerTerminal()) server_->ServerTerminal()->RunLoopPass();
      // Looked up afresh on each pass, because the window goes when the project closes and the
      // terminal is null once the client stops.
      if (Window() && Window()->ClientTerminal()) Window()->ClientTerminal()->RunLoopPass();
      kvui::Pump();
      if (advanceMs > 0) kvui::AdvanceClock(advanceMs);
      std::this_thread::yield();
    }
    return true;
  }

  void Connect(const std::string& user, const std::string& password, const std::string& job = "job") {
    ASSERT_EQ(Window()->ConnectToServer("127.0.0.1", job, user, password), S_OK);
  }
  // True means the client sees itself connected; the server may not count the user as online yet,
  // so tests that need that pump again for UserStatus.
  bool LogIn(const std::string& user = "alice", const std::string& password = "secret") {
    if (Window()->ConnectToServer("127.0.0.1", "job", user, password) != S_OK) return false;
    return PumpUntil([&] { return Window()->IsConnected(); });
  }

  // The lines of the project's "Remote Client" log section and its
  // "Connection" sections.
  std::vector<TLogLine> ClientLog(bool connection = false) {
    TLogSection all;
    KVCoGetLogSection(THostEnvironment::From(env_.Get())->Log(), &all);
    std::vector<TLogLine> lines;
    std::function<void(const TLogSection&, bool)> walk = [&](const TLogSection& s, bool inClient) {
      // Being inside the client's section is passed down the recursion, so a "Connection" section
      // elsewhere in the log is not picked up.
      const bool client = inClient || s.name == "Remote Client";
      if (client && (connection ? s.name == "Connection" : s.name == "Remote Client"))
        lines.insert(lines.end(), s.lines.begin(), s.lines.end());
      for (const auto& sub : s.sections) walk(sub, client);
    };
    walk(all, false);
    return lines;
  }
  // Text and kind must both match in full; part of a line is not enough.
  bool Logged(const std::string& text, int32_t kind) {
    for (const TLogLine& line : ClientLog())
      if (line.text == text && line.kind == kind) return true;
    return false;
  }

  std::string dir_;
  void* module_ = nullptr;
  ComPtr<IUnknown> root_, env_;
  THostFixture fixture_;
  ComPtr<IPropertyObjectCommand> command_;
  // Null until StartServer; a test may reset it early to leave a port where nothing answers.
  std::unique_ptr<TSIP::testing::RecordingConnection> server_;
};
