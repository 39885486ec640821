// The message centre's sending dialog of a server job outlives the job: it
// belongs to the message centre command, which every project shares, while
// the server's connection goes with the job's environment. After the job
// closed, the dialog's next poll finds no connection and says so (a test
// that means most under AddressSanitizer).
#include <fstream>
#include <string>
#include <vector>

#include "collaboration/centre/centre_ids.h"
#include "collaboration/centre/centre_settings.h"
#include "collaboration/server/remote_server_engine.h"
#include "collaboration/server/tests/server_job_fixture.h"
#include "platform/dialogs/element_dialog.h"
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

// While it lives, the server windows the engine makes listen on loopback.
class LoopbackServers {
 public:
  explicit LoopbackServers(const TSIP::TConnectionSetup& setup) { SetRemoteServerSetup(setup); }
  ~LoopbackServers() { SetRemoteServerSetup(TSIP::TConnectionSetup()); }
  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;
};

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

  // "[Send files]" on a file object for it, as the server's Send To does.
  ComPtr<IPropertyObject> file;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostFileObject, job_.env.Get(), &file), S_OK);
  file->set_Value(1, TStoredBinValue::Text(path.c_str()), 0, 1, nullptr);
  file->set_Value(7, TStoredBinValue::Of<uint64_t>(kBinUnsigned, 4), 0, 1, nullptr);
  ComPtr<IPropertyObjectSet> files;
  ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &files), S_OK);
  files->insert(file.Get(), 0, nullptr, -1);
  ComPtr<IUnknown> found;
  ASSERT_EQ(KVCoFindObject(job_.env.Get(), CLSID_MessageCenterCmd, &found), S_OK);
  ComPtr<IPropertyObjectCommand> command = As<IPropertyObjectCommand>(found.Get());
  ASSERT_TRUE(command);
  ComPtr<IUnknown> outcome;
  ASSERT_EQ(command->CmdExecute(files.Get(), kSendFilesSubId, 0, job_.env.Get(), nullptr, nullptr, &outcome), S_OK);

  // bob ticked, "Send" pressed: his sending dialog polls the connection.
  CElementDialog* send_files = DialogWith(centre::kSendFilesButtonId);
  ASSERT_NE(send_files, nullptr);
  HWND receivers = Control(send_files->GetSafeHwnd(), centre::kReceiversId);
  ASSERT_NE(receivers, nullptr);
  ASSERT_EQ(SendMessage(receivers, LVM_GETITEMCOUNT, 0, 0), 1);
  LVITEM tick;
  tick.stateMask = LVIS_STATEIMAGEMASK;
  tick.state = INDEXTOSTATEIMAGEMASK(2);
  SendMessage(receivers, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&tick));
  ASSERT_TRUE(send_files->PressElement(send_files->GetRoot().FindElementById(centre::kSendFilesButtonId)));
  kvui::Pump();
  CElementDialog* sending = DialogWith(centre::kAllFilesBarId);
  ASSERT_NE(sending, nullptr);
  const HWND sending_window = sending->GetSafeHwnd();

  // The server's project closes while the dialog is up; the dialog goes on
  // polling every second.
  TEnvironment::From(job_.env.Get())->Close();
  if (ComPtr<IKorvelToolsProject> project = As<IKorvelToolsProject>(job_.project.Get())) project->Close();
  job_ = {};
  ASSERT_EQ(FindWindow(nullptr, kServerWindowCaption), nullptr) << "the server window went with its job";
  PumpUntil([] { return false; }, 3000);
  ASSERT_TRUE(IsWindow(sending_window));
  EXPECT_TRUE(Shows(sending_window, "Not connected")) << "nothing more can be sent, and the dialog says so";

  // The centre command outlives the test: its dialogs are closed as their
  // close boxes close them, so a later test opens its own.
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) SendMessage(dialog->GetSafeHwnd(), WM_CLOSE, 0, 0);
  PumpUntil([] { return CElementDialog::LiveDialogs().empty(); });
  EXPECT_TRUE(CElementDialog::LiveDialogs().empty());
}

}  // namespace
