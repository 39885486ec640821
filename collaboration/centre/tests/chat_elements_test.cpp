// A conversation as its elements show it: who is ticked, when "Send" may
// be pressed and what it sends, what the log shows and when it counts as
// read, and how tabs close.
#include <string>

#include "collaboration/centre/centre_settings.h"
#include "collaboration/centre/chat_elements.h"
#include "collaboration/centre/tests/centre_fixture.h"
#include "platform/com/clipboard.h"
#include "platform/ui/dispatcher.h"

namespace {

// A tab container that records what the tab element asks of it.
class Container : public CITabContainer {
 public:
  // Only counts the request. The tabs stay as they were, so a test can still look at them
  // afterwards.
  HRESULT CloseContainer() override {
    ++closes;
    return S_OK;
  }
  void PageActivated(CMessageSessionDlgElem* page, bool active) override {
    if (active) activated.push_back(page->Caption());
  }
  // Sessions look up their own tab through this when a forwarding tab closes, so SetUp has to set
  // tabs first.
  int32_t FindTabIndex(const YString& caption) override { return tabs != nullptr ? tabs->FindTab(caption) : -1; }
  int32_t closes = 0;
  std::vector<YString> activated;
  CMsgTabElem* tabs = nullptr;
};

class ChatElements : public CentreTest {
 protected:
  // Adds a session as an owned tab and makes it the active one. The returned pointer belongs to
  // tabs_ and is dead once its tab is removed.
  CMessageSessionDlgElem* Session(IPropertyObject* first, IPropertyObject* second, const char* caption) {
    auto* page = new CMessageSessionDlgElem(&container_, env_.Get(), caption, first, second, true);
    tabs_->SelectTab(tabs_->AddTab(-1, page, true));
    return page;
  }
  void SetUp() override {
    CentreTest::SetUp();
    tabs_ = std::make_unique<CMsgTabElem>(&container_, env_.Get(), centre::kTabsId, nullptr);
    container_.tabs = tabs_.get();
    ASSERT_TRUE(tabs_->CreateElem(parent_));
  }
  void TearDown() override {
    // The tabs go first: releasing them saves the active page's layout through the environment,
    // and their windows are children of parent_. The base TearDown ends both.
    tabs_.reset();
    CentreTest::TearDown();
  }
  // Types through the edit control instead of setting the text, so the button is refreshed by the
  // same notification as for a user.
  static void Type(CMessageSessionDlgElem* page, const char* text) {
    page->Splitter().Chat().InputElem().Edit().Type(text);
  }
  static YString Input(CMessageSessionDlgElem* page) {
    YString text;
    page->Splitter().GetInputText(&text);
    return text;
  }
  static CListCtrl& Receivers(CMessageSessionDlgElem* page) { return page->Splitter().UsersElem().List(); }
  // Gives -1 when the list has no such user.
  static int32_t Row(CMessageSessionDlgElem* page, const char* name) {
    return page->Splitter().UsersElem().FindUserItem(name);
  }

  // Declared before tabs_ and so destroyed after it, because the tab element and its pages hold
  // pointers to this container.
  Container container_;
  std::unique_ptr<CMsgTabElem> tabs_;
};

// Alice is ticked as the first party and bob by a click, so one "Send" has to store two messages.
// The sender is "Survey", taken from the job name in the fixture.
TEST_F(ChatElements, ASessionWithAUserTicksHimAndSendsOneMessagePerTickedReceiverAtOneTime) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice", kMsgUserOnline);
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  CMessageSessionDlgElem* page = Session(alice.Get(), nullptr, "alice");
  EXPECT_TRUE(Receivers(page).GetCheck(Row(page, "alice")));
  EXPECT_FALSE(Receivers(page).GetCheck(Row(page, "bob")));
  EXPECT_FALSE(page->SendButton().IsElemEnabled()) << "nothing typed";
  Type(page, "hello");
  EXPECT_TRUE(page->SendButton().IsElemEnabled());
  // This click goes to a row that was not ticked, so it adds bob to the receivers.
  Receivers(page).ClickCheckBox(Row(page, "bob"));

  page->OnCommand(centre::kSendId, BN_CLICKED);
  const std::vector<MessageFields> sent = Outgoing();
  ASSERT_EQ(sent.size(), 2u);
  for (const MessageFields& m : sent) {
    EXPECT_EQ(m.from, "Survey");
    EXPECT_EQ(m.text, "hello");
    EXPECT_TRUE(m.readed);
    // Equal times show that the clock was read once before the loop, not once per receiver.
    EXPECT_EQ(m.time, sent[0].time);
  }
  // Compares the receivers only with each other, so the test does not depend on the order of the
  // list.
  EXPECT_NE(sent[0].to, sent[1].to);
  EXPECT_EQ(Input(page), "") << "the input is emptied";
  EXPECT_FALSE(page->SendButton().IsElemEnabled());

  // The log shows the one to alice, under the outgoing picture.
  const std::vector<CRichEditCtrl::Run> runs = page->Splitter().Chat().LogElem().Log().GetRuns();
  // Four runs make up a single message: the picture, an italic run, the sender in bold and the
  // text. Bob's copy would have added more, so his message stayed out of alice's log.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(runs[0].object);
  EXPECT_EQ(runs[1].effects, CFE_ITALIC);
  EXPECT_EQ(runs[2].text, "Survey:\r\n");
  EXPECT_EQ(runs[2].effects, CFE_BOLD);
  EXPECT_EQ(runs[3].text, "hello\r\n");
}

// Checks that the accelerator obeys the same rule as the button: typed text without a ticked
// receiver is neither sent nor lost.
TEST_F(ChatElements, WithoutReceiversOrSecondPartySendDoesNothingAndKeepsTheInput) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  CMessageSessionDlgElem* page = Session(alice.Get(), nullptr, "alice");
  // Alice starts ticked, so this click takes the tick away and leaves no receiver.
  Receivers(page).ClickCheckBox(Row(page, "alice"));
  Type(page, "hello");
  EXPECT_FALSE(page->SendButton().IsElemEnabled());
  // Ctrl+Enter in the input, as the message loop brings it: the session's
  // accelerator follows the button.
  HWND input = page->Splitter().Chat().InputElem().Edit().GetSafeHwnd();
  ASSERT_NE(input, nullptr);
  // WM_KEYDOWN carries only the Enter key. The accelerator takes Ctrl from the keyboard state, so
  // that has to be held down until the loop has run.
  kvui::SetKeyDown(VK_CONTROL, true);
  ASSERT_TRUE(PostMessage(input, WM_KEYDOWN, VK_RETURN, 0));
  // The accelerator works in PreTranslateMessage, which only a message loop calls. The fixture's
  // own Pump just dispatches, so the library's loop is used here.
  kvui::Pump();
  EXPECT_TRUE(Outgoing().empty());
  EXPECT_EQ(Input(page), "hello");

  // Ticked again, Ctrl+Enter sends like the button; only the loop delivers it.
  Receivers(page).ClickCheckBox(Row(page, "alice"));
  ASSERT_TRUE(PostMessage(input, WM_KEYDOWN, VK_RETURN, 0));
  EXPECT_TRUE(Outgoing().empty()) << "nothing happens before the loop runs";
  kvui::Pump();
  // Released so that the next Enter arrives without Ctrl and no longer matches the accelerator.
  kvui::SetKeyDown(VK_CONTROL, false);
  EXPECT_EQ(Outgoing().size(), 1u);
  Type(page, "line");
  ASSERT_TRUE(PostMessage(input, WM_KEYDOWN, VK_RETURN, 0));
  kvui::Pump();
  EXPECT_EQ(Outgoing().size(), 1u) << "plain Enter is a line break";
  EXPECT_EQ(Input(page), "line");
}

// A second party changes two things: the button needs only text, and the messages carry his name
// instead of the station's.
TEST_F(ChatElements, WithASecondPartySendIsEnabledByTextAloneAndSendsFromHim) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  ComPtr<IPropertyObject> bob = NewMessageUser("bob");
  CMessageSessionDlgElem* page = Session(alice.Get(), bob.Get(), "bob->alice");
  // Unticks the first party, so the first "Send" runs with text but without receivers.
  Receivers(page).ClickCheckBox(Row(page, "alice"));
  Type(page, "relay");
  EXPECT_TRUE(page->SendButton().IsElemEnabled());
  page->OnCommand(centre::kSendId, BN_CLICKED);
  // The button was enabled, but the loop over zero receivers stored nothing. The send still counts
  // as done, so the input is emptied.
  EXPECT_TRUE(Outgoing().empty());
  EXPECT_EQ(Input(page), "");

  // Ticked again, the same text now produces exactly one message, from "bob" and not from
  // "Survey".
  Receivers(page).ClickCheckBox(Row(page, "alice"));
  Type(page, "relay");
  page->OnCommand(centre::kSendId, BN_CLICKED);
  ASSERT_EQ(Outgoing().size(), 1u);
  EXPECT_EQ(Outgoing()[0].from, "bob");
}

// Alice's tab is 0 and bob's is 1. Bob's was opened last, so alice's is hidden when both messages
// arrive.
TEST_F(ChatElements, AMessageArrivingWhileTheTabIsHiddenStaysUnreadUntilShown) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice", kMsgUserOnline);
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  CMessageSessionDlgElem* with_alice = Session(alice.Get(), nullptr, "alice");
  CMessageSessionDlgElem* with_bob = Session(bob.Get(), nullptr, "bob");
  ASSERT_EQ(tabs_->GetCurrent(), 1);
  ComPtr<IPropertyObject> from_alice = Incoming("alice", "are you there?", "Survey");
  ComPtr<IPropertyObject> from_bob = Incoming("bob", "yes", "Survey");
  CMsgRichEditElem& alice_log = with_alice->Splitter().Chat().LogElem();
  // The hidden log holds the message as pending, so it stays unread and alice's picture says so.
  // Bob's message is read on arrival.
  EXPECT_EQ(alice_log.PendingCount(), 1u);
  EXPECT_EQ(Byte(from_alice.Get(), kMessageReaded), 0);
  EXPECT_EQ(Picture(alice.Get()), kMsgUserPictureUnread);
  EXPECT_EQ(Byte(from_bob.Get(), kMessageReaded), 1) << "bob's tab is the visible one";
  // Shown once only: a pending message is refused a second time.
  EXPECT_EQ(alice_log.AddMessage(from_alice.Get()), S_FALSE);

  // Selecting the tab runs ShowPage and then Show(true) on the page, which marks the pending
  // message read, empties the count and restores alice's online picture.
  tabs_->SelectTab(0);
  EXPECT_EQ(Byte(from_alice.Get(), kMessageReaded), 1);
  EXPECT_EQ(alice_log.PendingCount(), 0u);
  EXPECT_EQ(Picture(alice.Get()), kMsgUserPictureOnline);
  EXPECT_EQ(alice_log.AddMessage(from_alice.Get()), S_FALSE) << "a read message is not shown again";
  (void)with_bob;
}

// All three messages exist before the session opens, and each fails or passes a different
// condition: "earlier" is outgoing, carol is another partner, and only "unread one" meets both.
TEST_F(ChatElements, ALogOpenedLaterShowsOnlyTheUnreadIncomingMessagesOfItsPartner) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice", kMsgUserOnline);
  ASSERT_EQ(AddOutgoingMessage("alice", "Survey", "earlier"), S_OK);
  Incoming("alice", "unread one", "Survey");
  Incoming("carol", "not for this log", "Survey");
  CMessageSessionDlgElem* page = Session(alice.Get(), nullptr, "alice");
  const std::string text = page->Splitter().Chat().LogElem().Log().GetText();
  EXPECT_NE(text.find("unread one"), std::string::npos);
  EXPECT_EQ(text.find("earlier"), std::string::npos);
  EXPECT_EQ(text.find("not for this log"), std::string::npos);
}

// The list follows the users while the session is open. Alice is there at the start, bob makes two
// rows, and removing alice leaves one.
TEST_F(ChatElements, AUserWhoGoesLeavesTheReceiversList) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  CMessageSessionDlgElem* page = Session(nullptr, nullptr, "Forward session");
  NewMessageUser("bob");
  EXPECT_GE(Row(page, "bob"), 0) << "a new user is listed at once";
  EXPECT_EQ(Receivers(page).GetItemCount(), 2);
  ASSERT_EQ(RemoveMessageUser("alice"), S_OK);
  EXPECT_EQ(Row(page, "alice"), -1);
  EXPECT_EQ(Receivers(page).GetItemCount(), 1);
  // Asks for the receivers after the removal, to show that a tick on the remaining row still
  // yields exactly one user.
  TComPropertyObjectSet ticked = TComPropertyObjectSet::NewObj(1, false);
  Receivers(page).ClickCheckBox(Row(page, "bob"));
  ASSERT_EQ(page->Splitter().GetReceivers(ticked.get()), S_OK);
  EXPECT_EQ(ticked.count(), 1u);
}

// A session without either party is a forwarding one. It sits at index 1 beside alice's tab, and
// that index travels in the posted message.
TEST_F(ChatElements, SendingFromAForwardingTabClosesIt) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  Session(alice.Get(), nullptr, "alice");
  CMessageSessionDlgElem* forward = Session(nullptr, nullptr, "Forward session");
  Receivers(forward).ClickCheckBox(Row(forward, "alice"));
  Type(forward, "passed on");
  // Only posts the request to close, since the page cannot be deleted while its own OnCommand is
  // running.
  forward->OnCommand(centre::kSendId, BN_CLICKED);
  EXPECT_EQ(tabs_->GetPageCount(), 2) << "the tab closes by a posted message";
  // Here the tab window handles the message and deletes the page, so forward must not be used
  // below. Tab 1 was the last in order, so alice's at 0 takes over.
  Pump();
  ASSERT_EQ(tabs_->GetPageCount(), 1);
  EXPECT_EQ(tabs_->GetPage(0)->Caption(), "alice");
  EXPECT_EQ(tabs_->GetCurrent(), 0);
}

// Walks four tabs down to one and meets every case of RemoveTab: the last in order, one in the
// middle, one before the active tab, an index out of range and the only tab.
TEST_F(ChatElements, RemovingTabsActivatesTheNeighbourAndTheLastOneClosesTheDialog) {
  for (const char* caption : {"a", "b", "c", "d"}) Session(nullptr, nullptr, caption);
  ASSERT_EQ(tabs_->GetCurrent(), 3);
  EXPECT_EQ(tabs_->RemoveTab(3), S_OK);  // the last in order: the one before it
  EXPECT_EQ(tabs_->GetCurrent(), 2);
  EXPECT_EQ(tabs_->GetPage(2)->Caption(), "c");
  tabs_->SelectTab(1);
  // After "d", "b" goes as well: "c" moves from place 2 to 1 and becomes active, so the index
  // stays 1 while the page changes.
  EXPECT_EQ(tabs_->RemoveTab(1), S_OK);  // in the middle: the one that moves in
  EXPECT_EQ(tabs_->GetCurrent(), 1);
  EXPECT_EQ(tabs_->GetPage(1)->Caption(), "c");
  // Removing "a" leaves "c" active, but its index drops from 1 to 0. The control's selection has
  // to follow, which the line after next checks.
  EXPECT_EQ(tabs_->RemoveTab(0), S_OK);  // before the active one
  EXPECT_EQ(tabs_->GetCurrent(), 0);
  EXPECT_EQ(tabs_->Tabs().GetCurSel(), 0);
  EXPECT_EQ(tabs_->RemoveTab(5), E_FAIL);
  EXPECT_EQ(tabs_->PassText(5, "x"), E_FAIL);
  EXPECT_EQ(container_.closes, 0);
  // For the only tab the element asks the container to close. This container just counts, so "c"
  // is still found at 0 afterwards.
  EXPECT_EQ(tabs_->RemoveTab(0), S_OK);
  EXPECT_EQ(container_.closes, 1) << "the only tab closes the dialog";
  EXPECT_EQ(tabs_->FindTab("c"), 0);
}

TEST_F(ChatElements, TheLogsMenuCopiesTheSelectionAndTheTabsMenuClosesTheTabUnderThePoint) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice", kMsgUserOnline);
  CMessageSessionDlgElem* page = Session(alice.Get(), nullptr, "alice");
  Session(nullptr, nullptr, "Forward session");
  tabs_->SelectTab(0);
  Incoming("alice", "the coordinates", "Survey");
  CMsgRichEditElem& log = page->Splitter().Chat().LogElem();
  // Nothing selected: "Copy" is grayed; "Select all", then "Copy".
  kvui::AddScriptedAnswer({"", std::nullopt, "Select all"});
  SendMessage(log.GetSafeHwnd(), WM_CONTEXTMENU, 0, 0);
  EXPECT_EQ(kvui::PromptTranscript().back().text, "Copy (grayed)\n\nSelect all\n");
  kvui::AddScriptedAnswer({"", std::nullopt, "Copy"});
  SendMessage(log.GetSafeHwnd(), WM_CONTEXTMENU, 0, 0);
  const std::optional<std::string> copied = KVGetClipboardText();
  ASSERT_TRUE(copied.has_value());
  EXPECT_NE(copied->find("alice:\r\nthe coordinates"), std::string::npos);

  CRect second;
  tabs_->Tabs().GetItemRect(1, &second);
  // A point 20 pixels into the second tab. It is converted to screen coordinates because
  // WM_CONTEXTMENU carries those, and OnContextMenu converts them back.
  CPoint at{second.left + 20, 5};
  ClientToScreen(tabs_->Tabs().GetSafeHwnd(), &at);
  kvui::AddScriptedAnswer({"", std::nullopt, "Close tab"});
  // The position is packed as the system does it, x in the low word and y in the high word.
  SendMessage(tabs_->Tabs().GetSafeHwnd(), WM_CONTEXTMENU, 0, (static_cast<LPARAM>(at.y) << 16) | at.x);
  ASSERT_EQ(tabs_->GetPageCount(), 1);
  EXPECT_EQ(tabs_->GetPage(0)->Caption(), "alice");
  const size_t menus = kvui::PromptTranscript().size();
  // 100 pixels lower the point is below the tabs, so the hit test finds none. The unchanged
  // transcript length shows that no menu opened.
  SendMessage(tabs_->Tabs().GetSafeHwnd(), WM_CONTEXTMENU, 0, (static_cast<LPARAM>(at.y + 100) << 16) | at.x);
  EXPECT_EQ(kvui::PromptTranscript().size(), menus) << "no tab under the point: no menu";
}

// The width 222 is stored before the first session opens, so that session reads it on creation.
// The row height has no stored value and starts at 50.
TEST_F(ChatElements, SplitterPositionsAreReadAndSavedUnderTheirKeys) {
  centre::WriteCentreSetting(env_.Get(), centre::kUsersSplitterKey, 222);
  CMessageSessionDlgElem* first = Session(nullptr, nullptr, "a");
  EXPECT_EQ(first->Splitter().Chat().GetRowHeight(), 50);
  // Changes a column inside the chat, not the one between chat and receivers, so the stored 222
  // must survive the save.
  first->Splitter().Chat().SetColumnWidth(10);
  Session(nullptr, nullptr, "b");  // a new tab saves the active one's layout
  EXPECT_EQ(centre::ReadCentreSetting(env_.Get(), centre::kUsersSplitterKey, 0), 222);
  // This test never writes the key itself. The fallback of 0 would come back if opening the second
  // tab had not saved the first one's layout.
  EXPECT_EQ(centre::ReadCentreSetting(env_.Get(), centre::kSendSplitterKey, 0), 50);
}

// The sizes are summed first and then divided by 1024 as long as the value is above 1024. So 1024
// stays in bytes, while 1025 gives 1.0 Kb and 1536 gives 1.5 Kb. Three times 1048576 is 3072 Kb,
// hence 3.0 Mb. The last case sums to 10737418240 bytes, more than 32 bits can hold.
TEST_F(ChatElements, TotalSizeTextSumsAndScalesSizesOf64Bits) {
  struct Case {
    std::vector<uint64_t> sizes;
    const char* text;
  } cases[] = {{{}, "0.0 bytes"},
               {{1024}, "1024.0 bytes"},
               {{1025}, "1.0 Kb"},
               {{1536}, "1.5 Kb"},
               {{1048576, 1048576, 1048576}, "3.0 Mb"},
               {{5ull << 30, 5ull << 30}, "10.0 Gb"}};
  for (const Case& c : cases) EXPECT_EQ(centre::TotalSizeText(c.sizes), c.text);
}

}  // namespace
