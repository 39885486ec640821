// Files handed to a server job from another program (KVSendTo): the
// request read strictly within its bytes, and the message centre's
// send-files command opened with the files that exist.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

// POSIX leaves this declaration to the program. RunSendTo passes it to posix_spawn, so KVSendTo
// inherits the environment of the test.
extern char** environ;

#include "collaboration/server/copydata_request.h"
#include "collaboration/server/tests/server_job_fixture.h"
#include "framework/module/com_object.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/framework/commands/command.h"
#include "platform/ui/messages.h"

namespace {

// Stands for the message centre: records what its send-files entry is
// asked to open.
struct SendFilesCall {
  int32_t sub_id = 0;
  std::vector<std::pair<std::string, uint64_t>> files;  // path, size
};
// The list is shared by all tests of the process, since the centre is made through a class factory
// and no test holds the object; SetUp empties it.
std::vector<SendFilesCall>& Calls() {
  static std::vector<SendFilesCall> calls;
  return calls;
}

// SetUp registers this class under the message centre's class id, so a request that reaches the
// server window ends in execute, which only notes what it was given and opens no dialog.
class RecordingCentre : public CComObjectRoot, public TPropertyObjectCommand {
 public:
  RecordingCentre() {
    Init("Message center", "", 16, 0, 5777, 0, 0, 1250, nullptr, GUID_NULL);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectCommand)) {
      *ppv = static_cast<IPropertyObjectCommand*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Holds a reference of its own across QueryInterface: if the interface is refused, Release
  // destroys the object, otherwise the caller's reference keeps it alive.
  static HRESULT Create(REFIID riid, void** ppv) {
    auto* made = new CComObject<RecordingCentre>();
    made->AddRef();
    const HRESULT hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
  }

 protected:
  HRESULT is_applicable(IPropertyObjectSet*, IUnknown*, int32_t sub_id, uint32_t) override {
    return sub_id == kSendFilesSubId ? S_OK : S_FALSE;
  }
  HRESULT can_execute(IPropertyObjectSet*, int32_t, uint32_t* state, IUnknown*) override {
    if (state != nullptr) *state = 0;
    return S_OK;
  }
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t, IUnknown*, IUnknown*, IPropStorage*,
                  IUnknown** result) override {
    if (result != nullptr) *result = nullptr;
    SendFilesCall call;
    call.sub_id = sub_id;
    // A null selection is recorded as a call without files, not dropped, so a test can still see
    // that the command ran.
    for (uint32_t i = 0; selection != nullptr && i < selection->count(); ++i) {
      ComPtr<IPropertyObject> file;
      selection->get_at(i, &file);
      TBinValue<YString> path;
      // Value 1 of a file object is its path and value 7 its size in bytes, read raw into 64 bits.
      file->get_Value(1, &path, 0);
      // Stays 0 if the file object has no size to give.
      uint64_t size = 0;
      file->get_Value_raw(7, &size, 0);
      call.files.emplace_back(path.Get(), size);
    }
    Calls().push_back(call);
    return S_OK;
  }
};

// The UTF-16 units as they lie in memory, with no zero added: "North" gives 10 bytes, which is
// what makes it a name without its end below.
std::string Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

TEST(SendFilesRequest, IsReadOnlyWithinItsBytesAndNeedsItsClosingEmptyString) {
  // Job name, paths and the closing empty string each end in a zero unit: 6 + 12 + 14 + 1 = 33
  // units, or 66 bytes.
  const std::string whole = Bytes(BuildSendFilesRequest("North", {"/data/a.xml", "/data/b c.jpg"}));
  auto request = ParseSendFilesRequest(whole.data(), whole.size());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->job, "North");
  EXPECT_EQ(request->paths, (std::vector<std::string>{"/data/a.xml", "/data/b c.jpg"}));
  const std::string no_files = Bytes(BuildSendFilesRequest("North", {}));
  // An empty list is a valid request: the job name followed at once by the closing empty string.
  ASSERT_TRUE(ParseSendFilesRequest(no_files.data(), no_files.size()));

  struct Case {
    const char* what;
    std::string bytes;
  };
  // Cutting 10 bytes takes five units, the two last zeros and "jpg", and so ends inside the second
  // path. The literals that hold zeros are given a length, because without one the string would
  // stop at the first zero.
  const Case refused[] = {
      {"cut inside a path", whole.substr(0, whole.size() - 10)},
      {"without the closing empty string", whole.substr(0, whole.size() - 2)},
      {"an odd number of bytes", whole.substr(0, whole.size() - 1)},
      {"bytes after the list", whole + std::string("X\0", 2)},
      {"no job name", Bytes(std::u16string(u"\0\0", 2))},
      {"a job name without its end", Bytes(u"North")},
      {"nothing", ""},
  };
  for (const Case& c : refused) EXPECT_FALSE(ParseSendFilesRequest(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST(SendFilesRequest, OnlyPathsOfExistingRegularFilesAreKeptAndNoneIsMade) {
  // A writable array, since mkdtemp puts the name it chose over the X's.
  char tmpl[] = "/tmp/kvsendfiles-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/a.xml") << "a";
  std::filesystem::create_directory(dir + "/folder");
  std::filesystem::create_symlink(dir + "/a.xml", dir + "/link.xml");
  // Opening a pipe to read would block until a writer came, so a check that opened its candidates
  // would hang here.
  mkfifo((dir + "/pipe").c_str(), 0600);
  const std::vector<std::string> kept = ExistingRegularFiles(
      {dir + "/a.xml", dir + "/missing.xml", dir + "/folder", dir + "/link.xml", dir + "/pipe", ""});
  // The order of the input is kept, and a link to a regular file stays under its own name instead
  // of its target's.
  EXPECT_EQ(kept, (std::vector<std::string>{dir + "/a.xml", dir + "/link.xml"}));
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing.xml")) << "never created";
  std::filesystem::remove_all(dir);
}

class SendFilesToServerTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    Calls().clear();
    kv::RegisterBuiltinClass(CLSID_MessageCenterCmd, &RecordingCentre::Create);
  }
  void TearDown() override {
    ServerJobTest::TearDown();
    kv::RegisterBuiltinClass(CLSID_MessageCenterCmd, nullptr);
  }
  LRESULT Send(const std::string& job, const std::vector<std::string>& paths) {
    const std::u16string request = BuildSendFilesRequest(job, paths);
    // From another thread, over the published socket: as KVSendTo does.
    auto sent = std::async(std::launch::async, [&] {
      COPYDATASTRUCT data;
      // The length is in bytes, two for each UTF-16 unit, and the request's own closing zeros are
      // part of it.
      data.cbData = static_cast<DWORD>(request.size() * sizeof(char16_t));
      data.lpData = const_cast<char16_t*>(request.data());
      return kvui::SendCopyDataToTitle(kServerWindowCaption, data, 5000);
    });
    // The window answers on this thread, so it has to keep handling messages; waiting in get()
    // straight away would leave the request unanswered until its 5000 ms ran out. The lambda
    // refers to `request`, which outlives it because get() comes before the return.
    PumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return sent.get();
  }
};

TEST_F(SendFilesToServerTest, TheRightJobOpensTheSendFilesCommandWithTheFilesThatExist) {
  OpenServerJob(true);
  std::ofstream(dir_ + "/survey.xml") << "0123456789";
  // A missing file is left out and the request still succeeds; the 10 in the recorded call is the
  // length of "0123456789".
  EXPECT_EQ(Send("North", {dir_ + "/survey.xml", dir_ + "/gone.xml"}), 1);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].sub_id, kSendFilesSubId);
  EXPECT_EQ(Calls()[0].files, (std::vector<std::pair<std::string, uint64_t>>{{dir_ + "/survey.xml", 10}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/gone.xml"));

  EXPECT_EQ(Send("South", {dir_ + "/survey.xml"}), 0) << "another job's server answers FALSE";
  EXPECT_EQ(Calls().size(), 1u) << "and opens nothing";
}

// KVSendTo run as a program while this thread serves the window; what it
// says on standard error goes into `err` when given.
int RunSendTo(const std::vector<std::string>& args, std::string* err = nullptr) {
  const std::string program = std::string(KV_BUILD_DIR_PATH) + "/bin/KVSendTo";
  // These pointers lead into `program` and `args`, which both outlive the spawn; the closing null
  // pointer ends the list.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char said[] = "/tmp/kvsendto-said-XXXXXX";
  // A file instead of a pipe: the child can write any amount while nobody reads, and the text is
  // collected after it ended.
  const int said_fd = err != nullptr ? mkstemp(said) : -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (said_fd >= 0) posix_spawn_file_actions_adddup2(&actions, said_fd, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // WNOHANG makes waitpid return at once while the child runs, so the window is served in between.
  // A blocking wait would stop this thread from answering the very request KVSendTo is waiting on.
  if (spawned == 0) kvui::PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000);
  if (said_fd >= 0) {
    close(said_fd);
    // Opened anew by name, so reading begins at the start of the file wherever the child stopped
    // writing.
    std::ifstream in(said);
    err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(said);
  }
  // -1 stands for a program that did not start or was ended by a signal; it cannot be mistaken for
  // an exit code, which is 0 to 255.
  return spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit codes tell the outcomes apart: 0 when the job's server took the files, 1 when no server
// of that job answered, 2 when nothing was sent.
TEST_F(SendFilesToServerTest, KVSendToReachesTheRightJobAndIsRefusedByAnyOther) {
  OpenServerJob(true);
  std::ofstream(dir_ + "/survey.xml") << "0123456789";
  EXPECT_EQ(RunSendTo({"North", dir_ + "/survey.xml"}), 0);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].files, (std::vector<std::pair<std::string, uint64_t>>{{dir_ + "/survey.xml", 10}}));
  EXPECT_EQ(RunSendTo({"South", dir_ + "/survey.xml"}), 1) << "no server of that job";
  // A list longer than a request may carry is not sent at all.
  std::vector<std::string> long_list{"North"};
  // Six names of 100,000 characters come to over 600,000 units, more than 1.2 MB as UTF-16.
  for (int i = 0; i < 6; ++i) long_list.push_back(dir_ + "/" + std::string(100000, 'a' + i));
  EXPECT_EQ(RunSendTo(long_list), 2);
  EXPECT_EQ(Calls().size(), 1u) << "nothing else was opened";
}

TEST_F(SendFilesToServerTest, ATruncatedRequestNeverReachesTheWindow) {
  OpenServerJob(true);
  std::ofstream(dir_ + "/survey.xml") << "x";
  const std::u16string request = BuildSendFilesRequest("North", {dir_ + "/survey.xml"});
  const uint32_t size = static_cast<uint32_t>(request.size() * sizeof(char16_t));
  // The header is built by hand: 4 bytes of mark, 8 of tag and 4 of length, 16 in all, before the
  // request itself.
  std::string wire = "KVCD";
  const uint64_t tag = 0;
  wire.append(reinterpret_cast<const char*>(&tag), 8);
  wire.append(reinterpret_cast<const char*>(&size), 4);
  // The length above announces the whole request, but three units are held back, so the listener
  // gets less than it was promised.
  wire.append(reinterpret_cast<const char*>(request.data()), size - 6);  // the sender stopped early
  // Read here so that the sending thread works on a copy of the path and never touches the window.
  const std::string socket = window_->CopyDataListener().SocketPath();
  auto sent = std::async(std::launch::async,
                         [&] { return kvui::SendRawCopyDataRequest(socket, wire.data(), wire.size(), 5000); });
  PumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // -1 means that no answer came, unlike the 0 of a window that answers FALSE.
  EXPECT_EQ(sent.get(), -1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(window_->CopyDataListener().Delivered(), 0u);
}

}  // namespace

// With the module's own message centre: its "[Send files]" is never offered,
// yet the request must open its send-files dialog with the files.
TEST_F(ServerJobTest, KVSendToOpensTheMessageCentresOwnSendFilesDialog) {
  OpenServerJob(true);
  std::ofstream(dir_ + "/survey.xml") << "0123456789";
  // Dialogs are counted against this number, so any that were already open do not disturb the
  // checks.
  const size_t before = CElementDialog::LiveDialogs().size();
  EXPECT_EQ(RunSendTo({"North", dir_ + "/survey.xml"}), 0);
  // The exit code alone does not show that the dialog is up, so messages are handled until it
  // appears.
  PumpUntil([&] { return CElementDialog::LiveDialogs().size() > before; });
  EXPECT_EQ(CElementDialog::LiveDialogs().size(), before + 1) << "the send-files dialog is open";
  // Closed as its window's close box does: the dialog lets itself go.
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) SendMessage(dialog->GetSafeHwnd(), WM_CLOSE, 0, 0);
  PumpUntil([&] { return CElementDialog::LiveDialogs().size() == before; });
  EXPECT_EQ(CElementDialog::LiveDialogs().size(), before);
}

// A file that is not there (or is a folder) is refused by KVSendTo itself,
// naming it with the reason, exit 2: nothing reaches the server, which opens
// no dialog. Names are tried in German, Greek and Chinese too.
TEST_F(ServerJobTest, KVSendToRefusesAFileThatIsNotThereAndSendsNothing) {
  OpenServerJob(true);
  std::ofstream(dir_ + "/survey.xml") << "0123456789";
  const std::string missing = dir_ + "/Übersicht φάκελος 文件.xml";
  const size_t before = CElementDialog::LiveDialogs().size();
  // Each bad path is sent along with survey.xml, which exists: one bad file has to stop the whole
  // request, not just be left out as the server does with files that are gone.
  const struct {
    std::string path, says;
  } refused[] = {
      {missing, "KVSendTo: " + missing + ": No such file or directory\n"},
      {dir_ + "/jobs", "KVSendTo: " + dir_ + "/jobs: it is a folder, not a file\n"},
  };
  for (const auto& r : refused) {
    std::string err;
    EXPECT_EQ(RunSendTo({"North", dir_ + "/survey.xml", r.path}, &err), 2) << r.path << ": " << err;
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
  }
  std::string err;
  // A relative name this time; only the end of the message is compared, which leaves open how the
  // folder before it is written.
  EXPECT_EQ(RunSendTo({"North", "gone.xml"}, &err), 2);
  EXPECT_NE(err.find("gone.xml: No such file or directory"), std::string::npos) << err;
  // Checked at the listener as well as by the dialogs, since a request could arrive and still open
  // nothing.
  EXPECT_EQ(window_->CopyDataListener().Delivered(), 0u) << "a request reached the server";
  EXPECT_EQ(CElementDialog::LiveDialogs().size(), before) << "a dialog was opened";
}
