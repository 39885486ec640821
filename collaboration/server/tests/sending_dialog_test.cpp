// The message centre's sending dialog of a server job, driven as a user
// drives it: files for users the server cannot send to are said not sent,
// with why, in the dialog and in the server's log. The dialog outlives the
// job: it belongs to the message centre command, which every project
// shares, while the server's connection goes with the job's environment.
// After the job closed, the dialog's next poll finds no connection and says
// so (a test that means most under AddressSanitizer).
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "collaboration/centre/centre_ids.h"
#include "collaboration/centre/centre_settings.h"
#include "collaboration/server/remote_server_engine.h"
#include "collaboration/server/tests/server_job_fixture.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/list_box_element.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/environment.h"
#include "platform/testing/window_lookup.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using kvtest::Control;
using kvtest::Descendants;

std::string TextOf(HWND hwnd) {
  std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  GetWindowText(hwnd, text.data(), static_cast<int32_t>(text.size()));
  text.resize(text.find('\0'));
  return text;
}

// The dialog that is up and holds an element of that id.
CElementDialog* DialogWith(int32_t id) {
  for (CElementDialog* dialog : CElementDialog::LiveDialogs())
    if (dialog->GetSafeHwnd() != nullptr && dialog->GetRoot().FindElementById(id) != nullptr) return dialog;
  return nullptr;
}

bool Shows(HWND dialog, const std::string& text) {
  for (HWND hwnd : Descendants(dialog))
    if (TextOf(hwnd) == text) return true;
  return false;
}

// The entries of the sending dialog's list of ended files.
std::vector<std::string> EndedFiles(CElementDialog* dialog) {
  std::vector<std::string> ended;
  auto* list = dynamic_cast<CListBoxDialogElem*>(dialog->GetRoot().FindElementById(centre::kEndedFilesId));
  for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) ended.push_back(list->GetText(i));
  return ended;
}

// The sending dialogs up now, by their receiver's name as they show it.
std::map<std::string, CElementDialog*> SendingDialogs() {
  std::map<std::string, CElementDialog*> found;
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) {
    if (dialog->GetSafeHwnd() == nullptr || dialog->GetRoot().FindElementById(centre::kEndedFilesId) == nullptr)
      continue;
    for (const char* name : {"somchai", "deniz"})
      if (Shows(dialog->GetSafeHwnd(), name)) found[name] = dialog;
  }
  return found;
}

// While it lives, the server windows the engine makes listen on loopback.
class LoopbackServers {
 public:
  explicit LoopbackServers(const TSIP::TConnectionSetup& setup) { SetRemoteServerSetup(setup); }
  ~LoopbackServers() { SetRemoteServerSetup(TSIP::TConnectionSetup()); }
  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;
};

// The job closes as the host closes it: its environment, then its project.
void CloseJob(ServerJob& job) {
  TEnvironment::From(job.env.Get())->Close();
  ComPtr<IKorvelToolsProject> project;
  if (job.project) job.project->QueryInterface(IID_OF(IKorvelToolsProject), project.AsVoidOut());
  if (project) project->Close();
  job = {};
}

// The centre command outlives a test: its dialogs are closed as their
// close boxes close them, so a later test opens its own.
void CloseDialogs() {
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) SendMessage(dialog->GetSafeHwnd(), WM_CLOSE, 0, 0);
  kvui::PumpUntil([] { return CElementDialog::LiveDialogs().empty(); }, 10000);
  EXPECT_TRUE(CElementDialog::LiveDialogs().empty());
}

// "[Send files]" on one file for the job's environment; the send-files
// dialog it opens.
CElementDialog* OpenSendFiles(IUnknown* environment, const std::string& path) {
  ComPtr<IPropertyObject> file;
  if (KVCoGetNewObj(CLSID_HostFileObject, environment, &file) != S_OK) return nullptr;
  file->set_Value(1, TStoredBinValue::Text(path.c_str()), 0, 1, nullptr);
  file->set_Value(7, TStoredBinValue::Of<uint64_t>(kBinUnsigned, 4), 0, 1, nullptr);
  ComPtr<IPropertyObjectSet> files;
  if (KVCoCreatePropertyObjectSet(nullptr, &files) != S_OK) return nullptr;
  files->insert(file.Get(), 0, nullptr, -1);
  ComPtr<IUnknown> found;
  if (KVCoFindObject(environment, CLSID_MessageCenterCmd, &found) != S_OK) return nullptr;
  ComPtr<IPropertyObjectCommand> command;
  found->QueryInterface(IID_OF(IPropertyObjectCommand), command.AsVoidOut());
  ComPtr<IUnknown> outcome;
  if (!command || command->CmdExecute(files.Get(), kSendFilesSubId, 0, environment, nullptr, nullptr, &outcome) != S_OK)
    return nullptr;
  return DialogWith(centre::kSendFilesButtonId);
}

// Ticks the receiver in `row` of the send-files dialog's list.
void Tick(HWND receivers, int32_t row) {
  LVITEM tick;
  tick.stateMask = LVIS_STATEIMAGEMASK;
  tick.state = INDEXTOSTATEIMAGEMASK(2);
  SendMessage(receivers, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&tick));
}

// somchai may log in but is not online; deniz is a name in the message
// centre that the server's users do not hold. Both are ticked and "Send"
// pressed: each sending dialog says, for the file, that it was not sent
// and why, and finishes; the server's log says the same beside the file's
// name.
TEST_F(ServerJobTest, AFileForAUserWhoIsNotOnlineIsSaidNotSentInTheSendingDialogAndTheLog) {
  const LoopbackServers loopback(Loopback());
  ComPtr<IUnknown> engine;
  ASSERT_EQ(KVCoFindObject(root_.Get(), CLSID_RemoteServerEngine, &engine), S_OK);
  job_ = NewJob(JobPath());
  ASSERT_TRUE(job_.env);
  SetServerType(1, true);
  ComPtr<IPropertyObject> somchai = User("somchai", "secret-s");
  Grant(somchai.Get(), "somchai");
  ASSERT_EQ(AddMessageUser("deniz", nullptr, kMsgUserOnline), S_OK);
  const std::string path = dir_ + "/Ölçüm raporu.txt";
  std::ofstream(path) << "rapor";

  CElementDialog* send_files = OpenSendFiles(job_.env.Get(), path);
  ASSERT_NE(send_files, nullptr);
  HWND receivers = Control(send_files->GetSafeHwnd(), centre::kReceiversId);
  ASSERT_NE(receivers, nullptr);
  ASSERT_EQ(SendMessage(receivers, LVM_GETITEMCOUNT, 0, 0), 2);
  Tick(receivers, 0);
  Tick(receivers, 1);
  ASSERT_TRUE(send_files->PressElement(send_files->GetRoot().FindElementById(centre::kSendFilesButtonId)));
  kvui::Pump();
  std::map<std::string, CElementDialog*> sending = SendingDialogs();
  ASSERT_EQ(sending.size(), 2u);
  ASSERT_TRUE(PumpUntil([&] {
    return Shows(sending["somchai"]->GetSafeHwnd(), "Close") && Shows(sending["deniz"]->GetSafeHwnd(), "Close");
  }, 5000)) << "both dialogs finish";

  EXPECT_TRUE(Shows(sending["somchai"]->GetSafeHwnd(), "somchai is not online: the file was not sent"));
  EXPECT_EQ(EndedFiles(sending["somchai"]), (std::vector<std::string>{path + ": not sent: somchai is not online"}));
  EXPECT_TRUE(Shows(sending["deniz"]->GetSafeHwnd(), "deniz is not a user of this job: the file was not sent"));
  EXPECT_EQ(EndedFiles(sending["deniz"]),
            (std::vector<std::string>{path + ": not sent: deniz is not a user of this job"}));
  EXPECT_TRUE(Logged("File 'Ölçüm raporu.txt' not sent to somchai: somchai is not online", kLogError));
  EXPECT_TRUE(Logged("File 'Ölçüm raporu.txt' not sent to deniz: deniz is not a user of this job", kLogError));

  CloseJob(job_);
  CloseDialogs();
}

TEST_F(ServerJobTest, ASendingDialogWhoseServerJobClosedStopsAskingItsConnection) {
  // The job as the host opens it: the module's server engine, made as the
  // host makes every command, hears of the job's environment; its agent
  // makes the job's server window and enters its connection, and serves
  // the job once it is a server job.
  const LoopbackServers loopback(Loopback());
  ComPtr<IUnknown> engine;
  ASSERT_EQ(KVCoFindObject(root_.Get(), CLSID_RemoteServerEngine, &engine), S_OK);
  job_ = NewJob(JobPath());
  ASSERT_TRUE(job_.env);
  ASSERT_NE(FindWindow(nullptr, kServerWindowCaption), nullptr);
  SetServerType(1, true);
  ASSERT_EQ(AddMessageUser("bob", nullptr, kMsgUserOnline), S_OK);
  const std::string path = dir_ + "/plan.txt";
  std::ofstream(path) << "plan";

  // "[Send files]" on a file object for it, as the server's Send To does;
  // bob ticked, "Send" pressed: his sending dialog polls the connection.
  CElementDialog* send_files = OpenSendFiles(job_.env.Get(), path);
  ASSERT_NE(send_files, nullptr);
  HWND receivers = Control(send_files->GetSafeHwnd(), centre::kReceiversId);
  ASSERT_NE(receivers, nullptr);
  ASSERT_EQ(SendMessage(receivers, LVM_GETITEMCOUNT, 0, 0), 1);
  Tick(receivers, 0);
  ASSERT_TRUE(send_files->PressElement(send_files->GetRoot().FindElementById(centre::kSendFilesButtonId)));
  kvui::Pump();
  CElementDialog* sending = DialogWith(centre::kAllFilesBarId);
  ASSERT_NE(sending, nullptr);
  const HWND sending_window = sending->GetSafeHwnd();

  // The server's project closes while the dialog is up; the dialog goes on
  // polling every second.
  CloseJob(job_);
  ASSERT_EQ(FindWindow(nullptr, kServerWindowCaption), nullptr) << "the server window went with its job";
  PumpUntil([] { return false; }, 3000);
  ASSERT_TRUE(IsWindow(sending_window));
  EXPECT_TRUE(Shows(sending_window, "Not connected")) << "nothing more can be sent, and the dialog says so";
  EXPECT_EQ(EndedFiles(sending), (std::vector<std::string>{path + ": not sent: the remote server's connection went"}));
  CloseDialogs();
}

}  // namespace
