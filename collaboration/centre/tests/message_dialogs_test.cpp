// The session dialog's tabs and captions, the send-files dialog and the
// sending dialog as a user drives them, against a scripted transfer
// channel.
#include <map>
#include <string>

#include "collaboration/centre/centre_settings.h"
#include "collaboration/centre/message_dialogs.h"
#include "collaboration/centre/tests/centre_fixture.h"
#include "platform/framework/stored_value.h"
#include "platform/ui/dispatcher.h"

namespace {

// Transfers whose states the test sets; unknown ids answer -1.
struct Transfers {
  // The status text and percentage, keyed by path and not by transfer, so two transfers of the
  // same path share one state. A path without an entry makes the channel answer -1, and tests use
  // that to play a connection that has forgotten a transfer.
  std::map<std::string, std::pair<std::string, int>> states;  // by path
  std::vector<std::string> sent;                              // "user path comment"
  std::vector<std::string> cancelled;                         // paths
  std::map<std::string, std::string> refused;                 // by path: why the file is not offered
  // Starts at 1 so that an issued id always differs from GUID_NULL, which stands for a refused
  // file.
  int next = 1;
  std::map<uint32_t, std::string> paths;  // id's first field -> path
};

class FakeChannel : public centre::TTransferChannel {
 public:
  // The channel keeps no state of its own, only a pointer to the test's Transfers. Each request to
  // the finder may thus get a new channel, and all of them still share the same ids and records.
  explicit FakeChannel(Transfers* transfers) : t_(transfers) {}
  GUID SendFileTo(const std::string& user, const std::string& path, const std::string& comment,
                  std::string* why_not) override {
    // Recorded before the refusal is looked up, so "sent" lists every attempt, including files
    // that were then refused.
    t_->sent.push_back(user + " " + path + " " + comment);
    if (auto refused = t_->refused.find(path); refused != t_->refused.end()) {
      *why_not = refused->second;
      return GUID_NULL;
    }
    GUID id{};
    id.Data1 = static_cast<uint32_t>(t_->next++);
    t_->paths[id.Data1] = path;
    return id;
  }
  // Answers -1 both for an id that was not issued and for a path with no state, leaving the
  // outputs untouched, and 1 otherwise. It uses find instead of indexing, so that polling does not
  // create an empty state and turn an unknown transfer into a known one.
  int GetFileTransferState(const GUID& id, std::string* status, int* percent) override {
    auto path = t_->paths.find(id.Data1);
    if (path == t_->paths.end()) return -1;
    auto state = t_->states.find(path->second);
    if (state == t_->states.end()) return -1;
    *status = state->second.first;
    *percent = state->second.second;
    return 1;
  }
  // Only records the path, in the order of the calls. The state in "states" stays as the test set
  // it, so what a dialog shows after cancelling comes from the dialog.
  int CancelFileTransfer(const GUID& id) override {
    t_->cancelled.push_back(t_->paths[id.Data1]);
    return 0;
  }

 private:
  Transfers* t_;
};

// Dialogs opened by a test are followed through list_, and the channel they find is faked through
// transfers_. A test that does not call Connect() runs without a server connection, which is a
// case of its own.
class MessageDialogs : public CentreTest {
 protected:
  void SetUp() override {
    CentreTest::SetUp();
    list_ = std::make_shared<COpenDialogList>();
  }
  // Dialogs are closed first, while transfers_, which their channels point to, is still there. The
  // finder is then taken away because it is set globally and captures this fixture; left in place,
  // it would be called in a later test with a dead pointer.
  void TearDown() override {
    list_->CloseAll();
    centre::SetTransferChannelFinder(nullptr);
    CentreTest::TearDown();
  }
  void Connect() {
    centre::SetTransferChannelFinder(
        [this](IUnknown*) { return std::unique_ptr<centre::TTransferChannel>(new FakeChannel(&transfers_)); });
  }
  // Makes file objects that carry only a path in property 1 and a size in property 7. Nothing is
  // created on disk, so paths such as "/f/1" will do and sizes can be large at no cost. The order
  // given is the order of sending.
  ComPtr<IPropertyObjectSet> Files(std::vector<std::pair<const char*, uint64_t>> files) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (const auto& [path, size] : files) {
      ComPtr<IPropertyObject> file = New(CLSID_HostFileObject);
      SetText(file.Get(), 1, path);
      file->set_Value(7, TStoredBinValue::Of<uint64_t>(kBinUnsigned, size), 0, 1, nullptr);
      set.get()->insert(file.Get(), 0, nullptr, -1);
    }
    return ComPtr<IPropertyObjectSet>(set.get());
  }
  template <class D>
  std::vector<D*> Open() {
    std::vector<D*> found;
    for (CModelessDialog* d : list_->Dialogs())
      if (auto* typed = dynamic_cast<D*>(d)) found.push_back(typed);
    return found;
  }
  // Queues a reply to the question the sending dialog asks on Cancel, so it must come before the
  // press that raises the question.
  static void Answer(const char* answer) { kvui::AddScriptedAnswer({"Sending file(s)...", std::nullopt, answer}); }

  OpenDialogs list_;
  Transfers transfers_;
};

TEST_F(MessageDialogs, WithoutAServerConnectionTheSendingDialogSaysSoAndOnlyCloses) {
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  // Created with new and not deleted by the test: once it is closed and the messages are pumped,
  // it must be gone from list_, as the last check shows. The pointer may not be used after that.
  auto* sending = new CMsgSendingFilesDlg(env_.Get(), list_, nullptr, bob.Get(), Files({{"/a", 1}}).Get(), "");
  ASSERT_TRUE(sending->Create());
  EXPECT_EQ(sending->StatusText(), "Not connected");
  EXPECT_EQ(sending->ButtonText(), "Close");
  EXPECT_TRUE(sending->TransferIds().empty());
  // The file is reported as ended straight away, although no transfer id was ever given out for
  // it.
  EXPECT_EQ(sending->EndedFiles(), (std::vector<YString>{"/a: not sent: the remote server's connection went"}));
  EXPECT_TRUE(sending->PressElement(sending->GetRoot().FindElementById(IDCANCEL)));
  EXPECT_TRUE(kvui::PromptTranscript().empty()) << "closing asks nothing";
  kvui::Pump();
  EXPECT_TRUE(Open<CMsgSendingFilesDlg>().empty()) << "the dialog went";
}

TEST_F(MessageDialogs, CancellingMovesThroughTheFilesUntilCloseIsLeft) {
  Connect();
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  auto* sending = new CMsgSendingFilesDlg(env_.Get(), list_, nullptr, bob.Get(),
                                          Files({{"/f/1", 10}, {"/f/2", 20}, {"/f/3", 30}}).Get(), "survey");
  ASSERT_TRUE(sending->Create());
  // All files are offered as soon as the dialog is created, not one after another. The dialog then
  // only follows them in turn, which is why its counter still reads "0/3".
  EXPECT_EQ(transfers_.sent, (std::vector<std::string>{"bob /f/1 survey", "bob /f/2 survey", "bob /f/3 survey"}));
  EXPECT_EQ(sending->FileText(), "/f/1");
  EXPECT_EQ(sending->TransferredText(), "0/3");
  // The same element serves for the whole test: its caption turns from "Cancel" to "Close" at the
  // end, but its id stays IDCANCEL.
  CDialogElement* cancel = sending->GetRoot().FindElementById(IDCANCEL);
  // Answering "Cancel" takes back the press and leaves the index at 0. Each "Yes" cancels just the
  // current file and moves on, so the first one leads to "/f/2" and "1/3", and the third leaves
  // nothing to send.
  Answer("Cancel");
  sending->PressElement(cancel);
  EXPECT_EQ(sending->CurrentIndex(), 0);
  Answer("Yes");
  sending->PressElement(cancel);
  EXPECT_EQ(sending->FileText(), "/f/2");
  EXPECT_EQ(sending->TransferredText(), "1/3");
  Answer("Yes");
  sending->PressElement(cancel);
  Answer("Yes");
  sending->PressElement(cancel);
  EXPECT_TRUE(sending->IsFinished());
  EXPECT_EQ(sending->ButtonText(), "Close");
  EXPECT_EQ(transfers_.cancelled, (std::vector<std::string>{"/f/1", "/f/2", "/f/3"}));
  EXPECT_EQ(sending->EndedFiles(),
            (std::vector<YString>{"/f/1: not sent: the sending was cancelled", "/f/2: not sent: the sending was cancelled",
                                  "/f/3: not sent: the sending was cancelled"}));
  sending->PressElement(cancel);  // "Close": no question
  // Four questions for five presses: one answered "Cancel" and three answered "Yes". The last
  // press found every file ended and asked nothing.
  EXPECT_EQ(kvui::PromptTranscript().size(), 4u);
  kvui::Pump();
  EXPECT_TRUE(Open<CMsgSendingFilesDlg>().empty());
}

TEST_F(MessageDialogs, NoCancelsEveryFileLeftAndCloses) {
  Connect();
  ComPtr<IPropertyObject> bob = NewMessageUser("bob");
  auto* sending =
      new CMsgSendingFilesDlg(env_.Get(), list_, nullptr, bob.Get(), Files({{"/f/1", 1}, {"/f/2", 2}}).Get(), "");
  ASSERT_TRUE(sending->Create());
  // "No" differs from "Yes" in that a single answer cancels the current file and all those after
  // it, and then closes the dialog. Both paths are therefore recorded after one press.
  Answer("No");
  sending->PressElement(sending->GetRoot().FindElementById(IDCANCEL));
  EXPECT_EQ(transfers_.cancelled, (std::vector<std::string>{"/f/1", "/f/2"}));
  EXPECT_EQ(sending->EndedFiles(), (std::vector<YString>{"/f/1: not sent: the sending was cancelled",
                                                         "/f/2: not sent: the sending was cancelled"}));
  kvui::Pump();
  EXPECT_TRUE(Open<CMsgSendingFilesDlg>().empty());
}

TEST_F(MessageDialogs, TheTimerShowsProgressAndMovesOnWhenATransferEnds) {
  Connect();
  ComPtr<IPropertyObject> bob = NewMessageUser("bob");
  // Set before the dialog exists, because a file without a state counts as unknown at the first
  // poll and would be ended at once.
  transfers_.states["/f/1"] = {"In Progress...", 40};
  auto* sending = new CMsgSendingFilesDlg(env_.Get(), list_, nullptr, bob.Get(),
                                          Files({{"/f/1", 1}, {"/f/2", 2}, {"/f/3", 3}}).Get(), "");
  ASSERT_TRUE(sending->Create());
  // Progress arrives by timer, so the test pumps messages until the expected state shows, with
  // 5000 as the limit, instead of counting ticks.
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->StatusText() == "In Progress..."; }, 5000));
  EXPECT_EQ(sending->CurrentBar().Bar().GetPos(), 40);
  transfers_.states["/f/1"] = {"Done", 100};
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->CurrentIndex() == 1; }, 5000));
  // The overall bar counts ended files, not percent: one of three is done.
  EXPECT_EQ(sending->AllBar().Bar().GetPos(), 1);
  // The channel no longer knows the second: it will not end, and the
  // dialog says so and goes on.
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->CurrentIndex() == 2; }, 5000));
  // The index already points at the third file while the status still explains why the second
  // failed. The text must be read here, before further pumping lets the third file's status
  // replace it.
  EXPECT_EQ(sending->StatusText(),
            "the remote server's connection no longer knows its transfer: the file was not sent");
  // Has to be set before the loop is pumped again. With no state, the next poll would get -1 and
  // end this file as unknown too, instead of as failed.
  transfers_.states["/f/3"] = {"Failed", 30};
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->IsFinished(); }, 5000));
  EXPECT_EQ(sending->StatusText(), "Failed");
  EXPECT_EQ(sending->ButtonText(), "Close");
  EXPECT_EQ(sending->EndedFiles(),
            (std::vector<YString>{"/f/1: sent",
                                  "/f/2: not sent: the remote server's connection no longer knows its transfer",
                                  "/f/3: not sent: the transfer failed"}));
  EXPECT_TRUE(kvui::PromptTranscript().empty());
}

// A file the connection does not offer at all (its receiver is not online,
// its name cannot go) is said not sent, with the connection's why, in the
// status and in the list of ended files; the dialog goes on with the next
// file, which goes.
TEST_F(MessageDialogs, AFileTheConnectionDidNotOfferIsSaidNotSentWithWhyAndTheNextGoes) {
  Connect();
  ComPtr<IPropertyObject> somchai = NewMessageUser("somchai");
  // Refused paths get no id and no state; the reason given here is what the dialog must repeat.
  // The third path is given a state in advance so that it counts as a running transfer.
  transfers_.refused["/ofis/İstanbul.txt"] = "its name holds characters the code page WINDOWS-1252 cannot hold: İ";
  transfers_.refused["/ofis/Rapor.pdf"] = "somchai is not online";
  transfers_.states["/ofis/Ölçüm.txt"] = {"In Progress...", 10};
  auto* sending = new CMsgSendingFilesDlg(
      env_.Get(), list_, nullptr, somchai.Get(),
      Files({{"/ofis/Rapor.pdf", 1}, {"/ofis/İstanbul.txt", 2}, {"/ofis/Ölçüm.txt", 3}}).Get(), "Rapor");
  ASSERT_TRUE(sending->Create());
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->CurrentIndex() == 1; }, 5000));
  // The status puts the reason first and adds ": the file was not sent", whereas the list of ended
  // files puts the path first and the reason last. The index has already moved to the next file
  // when this is read.
  EXPECT_EQ(sending->StatusText(), "somchai is not online: the file was not sent");
  EXPECT_EQ(sending->FileText(), "/ofis/İstanbul.txt");
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->CurrentIndex() == 2; }, 5000));
  EXPECT_EQ(sending->StatusText(),
            "its name holds characters the code page WINDOWS-1252 cannot hold: İ: the file was not sent");
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->StatusText() == "In Progress..."; }, 5000));
  transfers_.states["/ofis/Ölçüm.txt"] = {"Done", 100};
  ASSERT_TRUE(kvui::PumpUntil([&] { return sending->IsFinished(); }, 5000));
  // Refused files count as ended too, so the bar reaches 3 although only one file was sent.
  EXPECT_EQ(sending->AllBar().Bar().GetPos(), 3);
  EXPECT_EQ(sending->EndedFiles(),
            (std::vector<YString>{
                "/ofis/Rapor.pdf: not sent: somchai is not online",
                "/ofis/İstanbul.txt: not sent: its name holds characters the code page WINDOWS-1252 cannot hold: İ",
                "/ofis/Ölçüm.txt: sent"}));
  EXPECT_TRUE(kvui::PromptTranscript().empty());
}

TEST_F(MessageDialogs, SendFilesShowsCountAndSizeAndOpensOneSendingDialogPerTickedReceiver) {
  Connect();
  ComPtr<IPropertyObject> alice = NewMessageUser("alice", kMsgUserOnline);
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  TComPropertyObjectSet receivers = TComPropertyObjectSet::NewObj(1, false);
  // Only the first user is passed as a receiver and so starts out ticked. The second is offered
  // because he is online, and the test ticks him later.
  receivers.get()->insert(alice.Get(), 0, nullptr, -1);
  auto* dialog = new CMsgSendFilesDlg(env_.Get(), list_, nullptr, receivers.get(),
                                      Files({{"/f/1", 1048576}, {"/f/2", 1048576}, {"/f/3", 1048576}}).Get());
  ASSERT_TRUE(dialog->Create());
  EXPECT_EQ(dialog->CountText(), "3");
  // Three times 1048576 bytes is 3145728, which is 3.0 when divided by 1024 twice.
  EXPECT_EQ(dialog->SizeText(), "3.0 Mb");
  ASSERT_NE(dialog->Receivers(), nullptr);
  CListCtrl& list = dialog->Receivers()->List();
  // Rows are looked up by name, so that the test does not rely on the order of the users in the
  // list.
  const int32_t alice_row = dialog->Receivers()->FindUserItem("alice");
  const int32_t bob_row = dialog->Receivers()->FindUserItem("bob");
  EXPECT_TRUE(list.GetCheck(alice_row));
  EXPECT_TRUE(dialog->SendButton().IsElemEnabled());
  list.ClickCheckBox(alice_row);
  EXPECT_FALSE(dialog->SendButton().IsElemEnabled()) << "no receiver ticked";
  // Calling Send() directly must refuse as well, not only the disabled button, and the refusal
  // leaves the dialog open for another try.
  EXPECT_EQ(dialog->Send(), S_FALSE);
  EXPECT_TRUE(Open<CMsgSendingFilesDlg>().empty());
  EXPECT_EQ(Open<CMsgSendFilesDlg>().size(), 1u) << "the dialog stays";

  list.ClickCheckBox(alice_row);
  list.ClickCheckBox(bob_row);
  EXPECT_TRUE(dialog->Description().PutInput("the survey"));
  EXPECT_TRUE(dialog->PressElement(&dialog->SendButton()));
  const std::vector<CMsgSendingFilesDlg*> sending = Open<CMsgSendingFilesDlg>();
  // One dialog per ticked user, each sending all the files: 2 receivers times 3 files gives the 6
  // attempts counted below. The ids differ between the dialogs even for the same path, so
  // cancelling in one does not touch the other.
  ASSERT_EQ(sending.size(), 2u);
  EXPECT_EQ(sending[0]->TransferIds().size(), 3u);
  EXPECT_EQ(sending[1]->TransferIds().size(), 3u);
  EXPECT_NE(sending[0]->TransferIds()[0], sending[1]->TransferIds()[0]);
  EXPECT_EQ(transfers_.sent.size(), 6u);
  EXPECT_NE(transfers_.sent[0].find("the survey"), std::string::npos);
  kvui::Pump();
  EXPECT_TRUE(Open<CMsgSendFilesDlg>().empty()) << "ended after Send";
}

TEST_F(MessageDialogs, SessionTabsAreNamedByTheirPartiesAndOpenedOnce) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  ComPtr<IPropertyObject> bob = NewMessageUser("bob");
  // This dialog lives on the stack, unlike the sending dialogs made with new, so the test closes
  // it itself and it goes with the scope.
  CMessageSessionDlg dialog(list_, env_.Get(), nullptr);
  ASSERT_TRUE(dialog.Create());
  CRect rect;
  ::GetWindowRect(dialog.GetSafeHwnd(), &rect);
  EXPECT_EQ(rect.Width(), 550) << "no stored position: the tabs' normal size";
  // The caption depends on which parties are given. One user alone gives his name, two give
  // "second->first", a missing first party puts "Survey" in its place, and no party at all gives
  // "Forward session".
  struct Case {
    IPropertyObject* first;
    IPropertyObject* second;
    const char* caption;
  } cases[] = {{alice.Get(), nullptr, "alice"},
               {alice.Get(), bob.Get(), "bob->alice"},
               {nullptr, bob.Get(), "Survey(bob)"},
               {nullptr, nullptr, "Forward session"}};
  for (const Case& c : cases) {
    int32_t index = -1;
    ASSERT_EQ(dialog.OpenTab(c.first, c.second, true, &index), S_OK);
    EXPECT_EQ(dialog.Tabs().GetPage(index)->Caption(), c.caption);
    char caption[64] = {};
    GetWindowText(dialog.GetSafeHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, c.caption) << "the active tab names the dialog";
  }
  // Opening the same pair again must return the existing tab, index 0, and leave the count at 4.
  int32_t again = -1;
  dialog.OpenTab(alice.Get(), nullptr, true, &again);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(dialog.Tabs().GetPageCount(), 4);
  EXPECT_EQ(dialog.CloseTab("nobody"), S_FALSE);
  EXPECT_EQ(dialog.CloseTab("bob->alice"), S_OK);
  // Three tabs are left at this point, so index 9 is outside the range and must give an error
  // instead of reaching a page.
  EXPECT_EQ(dialog.PassToTab(9, "x"), E_FAIL);
  dialog.Close();
  // Closing stores the window's position. The right edge equals the 550 width measured at the
  // start, and the fallback 0 would show that nothing had been written.
  EXPECT_EQ(centre::ReadCentreSetting(env_.Get(), "Remote users\\Message Center\\Message Session Window Position Right",
                                      0),
            550);
}

TEST_F(MessageDialogs, AnOutgoingMessageFromHereOpensItsReceiversTabWithoutActivatingIt) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  ComPtr<IPropertyObject> bob = NewMessageUser("bob");
  CMessageSessionDlg dialog(list_, env_.Get(), nullptr);
  ASSERT_TRUE(dialog.Create());
  dialog.OpenTab(alice.Get(), nullptr, true, nullptr);
  ComPtr<IPropertyObject> sent;
  // The dialog is not called here: it has to notice the new message by itself. The sender is
  // "Survey", so the tab is named after the receiver, and it is added behind the first one, which
  // stays current.
  ASSERT_EQ(AddOutgoingMessage("bob", "Survey", "hi", &sent), S_OK);
  ASSERT_EQ(dialog.Tabs().GetPageCount(), 2);
  EXPECT_EQ(dialog.Tabs().GetPage(1)->Caption(), "bob");
  EXPECT_EQ(dialog.Tabs().GetCurrent(), 0);
  // The same message again adds no second tab; one from someone else none.
  Collection(CLSID_MsgUser_Message)->erase(sent.Get(), 1, nullptr);
  // Taking the same message out and putting it back raises a second insertion for a receiver whose
  // tab is already open, so the count must stay at 2.
  Collection(CLSID_MsgUser_Message)->insert(sent.Get(), 1, nullptr, -1);
  ASSERT_EQ(AddOutgoingMessage("alice", "somebody", "relayed"), S_OK);
  EXPECT_EQ(dialog.Tabs().GetPageCount(), 2);
}

}  // namespace
