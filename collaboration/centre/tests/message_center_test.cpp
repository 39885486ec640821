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
#include "platform/framework/stored_value.h"
#include "platform/host/views/module_view.h"
#include "platform/host/views/view_site.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/shell_data.h"
#include "platform/ui/dispatcher.h"

namespace {

class MessageCenter : public CentreTest {
 protected:
  void SetUp() override {
    CentreTest::SetUp();
    command_ = new CComObject<CMessageCenterCmd>();
    command_->AddRef();
    selection_ = TComPropertyObjectSet::NewObj(1, false);
    selection_.get()->insert(project_.Get(), 0, nullptr, -1);
    files_dir_ = dir_ + "/files";
    std::filesystem::create_directory(files_dir_);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(files_dir_ + "/" + name) << name << "!";
    ComPtr<IServiceProvider> services;
    env_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut());
    services->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite), site_.AsVoidOut());
  }
  void TearDown() override {
    kv::views::CloseAllModuleViews();
    kvui::Pump();
    site_.Reset();
    command_->Release();
    CentreTest::TearDown();
  }
  // Runs the command as the host does and shows the view it hands back.
  HRESULT Run(int32_t sub_id = 0, IPropertyObjectSet* selection = nullptr) {
    ComPtr<IUnknown> result;
    HRESULT hr = command_->CmdExecute(selection != nullptr ? selection : selection_.get(), sub_id, 0, env_.Get(),
                                      nullptr, nullptr, &result);
    if (hr == S_OK && result) hr = site_->ShowView(result.Get(), env_.Get(), project_.Get(), CLSID_MessageCenterCmd);
    return hr;
  }
  CMessageCenterView* View() {
    ComPtr<IPropertyObjectView> view = FindMessageCenterView(selection_.get(), env_.Get());
    return static_cast<CMessageCenterView*>(view.Get());
  }
  CUsersListElem& Users() { return View()->Dialog()->Users(); }
  std::vector<CMsgSendFilesDlg*> SendFilesDialogs() {
    std::vector<CMsgSendFilesDlg*> found;
    for (CModelessDialog* d : command_->Dialogs()->Dialogs())
      if (auto* s = dynamic_cast<CMsgSendFilesDlg*>(d)) found.push_back(s);
    return found;
  }
  void Select(const char* name) {
    TPropObjSetListWindow& list = Users().List();
    for (int32_t row = 0; row < list.GetItemCount(); ++row)
      if (GetPropertyString(list.GetRowObject(row), kMsgUserName) == name)
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    TPropObjSetListWindow& list = Users().List();
    for (int32_t row = 0; row < list.GetItemCount(); ++row)
      names.emplace_back(GetPropertyString(list.GetRowObject(row), kMsgUserName));
    std::sort(names.begin(), names.end());
    return names;
  }
  static void Choose(const char* item) { kvui::AddScriptedAnswer({"", std::nullopt, item}); }

  CComObject<CMessageCenterCmd>* command_ = nullptr;
  TComPropertyObjectSet selection_;
  ComPtr<IPropertyObjectViewSite> site_;
  std::string files_dir_;
};

TEST_F(MessageCenter, RunningItAgainBringsTheOpenViewForward) {
  uint32_t state = 0;
  EXPECT_EQ(command_->CmdCanExecute(selection_.get(), 0, &state, env_.Get()), S_OK);
  EXPECT_EQ(state & 2, 0u);
  ASSERT_EQ(Run(), S_OK);
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(View()->get_Type(), kMessageCenterViewType);
  const int32_t activations = kv::views::ViewActivationCount();
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(kv::views::ViewActivationCount(), activations + 1);
  EXPECT_EQ(kv::views::ModuleViewFrames().size(), 1u) << "no second view";
  state = 0;
  EXPECT_EQ(command_->CmdCanExecute(selection_.get(), 0, &state, env_.Get()), S_OK);
  EXPECT_EQ(state & 2, 2u);

  EXPECT_EQ(command_->CmdExecute(nullptr, 0, 0, env_.Get(), nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(command_->CmdExecute(selection_.get(), 0, 1, env_.Get(), nullptr, nullptr, nullptr),
            KV_E_MESSAGE_CENTER_FLAGS);
  TComPropertyObjectSet empty = TComPropertyObjectSet::NewObj(1, false);
  EXPECT_EQ(command_->CmdExecute(empty.get(), 0, 0, env_.Get(), nullptr, nullptr, nullptr), S_FALSE);
}

TEST_F(MessageCenter, TheHiddenSendFilesIsNeverOfferedButOpensTheDialogForItsFiles) {
  EXPECT_EQ(command_->CmdCanExecute(selection_.get(), kSendFilesSubId, nullptr, env_.Get()), S_FALSE);
  TComPropertyObjectSet files = TComPropertyObjectSet::NewObj(1, false);
  for (const char* name : {"a.txt", "b.txt"}) {
    ComPtr<IPropertyObject> file = New(CLSID_HostFileObject);
    SetText(file.Get(), 1, (files_dir_ + "/" + name).c_str());
    file->set_Value(7, TStoredBinValue::Of<uint64_t>(kBinUnsigned, 6), 0, 1, nullptr);
    files.get()->insert(file.Get(), 0, nullptr, -1);
  }
  EXPECT_EQ(command_->CmdExecute(files.get(), kSendFilesSubId, 0, env_.Get(), nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(SendFilesDialogs().size(), 1u);
  EXPECT_EQ(SendFilesDialogs()[0]->CountText(), "2");
  EXPECT_EQ(SendFilesDialogs()[0]->SizeText(), "12.0 bytes");
}

TEST_F(MessageCenter, OfflineUsersShowOnlyWhenAskedAndTheChoiceIsKept) {
  NewMessageUser("alice", kMsgUserOnline);
  NewMessageUser("bob", kMsgUserOffline);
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
  EXPECT_EQ(centre::ReadCentreSetting(env_.Get(), centre::kShowOfflineKey, 7), 1);
}

TEST_F(MessageCenter, TheMenuOfSelectedUsersOpensSessionsAndSendsChosenFiles) {
  NewMessageUser("alice", kMsgUserOnline);
  NewMessageUser("bob", kMsgUserOnline);
  ASSERT_EQ(Run(), S_OK);
  Select("alice");
  Choose("Message");
  Users().ShowContextMenu(CPoint{10, 10});
  EXPECT_EQ(kvui::PromptTranscript().back().text,
            "Message (default)\nSend file(s)\n\nRead history\n\nShow offline (checked)\n");
  CMessageSessionDlg* session = CUsersListElem::SessionDialog();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->Tabs().GetPageCount(), 1);
  EXPECT_EQ(session->Tabs().GetPage(0)->Caption(), "alice");

  Choose("Send file(s)");
  kvui::AddScriptedAnswer({"Open", std::nullopt,
                           files_dir_ + "/a.txt|" + files_dir_ + "/b.txt|" + files_dir_ + "/c.txt"});
  Users().ShowContextMenu(CPoint{10, 10});
  ASSERT_EQ(SendFilesDialogs().size(), 1u);
  EXPECT_EQ(SendFilesDialogs()[0]->CountText(), "3");
  EXPECT_EQ(SendFilesDialogs()[0]->SizeText(), "18.0 bytes");
  CMsgUsersSelectElem& receivers = SendFilesDialogs()[0]->Receivers();
  EXPECT_TRUE(receivers.List().GetCheck(receivers.FindUserItem("alice")));
  EXPECT_FALSE(receivers.List().GetCheck(receivers.FindUserItem("bob")));
}

TEST_F(MessageCenter, ADropOfFilesOntoAUserOpensTheSendFilesDialogForHim) {
  NewMessageUser("alice", kMsgUserOnline);
  ASSERT_EQ(Run(), S_OK);
  const std::vector<std::string> paths = {files_dir_ + "/a.txt", files_dir_ + "/missing.txt"};
  ComPtr<IDataObject> data;
  ASSERT_EQ(kvshell::NewItemsDataObject("", {}, paths, &data), S_OK);
  IDropTarget* target = Users().DropTarget();
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragEnter(data.Get(), 0, POINTL{}, &effect), S_OK);
  TPropObjSetListWindow& list = Users().List();
  CRect row;
  list.GetItemRect(0, &row, LVIR_BOUNDS);
  CPoint on_row{row.left + 2, row.top + 2};
  ClientToScreen(list.GetSafeHwnd(), &on_row);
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
  project_->set_Value(61, TStoredBinValue::Of<uint32_t>(kBinUnsigned, 1), 0, 1, nullptr);
  project_->set_Value(12, TStoredBinValue::Text("surveyor"), 0, 1, nullptr);
  kvui::Pump();
  EXPECT_NE(View(), nullptr);
  project_->set_Value(61, TStoredBinValue::Of<uint32_t>(kBinUnsigned, 0), 0, 1, nullptr);
  kvui::Pump();
  EXPECT_EQ(View(), nullptr);
  kvui::Pump();
  EXPECT_TRUE(kv::views::ModuleViewFrames().empty()) << "no empty frame is left";
}

}  // namespace
