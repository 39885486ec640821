// The message centre as the host and a user reach it: one view per project
// brought forward when run again, the hidden "[Send files]", the users
// list's filter, menu, open-file prompt and file drop, and the view closing
// when the project stops being a served job.
#include <filesystem>
#include <fstream>
#include <string>

#include "collaboration/centre/centre_settings.h"
#include "collaboration/centre/message_center.h"
#include "collaboration/centre/tests/centre_fixture.h"
#include "collaboration/client/remote_connections.h"
#include "collaboration/messages/history_list_elem.h"
#include "platform/framework/stored_value.h"
#include "platform/host/views/module_view.h"
#include "platform/host/views/view_site.h"
#include "platform/shell/global_memory.h"
#include "platform/gdi/image_list.h"
#include "platform/shell/html_help.h"
#include "platform/testing/bmp_pixels.h"
#include "platform/testing/window_lookup.h"
#include "platform/ui/splitter.h"
#include "platform/ui/tab_control.h"
#include "platform/shell/shell_data.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/list_view.h"
#include "transport/connection/inter_connection.h"

namespace {

// While it lives, a remote server on loopback serves the job of the
// environment: its connection entered as the server's window enters its own.
class ServedJob {
 public:
  // The server is started first and only then registered, so a lookup by environment finds a
  // connection that already serves. A failed start is recorded by EXPECT and does not stop the
  // constructor, so the destructor's two steps still have a registration to undo.
  explicit ServedJob(IUnknown* environment) : environment_(environment) {
    EXPECT_EQ(connection_.StartServer("Survey"), 0);
    RegisterRemoteConnection(TRemoteConnectionRole::kServer, environment_, &connection_);
  }
  // Undoes the constructor in reverse. The connection is unregistered while it still runs, so that
  // a lookup in between cannot hand out a stopped server, and the registered address is withdrawn
  // before the member behind it is destroyed.
  ~ServedJob() {
    UnregisterRemoteConnection(TRemoteConnectionRole::kServer, environment_, &connection_);
    connection_.StopServer();
  }
  // Copying is barred because the registration holds the address of this object's own connection_.
  // A copy would carry a second connection that was not registered, and its destructor would try
  // to unregister it.
  ServedJob(const ServedJob&) = delete;
  ServedJob& operator=(const ServedJob&) = delete;

 private:
  static TSIP::TConnectionSetup Loopback() {
    TSIP::TConnectionSetup setup;
    setup.bindAddress = "127.0.0.1";
    setup.hostName = "127.0.0.1";
    setup.serverPort = 0;
    setup.terminalOptions["FilePort"] = "0";
    return setup;
  }

  // A plain pointer without a reference of its own: the environment must outlive this object. A
  // test meets that by keeping ServedJob as a local, which goes before TearDown takes the
  // environment down.
  IUnknown* environment_;
  TSIP::TInterConnection connection_{nullptr, Loopback()};
};

// Tests open the centre in one of two ways. Run() executes the fixture's own command_, so View(),
// Users() and SendFilesDialogs() can reach its C++ objects directly. OpenModuleCentre() goes
// through the host by class id, and that centre is then driven only by window handles and
// messages, with SelectUser, RightClick and SessionWindow. Keep to one set of helpers per test,
// since View() and the site lookup start from different places.
class MessageCenter : public CentreTest {
 protected:
  void SetUp() override {
    // The base comes first because env_, project_ and dir_, which the lines below use, are its
    // members.
    CentreTest::SetUp();
    command_ = new CComObject<CMessageCenterCmd>();
    // A CComObject made with new starts with a reference count of zero. This reference keeps the
    // command alive for the whole test and is paired with the Release in TearDown.
    command_->AddRef();
    selection_ = TComPropertyObjectSet::NewObj(1, false);
    selection_.get()->insert(project_.Get(), 0, nullptr, -1);
    files_dir_ = dir_ + "/files";
    std::filesystem::create_directory(files_dir_);
    // Each file holds its own name and an exclamation mark, so "a.txt" contains "a.txt!", which is
    // 6 bytes. The sizes expected in the tests rest on this: two files give 12 bytes and three
    // give 18.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(files_dir_ + "/" + name) << name << "!";
    ComPtr<IServiceProvider> services;
    env_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut());
    services->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite), site_.AsVoidOut());
  }
  // Order matters here. The views are closed and the messages this leaves behind are pumped while
  // the command, the site and the environment still exist; only then are the references dropped
  // and the base torn down.
  void TearDown() override {
    kv::views::CloseAllModuleViews();
    kvui::Pump();
    site_.Reset();
    command_->Release();
    CentreTest::TearDown();
  }
  // Runs the command as the host does and shows the view it hands back.
  HRESULT Run(int32_t sub_id = 0, IPropertyObjectSet* selection = nullptr) {
    // The view reaches the site only when the command returns S_OK together with a result.
    // Otherwise the command's own code is returned as it is, so a caller sees S_FALSE or an error
    // unchanged.
    ComPtr<IUnknown> result;
    HRESULT hr = command_->CmdExecute(selection != nullptr ? selection : selection_.get(), sub_id, 0, env_.Get(),
                                      nullptr, nullptr, &result);
    if (hr == S_OK && result) hr = site_->ShowView(result.Get(), env_.Get(), project_.Get(), CLSID_MessageCenterCmd);
    return hr;
  }
  // The pointer returned is borrowed: the local ComPtr lets go on return, so it is good only while
  // the view stays open elsewhere. It is null when no view is found, and Users() follows it
  // without a check, so a test must have run the command successfully before using the list.
  CMessageCenterView* View() {
    ComPtr<IPropertyObjectView> view = FindMessageCenterView(selection_.get(), env_.Get());
    return static_cast<CMessageCenterView*>(view.Get());
  }
  CUsersListElem& Users() { return View()->Dialog()->Users(); }
  // Picks the send-files dialogs out of everything the command's dialog list holds, in list order.
  // The pointers are borrowed from that list, so ask again after anything that may close a dialog.
  std::vector<CMsgSendFilesDlg*> SendFilesDialogs() {
    std::vector<CMsgSendFilesDlg*> found;
    for (CModelessDialog* d : command_->Dialogs()->Dialogs())
      if (auto* s = dynamic_cast<CMsgSendFilesDlg*>(d)) found.push_back(s);
    return found;
  }
  // Adds to the selection and leaves other rows as they are, so calling it for "alice" and then
  // "bob" selects both. A name that is not listed changes nothing and raises no failure here.
  void Select(const char* name) {
    TPropObjSetListWindow& list = Users().List();
    for (int32_t row = 0; row < list.GetItemCount(); ++row)
      if (GetPropertyString(list.GetRowObject(row), kMsgUserName) == name)
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  }
  // Reads the names from the row objects and sorts them, so that expectations do not depend on the
  // order in which the list shows its users.
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    TPropObjSetListWindow& list = Users().List();
    for (int32_t row = 0; row < list.GetItemCount(); ++row)
      names.emplace_back(GetPropertyString(list.GetRowObject(row), kMsgUserName));
    std::sort(names.begin(), names.end());
    return names;
  }
  // Queues the answer for a menu that is not up yet, so it has to be called before the step that
  // opens the menu.
  static void Choose(const char* item) { kvui::AddScriptedAnswer({"", std::nullopt, item}); }
  // A right click on the users list, as the message loop brings it.
  void RightClickUsers() {
    HWND list = Users().List().GetSafeHwnd();
    CPoint point{10, 10};
    // WM_CONTEXTMENU carries screen coordinates, while the point chosen is inside the list's
    // client area.
    ClientToScreen(list, &point);
    // The position is packed with y in the high word and x in the low word. The mask keeps a
    // negative x from spilling into y: x = -1 becomes 0xFFFF. The message is only queued here; the
    // menu opens, and takes its scripted answer, during the Pump below.
    ASSERT_TRUE(PostMessage(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list),
                            (static_cast<LPARAM>(point.y) << 16) | (point.x & 0xFFFF)));
    kvui::Pump();
  }
  // The history view the site holds for that user, and its list window.
  HWND HistoryOf(IPropertyObject* user) {
    ComPtr<IPropertyObjectView> view;
    // The site is asked by command class and user together, so a history filed under one user is
    // not found through another. A missing view gives a null handle, which tests use to show that
    // no history was opened for someone.
    if (site_->FindView(CLSID_MsgHistoryCmd, user, &view) != S_OK || !view) return nullptr;
    HWND hwnd = nullptr;
    view->get_Window(&hwnd);
    return hwnd;
  }
  static int32_t Rows(HWND list) { return static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)); }
  // Reads column 3, where the history list keeps the message text, row by row. Order is kept, so
  // tests may use a position in the result as a row number for SelectRow.
  static std::vector<std::string> Texts(HWND list) {
    std::vector<std::string> texts;
    for (int32_t row = 0; row < Rows(list); ++row) texts.push_back(Cell(list, row, 3));
    return texts;
  }
  // Writes the state of every row, selecting the chosen one and clearing the rest, so exactly one
  // row is selected whatever was selected before. This differs from SelectUser, which only adds. A
  // row number outside the list clears the selection.
  static void SelectRow(HWND list, int32_t chosen) {
    for (int32_t row = 0; row < Rows(list); ++row) {
      LVITEM item;
      item.state = row == chosen ? LVIS_SELECTED : 0;
      item.stateMask = LVIS_SELECTED;
      SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
  }
  // The module's own message centre, run by the host for the project: its
  // users list window (the centre's view sits in the view site).
  HWND OpenModuleCentre() {
    // A failed command is only recorded; the lookup below then decides the result. Callers get
    // null when no centre stands in the site and must check for it before sending messages to the
    // window.
    EXPECT_EQ(KVCoExecCommand(env_.Get(), CLSID_MessageCenterCmd, selection_.get(), 0, 0, nullptr, nullptr, nullptr,
                              false),
              S_OK);
    ComPtr<IPropertyObjectView> view;
    if (site_->FindView(CLSID_MessageCenterCmd, project_.Get(), &view) != S_OK || !view) return nullptr;
    HWND window = nullptr;
    view->get_Window(&window);
    return kvtest::Control(window, 1);
  }
  // The counterpart of Select for a list known only by its window: it compares the text in column
  // 0 and adds the matching row to the selection, so two calls select two users.
  static void SelectUser(HWND list, const char* name) {
    for (int32_t row = 0; row < Rows(list); ++row) {
      if (Cell(list, row, 0) != name) continue;
      LVITEM item;
      item.state = LVIS_SELECTED;
      item.stateMask = LVIS_SELECTED;
      SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
  }
  static void RightClick(HWND list) {
    CPoint point{10, 10};
    ClientToScreen(list, &point);
    ASSERT_TRUE(PostMessage(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list),
                            (static_cast<LPARAM>(point.y) << 16) | (point.x & 0xFFFF)));
    kvui::Pump();
  }
  // The module's session dialog (the live dialog holding the tabs), if up.
  static HWND SessionWindow() {
    // The dialog is recognised by owning an element with the tabs' id, not by its title, since the
    // title follows the active tab. The first match wins, and null means that no session dialog is
    // up.
    for (CElementDialog* dialog : CElementDialog::LiveDialogs())
      if (dialog->GetRoot().FindElementById(centre::kTabsId) != nullptr) return dialog->GetSafeHwnd();
    return nullptr;
  }
  // A null session gives an empty list, the same answer as a dialog without tabs. Tests can
  // therefore pass SessionWindow() straight in and expect {} when no conversation was opened.
  static std::vector<YString> TabTexts(HWND session) {
    std::vector<YString> texts;
    HWND tabs = session != nullptr ? kvtest::Control(session, centre::kTabsId) : nullptr;
    if (tabs == nullptr) return texts;
    const auto count = static_cast<int32_t>(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int32_t i = 0; i < count; ++i) {
      char text[128] = {};
      TCITEM item;
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      texts.emplace_back(text);
    }
    return texts;
  }
  // The row travels in the message's WPARAM and the column in iSubItem. Text longer than the
  // 512-byte buffer is cut to fit.
  static std::string Cell(HWND list, int32_t row, int32_t column) {
    char text[512] = {};
    LVITEM item;
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  void Say(const char* from, const char* to, const char* text, uint32_t direction) {
    // The record takes the receiver before the sender, the reverse of this helper's parameters:
    // Say("alice", "Survey", ...) stores "Survey" first and "alice" second. All messages get the
    // same time, so time cannot tell them apart. The ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(AddMessage({to, from, text, direction, TGPSTime(2026, 12, 13, 8, 30, 0), false, false}, nullptr), S_OK);
  }

  CComObject<CMessageCenterCmd>* command_ = nullptr;
  TComPropertyObjectSet selection_;
  ComPtr<IPropertyObjectViewSite> site_;
  std::string files_dir_;
};

TEST_F(MessageCenter, RunningItAgainBringsTheOpenViewForward) {
  uint32_t state = 0;
  EXPECT_EQ(command_->CmdCanExecute(selection_.get(), 0, &state, env_.Get()), S_OK);
  // Bit 2 of the state tells whether the view is already open: clear here before the first run,
  // set at the end once the view stands.
  EXPECT_EQ(state & 2, 0u);
  ASSERT_EQ(Run(), S_OK);
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(View()->get_Type(), kMessageCenterViewType);
  // Taken after the first run, so that the difference counts only what the second run does: one
  // activation and no new frame.
  const int32_t activations = kv::views::ViewActivationCount();
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(kv::views::ViewActivationCount(), activations + 1);
  EXPECT_EQ(kv::views::ModuleViewFrames().size(), 1u) << "no second view";
  // Cleared again so that the bit tested below must come from this call and not from the earlier
  // one.
  state = 0;
  EXPECT_EQ(command_->CmdCanExecute(selection_.get(), 0, &state, env_.Get()), S_OK);
  EXPECT_EQ(state & 2, 2u);

  // Three refusals that differ: a null selection is an invalid argument, a flags value of 1 has
  // its own error code, and a selection with nothing in it is no error but S_FALSE.
  EXPECT_EQ(command_->CmdExecute(nullptr, 0, 0, env_.Get(), nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(command_->CmdExecute(selection_.get(), 0, 1, env_.Get(), nullptr, nullptr, nullptr),
            KV_E_MESSAGE_CENTER_FLAGS);
  TComPropertyObjectSet empty = TComPropertyObjectSet::NewObj(1, false);
  EXPECT_EQ(command_->CmdExecute(empty.get(), 0, 0, env_.Get(), nullptr, nullptr, nullptr), S_FALSE);
}

TEST_F(MessageCenter, TheHiddenSendFilesIsNeverOfferedButOpensTheDialogForItsFiles) {
  // The sub id is refused when the host asks whether it can run, yet CmdExecute accepts it below.
  // The query also has to cope with a null state pointer.
  EXPECT_EQ(command_->CmdCanExecute(selection_.get(), kSendFilesSubId, nullptr, env_.Get()), S_FALSE);
  TComPropertyObjectSet files = TComPropertyObjectSet::NewObj(1, false);
  for (const char* name : {"a.txt", "b.txt"}) {
    ComPtr<IPropertyObject> file = New(CLSID_HostFileObject);
    SetText(file.Get(), 1, (files_dir_ + "/" + name).c_str());
    // The size is set by hand to the 6 bytes each file holds. The dialog adds the two objects up,
    // 6 + 6, and shows "12.0 bytes".
    file->set_Value(7, TStoredBinValue::Of<uint64_t>(kBinUnsigned, 6), 0, 1, nullptr);
    files.get()->insert(file.Get(), 0, nullptr, -1);
  }
  EXPECT_EQ(command_->CmdExecute(files.get(), kSendFilesSubId, 0, env_.Get(), nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(SendFilesDialogs().size(), 1u);
  CMsgSendFilesDlg* dialog = SendFilesDialogs()[0];
  EXPECT_EQ(dialog->CountText(), "2");
  EXPECT_EQ(dialog->SizeText(), "12.0 bytes");
  // No remote server serves this job, so nobody could get the files: no
  // receiver is offered, and the dialog says why where they would be.
  EXPECT_EQ(dialog->Receivers(), nullptr);
  EXPECT_EQ(kvtest::Control(dialog->GetSafeHwnd(), centre::kReceiversId), nullptr);
  const HWND why = kvtest::Control(dialog->GetSafeHwnd(), centre::kNoReceiversId);
  ASSERT_NE(why, nullptr);
  char text[256] = {};
  GetWindowText(why, text, sizeof text);
  EXPECT_EQ(std::string(text),
            "No receivers: files are sent only from a job that the remote server serves here, and this job is not "
            "served.");
  EXPECT_FALSE(dialog->SendButton().IsElemEnabled());
  // Send() is called directly, past the disabled button, to show that it refuses by itself when
  // there is no receiver.
  EXPECT_EQ(dialog->Send(), S_FALSE);
}

TEST_F(MessageCenter, OfflineUsersShowOnlyWhenAskedAndTheChoiceIsKept) {
  NewMessageUser("alice", kMsgUserOnline);
  NewMessageUser("bob", kMsgUserOffline);
  // Written before the view opens, so that it starts with offline users hidden whatever the
  // default is. Only "alice" is then listed.
  centre::WriteCentreSetting(env_.Get(), centre::kShowOfflineKey, 0);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Listed(), std::vector<std::string>{"alice"});
  Choose("Show offline");
  Users().ShowContextMenu(CPoint{10, 10});
  EXPECT_EQ(Listed(), (std::vector<std::string>{"alice", "bob"}));
  // Nothing selected: the menu holds only "Show offline", now checked.
  EXPECT_EQ(kvui::PromptTranscript().back().text, "Show offline\n");
  kv::views::CloseAllModuleViews();
  kvui::Pump();
  // The fallback 7 is a value the test did not store. Getting 1 therefore proves that the choice
  // was written and outlived the view, and is not merely the default coming back.
  EXPECT_EQ(centre::ReadCentreSetting(env_.Get(), centre::kShowOfflineKey, 7), 1);
}

TEST_F(MessageCenter, TheMenuOfSelectedUsersOpensSessionsAndSendsChosenFiles) {
  // Has to stand before the send-files dialog opens: without a served job that dialog offers no
  // receivers, and the checks on ticked users at the end would have nothing to look at.
  ServedJob served(env_.Get());
  NewMessageUser("alice", kMsgUserOnline);
  NewMessageUser("bob", kMsgUserOnline);
  ASSERT_EQ(Run(), S_OK);
  Select("alice");
  Choose("Message");
  Users().ShowContextMenu(CPoint{10, 10});
  // The transcript gives one menu item per line, with an empty line between groups and notes such
  // as "(default)" in brackets.
  EXPECT_EQ(kvui::PromptTranscript().back().text,
            "Message (default)\nSend file(s)\n\nRead history\n\nShow offline (checked)\n");
  CMessageSessionDlg* session = CUsersListElem::SessionDialog();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->Tabs().GetPageCount(), 1);
  EXPECT_EQ(session->Tabs().GetPage(0)->Caption(), "alice");

  // Two answers are queued for one call and used in order: the first picks the menu item, and the
  // second answers the "Open" prompt that this item brings up. "alice" is still selected from
  // above.
  Choose("Send file(s)");
  // Several chosen files come back as one string joined with "|". Here the sizes come from the
  // files on disk: 3 files of 6 bytes make the 18.0 bytes expected below.
  kvui::AddScriptedAnswer({"Open", std::nullopt,
                           files_dir_ + "/a.txt|" + files_dir_ + "/b.txt|" + files_dir_ + "/c.txt"});
  Users().ShowContextMenu(CPoint{10, 10});
  ASSERT_EQ(SendFilesDialogs().size(), 1u);
  EXPECT_EQ(SendFilesDialogs()[0]->CountText(), "3");
  EXPECT_EQ(SendFilesDialogs()[0]->SizeText(), "18.0 bytes");
  ASSERT_NE(SendFilesDialogs()[0]->Receivers(), nullptr);
  CMsgUsersSelectElem& receivers = *SendFilesDialogs()[0]->Receivers();
  // Both users are offered, but only the one selected in the centre's list starts out ticked.
  EXPECT_TRUE(receivers.List().GetCheck(receivers.FindUserItem("alice")));
  EXPECT_FALSE(receivers.List().GetCheck(receivers.FindUserItem("bob")));
}

TEST_F(MessageCenter, ADropOfFilesOntoAUserOpensTheSendFilesDialogForHim) {
  NewMessageUser("alice", kMsgUserOnline);
  ASSERT_EQ(Run(), S_OK);
  // One path exists and one does not, so a count of 1 shows that the missing file was dropped from
  // the list without the whole drop failing.
  const std::vector<std::string> paths = {files_dir_ + "/a.txt", files_dir_ + "/missing.txt"};
  ComPtr<IDataObject> data;
  ASSERT_EQ(kvshell::NewItemsDataObject("", {}, paths, &data), S_OK);
  IDropTarget* target = Users().DropTarget();
  DWORD effect = DROPEFFECT_COPY;
  // An OLE drag always begins with DragEnter, so the target is told of the data before either
  // Drop.
  EXPECT_EQ(target->DragEnter(data.Get(), 0, POINTL{}, &effect), S_OK);
  TPropObjSetListWindow& list = Users().List();
  CRect row;
  list.GetItemRect(0, &row, LVIR_BOUNDS);
  CPoint on_row{row.left + 2, row.top + 2};
  ClientToScreen(list.GetSafeHwnd(), &on_row);
  // The list has a single row, so 40 pixels under its bottom edge is empty space. Both points are
  // converted because a drop position is given in screen coordinates while the row's rectangle is
  // in client coordinates.
  CPoint below{row.left + 2, row.bottom + 40};
  ClientToScreen(list.GetSafeHwnd(), &below);
  EXPECT_EQ(target->Drop(data.Get(), 0, POINTL{below.x, below.y}, &effect), S_FALSE) << "no user there";
  EXPECT_TRUE(SendFilesDialogs().empty());
  EXPECT_EQ(target->Drop(data.Get(), 0, POINTL{on_row.x, on_row.y}, &effect), S_OK);
  ASSERT_EQ(SendFilesDialogs().size(), 1u);
  EXPECT_EQ(SendFilesDialogs()[0]->CountText(), "1") << "a file that cannot be opened is left out";
}

TEST_F(MessageCenter, TheViewClosesWhenTheProjectStopsBeingAServedJob) {
  ASSERT_EQ(Run(), S_OK);
  // First a change that must leave the view open: property 61 becomes 1 and property 12 gets a
  // text, and the view is still there after a pump. Only setting 61 back to 0 closes it, so a mere
  // change of the project is not enough.
  project_->set_Value(61, TStoredBinValue::Of<uint32_t>(kBinUnsigned, 1), 0, 1, nullptr);
  project_->set_Value(12, TStoredBinValue::Text("surveyor"), 0, 1, nullptr);
  kvui::Pump();
  EXPECT_NE(View(), nullptr);
  project_->set_Value(61, TStoredBinValue::Of<uint32_t>(kBinUnsigned, 0), 0, 1, nullptr);
  kvui::Pump();
  EXPECT_EQ(View(), nullptr);
  // A second round of messages is let through before the frames are counted, because the frame
  // around the view is checked apart from the view itself.
  kvui::Pump();
  EXPECT_TRUE(kv::views::ModuleViewFrames().empty()) << "no empty frame is left";
}

// "Read history" runs the history command, which the host never offers,
// through the host: its view goes to the view site and lists the chosen
// users' messages.
TEST_F(MessageCenter, ReadHistoryOpensTheHistoryOfTheSelectedUsersInTheViewSite) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice", kMsgUserOnline);
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  NewMessageUser("carol", kMsgUserOnline);
  // One message for each case. The first comes from "alice", the second concerns neither chosen
  // user, and the third goes from "carol" to "bob". With "alice" and "bob" selected, the history
  // must therefore hold the first and the third.
  Say("alice", "Survey", "from alice", kMessageIncoming);
  Say("Survey", "carol", "to carol", kMessageOutgoing);
  Say("carol", "bob", "passing", kMessageTransit);
  EXPECT_EQ(KVCoCanExecCommand(env_.Get(), CLSID_MsgHistoryCmd, selection_.get(), 0, 0), S_FALSE)
      << "never offered by the host";
  ASSERT_EQ(Run(), S_OK);
  Select("alice");
  Select("bob");
  Choose("Read history");
  RightClickUsers();

  HWND history = HistoryOf(alice.Get());
  ASSERT_NE(history, nullptr) << "the view site holds the history for the first chosen user";
  char caption[64] = {};
  GetWindowText(history, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "View history");
  EXPECT_EQ(Texts(history), (std::vector<std::string>{"from alice", "passing"}));
  // One history serves both users and is filed under the first alone, so asking the site for the
  // second finds nothing although his message is listed.
  EXPECT_EQ(HistoryOf(bob.Get()), nullptr);
}

// Reply and Forward in a history opened from the module's centre reach the
// module's session dialog, which comes to the top.
TEST_F(MessageCenter, ReplyAndForwardInTheHistoryOpenConversationsInTheSessionDialog) {
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  ComPtr<IPropertyObject> carol = NewMessageUser("carol", kMsgUserOnline);
  Say("bob", "alice", "from bob", kMessageIncoming);
  Say("alice", "carol", "to carol", kMessageOutgoing);
  Say("bob", "carol", "passing", kMessageTransit);
  HWND users = OpenModuleCentre();
  ASSERT_NE(users, nullptr);
  SelectUser(users, "bob");
  SelectUser(users, "carol");
  Choose("Read history");
  RightClick(users);
  HWND history = HistoryOf(bob.Get());
  ASSERT_NE(history, nullptr);
  // Fixes the row numbers used below: 0 is the incoming message, 1 the outgoing one and 2 the one
  // in transit.
  ASSERT_EQ(Texts(history), (std::vector<std::string>{"from bob", "to carol", "passing"}));

  struct Case {
    int32_t row;
    std::vector<YString> tabs;  // after the reply
  };
  // The cases build on each other, so their order matters. Replying to the transit message in row
  // 2 opens nothing, and it comes first because tabs from other rows would hide that. Row 0 then
  // opens "bob", the sender, and row 1 adds "carol", the receiver of the outgoing message.
  const Case cases[] = {{2, {}}, {0, {"bob"}}, {1, {"bob", "carol"}}};
  for (const Case& c : cases) {
    SelectRow(history, c.row);
    ASSERT_TRUE(PostMessage(history, WM_COMMAND, kHistoryReply, 0));
    kvui::Pump();
    EXPECT_EQ(TabTexts(SessionWindow()), c.tabs) << "row " << c.row;
  }
  HWND session = SessionWindow();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(GetForegroundWindow(), session);
  EXPECT_TRUE(IsWindowVisible(session));

  SelectRow(history, 1);
  ASSERT_TRUE(PostMessage(history, WM_COMMAND, kHistoryForward, 0));
  kvui::Pump();
  // Forwarding adds a tab of its own beside the two that the replies opened.
  ASSERT_EQ(TabTexts(session).size(), 3u);
  // The forwarding conversation's input holds the message's text.
  bool passed = false;
  for (HWND hwnd : kvtest::Descendants(session)) {
    char text[128] = {};
    GetWindowText(hwnd, text, sizeof text);
    // Both the control id and the text must match, so that another window in the dialog showing
    // the same words does not count as the input.
    passed = passed || (GetDlgCtrlID(hwnd) == AFX_IDW_PANE_FIRST + 16 && std::string(text) == "to carol");
  }
  EXPECT_TRUE(passed);
}

// Reply and Forward in a history whose centre the user closed meanwhile:
// with no centre the module has no session dialog; each either opens its
// conversation or leaves one line in the project's log that says why.
TEST_F(MessageCenter, ReplyAndForwardWithNoCentreOpenSayWhyOrOpenTheConversation) {
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  Say("bob", "alice", "from bob", kMessageIncoming);
  HWND users = OpenModuleCentre();
  ASSERT_NE(users, nullptr);
  SelectUser(users, "bob");
  Choose("Read history");
  RightClick(users);
  HWND history = HistoryOf(bob.Get());
  ASSERT_NE(history, nullptr);
  // The centre's frame closed as its close box closes it.
  ComPtr<IPropertyObjectView> centre;
  ASSERT_EQ(site_->FindView(CLSID_MessageCenterCmd, project_.Get(), &centre), S_OK);
  HWND centre_window = nullptr;
  centre->get_Window(&centre_window);
  // Dropped before the close, so that the test itself holds no reference that could keep the view
  // alive. From here on only the window handle is used, to find the right frame.
  centre.Reset();
  for (HWND frame : kv::views::ModuleViewFrames()) {
    // The frame to close is the one whose descendants include the centre's window. The history has
    // to stay open, as the commands below are posted to it.
    const std::vector<HWND> inside = kvtest::Descendants(frame);
    if (std::find(inside.begin(), inside.end(), centre_window) != inside.end())
      PostMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  kvui::Pump();
  ASSERT_NE(site_->FindView(CLSID_MessageCenterCmd, project_.Get(), &centre), S_OK) << "the centre is closed";
  ASSERT_EQ(SessionWindow(), nullptr);

  // Reads the project's log afresh at each call and flattens it, a section's own lines before
  // those of its subsections. The walker is a std::function because it has to call itself.
  const auto log_lines = [&] {
    TLogSection log;
    KVCoGetLogSection(THostEnvironment::From(env_.Get())->Log(), &log);
    std::vector<std::string> lines;
    std::function<void(const TLogSection&)> walk = [&](const TLogSection& section) {
      for (const TLogLine& line : section.lines) lines.push_back(line.text);
      for (const TLogSection& sub : section.sections) walk(sub);
    };
    walk(log);
    return lines;
  };
  for (const UINT command : {UINT{kHistoryReply}, UINT{kHistoryForward}}) {
    // Counted before the command, so that only lines added by this one command are judged.
    const size_t before = log_lines().size();
    SelectRow(history, 0);
    ASSERT_TRUE(PostMessage(history, WM_COMMAND, command, 0));
    kvui::Pump();
    const std::vector<std::string> lines = log_lines();
    const bool opened = !TabTexts(SessionWindow()).empty();
    const std::vector<std::string> said(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    // Exactly one of the two must hold: a conversation is open, or one new line was logged.
    // Silence fails (false against false), and so does opening a conversation while also logging a
    // line (true against true).
    EXPECT_TRUE(opened != (said.size() == 1)) << command << ": opened " << opened << ", " << said.size() << " lines";
    if (!opened && said.size() == 1) EXPECT_NE(said[0].find("message centre"), std::string::npos) << said[0];
  }
}

// The session dialog answers help asked for through the message loop with
// the popup of the help id from the module's help file.
TEST_F(MessageCenter, HelpInTheSessionDialogShowsThePopupOfTheHelpId) {
  NewMessageUser("alice", kMsgUserOnline);
  HWND users = OpenModuleCentre();
  ASSERT_NE(users, nullptr);
  SelectUser(users, "alice");
  Choose("Message");
  RightClick(users);
  HWND session = SessionWindow();
  ASSERT_NE(session, nullptr);
  // Clears what opening the centre and the session may have recorded, so that exactly one request
  // can be expected below.
  kvshell::ResetHelpRequests();
  // The help id travels in LPARAM, and the same id must come back as the topic of the popup.
  ASSERT_TRUE(PostMessage(session, WM_COMMANDHELP, 0, centre::kSendId));
  kvui::Pump();
  const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, HH_DISPLAY_TEXT_POPUP);
  EXPECT_EQ(requests[0].topic, static_cast<uint32_t>(centre::kSendId));
  EXPECT_NE(requests[0].file.find("Help/VumoData.chm"), std::string::npos) << requests[0].file;
}

// The menu's pictures are the module's bitmaps 3, 4 and 5, as an image
// list of the platform shows them.
TEST_F(MessageCenter, TheMenuPicturesAreTheModulesBitmaps) {
  ASSERT_EQ(Run(), S_OK);
  // The position in this table is also the index given to MenuPicture, so picture 0 is compared
  // with bitmap 3, picture 1 with bitmap 4 and picture 2 with bitmap 5. In {3, 4, 3} the pixel is
  // x = 4, y = 3.
  const struct {
    uint32_t bitmap;
    int32_t x, y;  // a pixel of the picture's ink
  } cases[] = {{3, 4, 3}, {4, 5, 1}, {5, 3, 2}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string file = std::string(KV_MESSAGES_TEST_DIR) + "/../../../modules/VumoData/res/bitmap." +
                             std::to_string(cases[i].bitmap) + ".bmp";
    // A new list for each picture, so a successful Add must answer index 0 and GetPixel can always
    // look at image 0.
    HIMAGELIST shown = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    ASSERT_EQ(ImageList_Add(shown, Users().MenuPicture(i), nullptr), 0) << cases[i].bitmap;
    uint32_t rgb = 0;
    ASSERT_TRUE(ImageList_GetPixel(shown, 0, cases[i].x, cases[i].y, &rgb));
    EXPECT_EQ(std::optional<uint32_t>(rgb), kvtest::BmpFilePixel(file, cases[i].x, cases[i].y)) << cases[i].bitmap;
    ImageList_Destroy(shown);
  }
}

// "Message" brings the session dialog in front of the centre.
TEST_F(MessageCenter, OpeningASessionBringsTheSessionDialogToTheTop) {
  NewMessageUser("alice", kMsgUserOnline);
  ASSERT_EQ(Run(), S_OK);
  // Puts the centre on top first, so that the session dialog being in the foreground at the end is
  // the work of "Message" and not of the order in which windows were made.
  BringWindowToTop(Users().List().GetSafeHwnd());
  Select("alice");
  Choose("Message");
  RightClickUsers();
  CMessageSessionDlg* session = CUsersListElem::SessionDialog();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(GetForegroundWindow(), session->GetSafeHwnd());
}

}  // namespace
