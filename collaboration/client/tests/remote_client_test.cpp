// The remote client of a project against a transport-level remote server on
// loopback: login, refusals, chat both ways, user lists, disconnect, and the
// command's states.
#include <fstream>

#include "collaboration/client/tests/remote_client_fixture.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using TSIP::TSIPUserEntry;

uint32_t StatusOf(const char* name) {
  ComPtr<IPropertyObject> user = FindMessageUser(name);
  return user ? GetMessageUserStatus(user.Get()) : 99u;
}

TEST_F(RemoteClientTest, LoginBringsTheServerOnlineWithItsUsersAndRefreshesTheCommands) {
  StartServer();
  const uint32_t updates = KVCoUserInterfaceUpdateCount(env_.Get());
  EXPECT_EQ(RemoteClientStarted(env_.Get()), S_FALSE);
  Connect("alice", "secret");
  EXPECT_TRUE(Window()->IsConnecting());
  EXPECT_EQ(RemoteClientStarted(env_.Get()), S_OK) << "connecting counts as started";
  EXPECT_TRUE(Logged("Trying to connect job@127.0.0.1 as 'alice'...", kLogEvent));
  EXPECT_EQ(StatusOf("job"), kMsgUserOffline) << "the server shows as a user from the start";

  ASSERT_TRUE(PumpUntil([&] { return Window()->IsConnected(); }));
  EXPECT_FALSE(Window()->IsConnecting());
  EXPECT_TRUE(Logged("Remote Client connected successfull", kLogEvent));
  EXPECT_EQ(RemoteClientStarted(env_.Get()), S_OK);
  EXPECT_GT(KVCoUserInterfaceUpdateCount(env_.Get()), updates);
  EXPECT_EQ(StatusOf("job"), kMsgUserOnline);
  // alice hears of bob when she comes online.
  ASSERT_TRUE(PumpUntil([&] { return StatusOf("bob") != 99u; }));
  EXPECT_EQ(StatusOf("bob"), kMsgUserOffline);
  EXPECT_EQ(server_->UserStatus("alice"), 1);
  // The transport's lines go to the section of this connection.
  Window()->OnLog(0, "sip:job@127.0.0.1: Ping!");
  ASSERT_FALSE(ClientLog(true).empty());
  EXPECT_EQ(ClientLog(true).back(), (TLogLine{kLogInfo, "sip:job@127.0.0.1: Ping!", 0}));
}

TEST_F(RemoteClientTest, RefusedOrUnansweredLoginsLeaveTheClientIdle) {
  struct Case {
    const char* user;
    const char* password;
    bool server;
    const char* line;
  } cases[] = {
      {"alice", "wrong", true,
       "Remote Client not connected: the login was refused: wrong password for the user 'alice' (403)"},
      {"nobody", "pw", true,
       "Remote Client not connected: the login was refused: the server does not know the user 'nobody' (404)"},
      // A name the code page holds, which no user of the server has.
      {"M\xC3\xBCller", "pw", true,
       "Remote Client not connected: the login was refused: the server does not know the user 'M\xC3\xBCller' (404)"},
      {"alice", "secret", false, "Remote Client not connected (timeout)"},  // no server answers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + std::string(" for ") + c.user);
    if (c.server) {
      StartServer();
    } else {
      // A port that had a server a moment ago: nothing answers there now.
      StartServer();
      const uint16_t port = server_->ServerTerminal()->LocalPort();
      server_.reset();
      command_.Reset();
      TEnvironment::From(env_.Get())->Close();
      env_.Reset();
      ASSERT_EQ(KVCoCreateProjectEnvironment(root_.Get(), Project(), &env_), S_OK);
      MakeCommand(port);
    }
    Connect(c.user, c.password);
    ASSERT_TRUE(PumpUntil([&] { return !Window()->IsConnecting(); }, c.server ? 0 : 1000));
    EXPECT_FALSE(Window()->IsConnected());
    EXPECT_TRUE(Logged(c.line, kLogError));
    EXPECT_EQ(Window()->ClientTerminal(), nullptr) << "the terminal is stopped";
    EXPECT_EQ(RemoteClientStarted(env_.Get()), S_FALSE);
    EXPECT_EQ(StatusOf("job"), 99u) << "idle again: the next login starts afresh";

    // The next login works (or is refused the same way) from there.
    command_.Reset();
    server_.reset();
    TEnvironment::From(env_.Get())->Close();
    env_.Reset();
    ASSERT_EQ(KVCoCreateProjectEnvironment(root_.Get(), Project(), &env_), S_OK);
  }
}

TEST_F(RemoteClientTest, ChatGoesBothWaysThroughTheMessageModel) {
  StartServer();
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));

  // From the server's side: bob writes to alice.
  server_->QueueTextMessage("alice", "bob", "gr\xC3\xBC\xC3\x9F" "e");
  ComPtr<IPropertyObjectSet> messages;
  ASSERT_EQ(GetMessages(&messages), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return messages->count() == 1; }));
  ComPtr<IPropertyObject> incoming;
  ASSERT_EQ(messages->get_at(0, &incoming), S_OK);
  MessageFields in = ReadMessage(incoming.Get());
  EXPECT_EQ(in.from, "bob");
  EXPECT_EQ(in.to, "alice");
  EXPECT_EQ(in.text, "gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(in.direction, kMessageIncoming);
  EXPECT_FALSE(in.readed);

  // alice answers: the message typed into the model goes to the server and
  // is marked sent when the server acknowledges it.
  ComPtr<IPropertyObject> outgoing;
  ASSERT_EQ(AddOutgoingMessage("bob", "alice", "hello bob", &outgoing), S_OK);
  EXPECT_FALSE(ReadMessage(outgoing.Get()).sended);
  ASSERT_TRUE(PumpUntil([&] { return ReadMessage(outgoing.Get()).sended; }));
  ASSERT_EQ(server_->Of("text").size(), 1u);
  EXPECT_EQ(server_->Of("text")[0]->a, "alice");
  EXPECT_EQ(server_->Of("text")[0]->b, "bob");
  EXPECT_EQ(server_->Of("text")[0]->c, "hello bob");

  // A message that is not outgoing is not sent.
  EXPECT_EQ(Window()->SendChatMessage(incoming.Get()), S_FALSE);
}

TEST_F(RemoteClientTest, UserListsAddUpdateAndRemoveMessageUsers) {
  StartServer();
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(PumpUntil([&] { return StatusOf("bob") != 99u; }));
  const TSIPUserEntry entries[] = {{"carol", 2}, {"bob", 1}, {"dave", 1}, {"bob", 2}, {"erin", 7}};
  // Taken from the last to the first: bob goes, dave comes online, bob
  // comes back online, carol (unknown, removed) adds nothing; erin is added
  // with an unknown status, which changes nothing.
  Window()->OnUserList(entries, 5);
  EXPECT_EQ(StatusOf("erin"), kMsgUserOffline);
  EXPECT_EQ(StatusOf("dave"), kMsgUserOnline);
  EXPECT_EQ(StatusOf("bob"), kMsgUserOnline);
  EXPECT_EQ(StatusOf("carol"), 99u);
}

TEST_F(RemoteClientTest, ASecondLoginWhileEarlierMessageUsersRemainIgnoresUserLists) {
  StartServer();
  ASSERT_EQ(AddMessageUser("left-over", nullptr, kMsgUserOffline), S_OK);
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(StatusOf("job"), 99u) << "no job user is added";
  const TSIPUserEntry entries[] = {{"dave", 1}};
  Window()->OnUserList(entries, 1);
  EXPECT_EQ(StatusOf("dave"), 99u);
}

TEST_F(RemoteClientTest, DisconnectLogsOutForgetsTheUsersAndSwapsTheCommands) {
  StartServer();
  ComPtr<IPropertyObjectSet> nothing;
  ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &nothing), S_OK);
  EXPECT_EQ(command_->CmdIsApplicable(nothing.Get(), env_.Get(), kSubConnect, 0), S_OK);
  EXPECT_EQ(command_->CmdIsApplicable(nothing.Get(), env_.Get(), kSubDisconnect, 0), S_FALSE);
  Connect("alice", "secret");
  EXPECT_EQ(command_->CmdCanExecute(nothing.Get(), kSubConnect, nullptr, env_.Get()), S_FALSE)
      << "nothing runs while connecting";
  ASSERT_TRUE(PumpUntil([&] { return Window()->IsConnected() && server_->UserStatus("alice") == 1; }));
  EXPECT_EQ(command_->CmdIsApplicable(nothing.Get(), env_.Get(), kSubConnect, 0), S_FALSE);
  EXPECT_EQ(command_->CmdIsApplicable(nothing.Get(), env_.Get(), kSubDisconnect, 0), S_OK);
  EXPECT_EQ(command_->CmdCanExecute(nothing.Get(), kSubDisconnect, nullptr, env_.Get()), S_OK);

  const uint32_t updates = KVCoUserInterfaceUpdateCount(env_.Get());
  EXPECT_EQ(command_->CmdExecute(nothing.Get(), kSubDisconnect, 0, env_.Get(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_FALSE(Window()->IsConnected());
  EXPECT_EQ(RemoteClientStarted(env_.Get()), S_FALSE);
  EXPECT_GT(KVCoUserInterfaceUpdateCount(env_.Get()), updates);
  ComPtr<IPropertyObjectSet> users;
  ASSERT_EQ(GetMessageUsers(&users), S_OK);
  EXPECT_EQ(users->count(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 0; })) << "the server saw the BYE";
  EXPECT_EQ(command_->CmdIsApplicable(nothing.Get(), env_.Get(), kSubConnect, 0), S_OK);
}

TEST_F(RemoteClientTest, ClosingTheProjectLogsOutAndForgetsItsConnection) {
  StartServer();
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  TEnvironment::From(env_.Get())->Close();
  EXPECT_EQ(FindRemoteClientConnection(env_.Get()), nullptr);
  EXPECT_EQ(RemoteClientStarted(env_.Get()), S_FALSE);
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 0; })) << "the server saw the BYE";
}

TEST_F(RemoteClientTest, ServerJobsAndEnvironmentsWithoutAClientCannotRunTheCommand) {
  StartServer();
  ComPtr<IPropertyObjectSet> job;
  ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &job), S_OK);
  ASSERT_EQ(job->insert(Project(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(command_->CmdCanExecute(job.Get(), kSubConnect, nullptr, env_.Get()), S_OK);
  ASSERT_EQ(Project()->set_Value(kJobServedRemotely, TBinValue<unsigned long>(1), 0, 0, nullptr), S_OK);
  EXPECT_EQ(command_->CmdCanExecute(job.Get(), kSubConnect, nullptr, env_.Get()), S_FALSE);
  EXPECT_EQ(command_->CmdCanExecute(nullptr, kSubConnect, nullptr, env_.Get()), S_FALSE);

  ComPtr<IUnknown> other;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &other), S_OK);
  EXPECT_EQ(command_->CmdIsApplicable(job.Get(), other.Get(), kSubConnect, 0), S_FALSE);
  EXPECT_EQ(command_->CmdExecute(job.Get(), kSubConnect, 0, other.Get(), nullptr, nullptr, nullptr), S_FALSE);
}

TEST_F(RemoteClientTest, AFileFromTheServerStaysInFileTmpAndIsLogged) {
  StartServer();
  ASSERT_TRUE(LogIn());
  const std::string path = TSIP::FileTmpFolder() + "/{0E4C2F4A-1B7D-4C55-9A61-3D2E8F0B7C11}";
  std::ofstream(path) << "plan";
  // The transport hands a whole received file to the user-interface thread.
  auto event = std::make_unique<TSIP::TSyncEvent>();
  event->file.fileName = "plan.dxf";
  event->file.size = 4;
  event->file.sender = "job";
  event->file.path = path;
  ASSERT_TRUE(Window()->PostSync(TSIP::kSyncFileReceived, 0, std::move(event)));
  ASSERT_TRUE(PumpUntil([&] { return !Window()->ReceivedFiles().empty(); }));
  EXPECT_EQ(Window()->ReceivedFiles()[0].path, path);
  EXPECT_TRUE(Logged("File 'plan.dxf' (4 bytes) received from job: " + path, kLogEvent));
  EXPECT_TRUE(std::filesystem::exists(path)) << "received files stay in FileTmp";
}

TEST_F(RemoteClientTest, TheOptionsStartAsDocumented) {
  StartServer();
  ComPtr<IPropertyObject> options;
  ASSERT_EQ(command_->QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut()), S_OK);
  const std::pair<int32_t, const char*> defaults[] = {
      {kClientServer, "localhost"}, {kClientUser, "user1"}, {kClientPassword, ""}, {kClientJob, "RemoteServerJob"}};
  for (const auto& [id, text] : defaults) {
    TBinValue<YString> value;
    ASSERT_EQ(options->get_Value(id, &value, 0), S_OK) << id;
    EXPECT_EQ(value.Get(), text) << id;
  }
  EXPECT_EQ(Window()->GetLocalUserName(), "user1");
}

}  // namespace

namespace {

// The command as the host runs it: the module's own class, its options
// dialog answered by a script.
TEST_F(RemoteClientTest, TheCommandAsksForItsOptionsInTheOptionsDialog) {
  ComPtr<IPropertyObjectSet> nothing;
  ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &nothing), S_OK);
  for (const char* answer : {"Server=127.0.0.1", "Job=job", "User=alice", "Password=secret", "Cancel"})
    kvui::AddScriptedAnswer({"Options", std::nullopt, answer});
  EXPECT_EQ(KVCoExecCommand(env_.Get(), CLSID_RemoteClientEngine, nothing.Get(), kSubConnect, 0, nullptr, nullptr,
                            nullptr, false),
            S_OK);
  const std::vector<kvui::PromptRecord> prompts = kvui::PromptTranscript();
  ASSERT_EQ(prompts.size(), 5u);
  for (const kvui::PromptRecord& prompt : prompts) {
    EXPECT_EQ(prompt.kind, "Dialog");
    EXPECT_EQ(prompt.caption, "Options");
    EXPECT_EQ(prompt.warning, "") << prompt.answer << ": every option has its field";
  }
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  // Cancelled: no login, the options as they were.
  EXPECT_EQ(RemoteClientStarted(env_.Get()), S_FALSE);
  ComPtr<IUnknown> command;
  ASSERT_EQ(KVCoFindObject(env_.Get(), CLSID_RemoteClientEngine, &command), S_OK);
  ComPtr<IPropertyObject> options;
  ASSERT_EQ(command->QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut()), S_OK);
  TBinValue<YString> server;
  options->get_Value(kClientServer, &server, 0);
  EXPECT_EQ(server.Get(), "localhost");
}

}  // namespace

namespace {

// What closes the project when the loop hands it a message: the host closes
// a project from its window's message, whatever modal loop runs meanwhile.
class ProjectCloser final : public IWindowHandler {
 public:
  static constexpr UINT kCloseProject = WM_USER + 41;
  explicit ProjectCloser(IUnknown* environment) : environment_(environment) {}
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != kCloseProject) return DefWindowProc(hwnd, msg, wparam, lparam);
    if (TEnvironment* framework = TEnvironment::From(environment_)) framework->Close();
    closed = true;
    return 0;
  }
  bool closed = false;

 private:
  IUnknown* environment_;
};

// The project closes while the options dialog is up (a message the dialog's
// modal loop takes): OK then connects nothing, as there is no project, and
// no window of the closed project is asked to (AddressSanitizer sees it).
TEST_F(RemoteClientTest, AProjectClosedWhileTheOptionsDialogIsUpIsNotConnected) {
  StartServer();
  ProjectCloser closer(env_.Get());
  HWND hwnd = CreateWindow(nullptr, "Project", 0, CRect(), nullptr, -1, &closer);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(PostMessage(hwnd, ProjectCloser::kCloseProject, 0, 0));
  for (const char* answer : {"Server=127.0.0.1", "Job=job", "User=alice", "Password=secret", "OK"})
    kvui::AddScriptedAnswer({"Options", std::nullopt, answer});
  ComPtr<IPropertyObjectSet> nothing;
  ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &nothing), S_OK);
  EXPECT_EQ(KVCoExecCommand(env_.Get(), CLSID_RemoteClientEngine, nothing.Get(), kSubConnect, 0, nullptr, nullptr,
                            nullptr, false),
            S_FALSE);
  EXPECT_TRUE(closer.closed) << "the dialog's loop took the message";
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  EXPECT_EQ(FindRemoteClientConnection(env_.Get()), nullptr);
  EXPECT_EQ(RemoteClientStarted(env_.Get()), S_FALSE);
  DestroyWindow(hwnd);
}

}  // namespace
