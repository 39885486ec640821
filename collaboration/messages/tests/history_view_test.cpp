// The message history as a user meets it: "View history" run for chosen
// message users opens a list of their messages (time, sender, receiver,
// text) that follows the collection, offers its menu, opens the properties
// of the selected messages, saves records to a
// text file, finds messages by their text, and prints, copies and deletes
// through the framework's list window. Everything is driven through the
// view's window, as the host and a user reach it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "collaboration/messages/history_list_elem.h"
#include "collaboration/messages/msg_find_dlg.h"
#include "collaboration/messages/tests/message_fixture.h"
#include "platform/com/clipboard.h"
#include "platform/dialogs/print_sink.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/dialogs/prop_obj_set_list_window.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/dialogs/property_element.h"
#include "platform/framework/commands/command.h"
#include "platform/host/host_environment.h"
#include "platform/host/views/property_object_view.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/shell/html_help.h"
#include "platform/ui/window.h"
#include "platform/ui/winmisc.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kOpen = 10011;
constexpr UINT kFind = 10016;
constexpr UINT kSave = 10013;
constexpr UINT kSelectAll = 10017;
constexpr UINT kPrint = 57607;
constexpr UINT kDelete = 57632;
constexpr UINT kCopy = 57634;

class HistoryView : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    kvui::ResetPromptScript();
    KVResetPrintedDocuments();
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &host_), S_OK);
    alice_ = NewMessageUser("alice", kMsgUserOnline);
    bob_ = NewMessageUser("bob", kMsgUserOnline);
    carol_ = NewMessageUser("carol");
    time_ = TGPSTime(2026, 12, 13, 8, 30, 0);
  }
  void TearDown() override {
    views_.clear();
    kvui::ResetPromptScript();
    KVResetPrintedDocuments();
    OleSetClipboard(nullptr);
    MessagesTest::TearDown();
  }

  ComPtr<IPropertyObject> Say(const char* from, const char* to, const char* text, uint32_t direction) {
    ComPtr<IPropertyObject> m;
    EXPECT_EQ(AddMessage({to, from, text, direction, time_, false, false}, &m), S_OK);
    return m;
  }
  ComPtr<IPropertyObjectCommand> Command() {
    ComPtr<IUnknown> object;
    EXPECT_EQ(KVCoFindObject(host_.Get(), CLSID_MsgHistoryCmd, &object), S_OK);
    ComPtr<IPropertyObjectCommand> command;
    if (object) object->QueryInterface(IID_OF(IPropertyObjectCommand), command.AsVoidOut());
    return command;
  }
  ComPtr<IPropertyObjectSet> Users(std::initializer_list<IPropertyObject*> users) {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(KVCoCreatePropertyObjectSet(nullptr, &set), S_OK);
    for (IPropertyObject* u : users) set->insert(u, 0, nullptr, -1);
    return set;
  }
  // Runs "View history" for the users and answers the view's list window.
  HWND Open(std::initializer_list<IPropertyObject*> users) {
    ComPtr<IUnknown> result;
    EXPECT_EQ(Command()->CmdExecute(Users(users).Get(), 0, 0, host_.Get(), nullptr, nullptr, &result), S_OK);
    ComPtr<IPropertyObjectView> view;
    if (result) result->QueryInterface(IID_OF(IPropertyObjectView), view.AsVoidOut());
    EXPECT_TRUE(view);
    if (!view) return nullptr;
    views_.push_back(view);
    HWND hwnd = nullptr;
    view->get_Window(&hwnd);
    return hwnd;
  }
  static int32_t Rows(HWND list) { return static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)); }
  static std::string Cell(HWND list, int32_t row, int32_t column) {
    char text[512] = {};
    LVITEM item;
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  static std::vector<std::string> Texts(HWND list) {
    std::vector<std::string> texts;
    for (int32_t r = 0; r < Rows(list); ++r) texts.push_back(Cell(list, r, 3));
    return texts;
  }
  static std::vector<std::string> SelectedTexts(HWND list) {
    std::vector<std::string> texts;
    for (int32_t r = 0; r < Rows(list); ++r)
      if (SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(r), LVIS_SELECTED) & LVIS_SELECTED)
        texts.push_back(Cell(list, r, 3));
    return texts;
  }
  static void Select(HWND list, std::initializer_list<int32_t> rows) {
    for (int32_t r = 0; r < Rows(list); ++r) {
      LVITEM item;
      item.state = 0;
      for (int32_t chosen : rows)
        if (chosen == r) item.state = LVIS_SELECTED;
      item.stateMask = LVIS_SELECTED;
      SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
    }
  }
  static void Press(HWND list, UINT command) { SendMessage(list, WM_COMMAND, command, 0); }
  static void Answer(const std::string& caption, const std::string& answer) {
    kvui::AddScriptedAnswer({caption, std::nullopt, answer});
  }

  ComPtr<IUnknown> host_;
  ComPtr<IPropertyObject> alice_, bob_, carol_;
  TGPSTime time_;
  std::vector<ComPtr<IPropertyObjectView>> views_;
};

TEST_F(HistoryView, TheHostNeverOffersItAndItRefusesWhatItCannotShow) {
  ComPtr<IPropertyObjectCommand> command = Command();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->CmdIsApplicable(Users({alice_.Get()}).Get(), host_.Get(), 0, 0), S_FALSE);
  uint32_t id = 0, priority = 0;
  ASSERT_EQ(command->get_CommandId(0, &id), S_OK);
  ASSERT_EQ(command->get_Priority(0, &priority), S_OK);
  EXPECT_EQ(id, 5785u);
  EXPECT_EQ(priority, 2000u);
  ComPtr<IUnknown> result;
  EXPECT_EQ(command->CmdExecute(nullptr, 0, 0, host_.Get(), nullptr, nullptr, &result), E_INVALIDARG);
  EXPECT_EQ(command->CmdExecute(Users({alice_.Get()}).Get(), 0, 1, host_.Get(), nullptr, nullptr, &result),
            MakeHResult(0x8004040Eu));
  EXPECT_EQ(command->CmdExecute(Users({}).Get(), 0, 0, host_.Get(), nullptr, nullptr, &result), S_FALSE);
  EXPECT_FALSE(result);
}

TEST_F(HistoryView, ListsTheChosenUsersMessagesAndFollowsTheCollection) {
  Say("alice", "bob", "alice to bob", kMessageTransit);
  Say("carol", "dave", "not ours", kMessageTransit);
  Say("dave", "bob", "dave to bob", kMessageTransit);
  Say("eve", "carol", "eve to carol", kMessageTransit);
  HWND list = Open({alice_.Get(), bob_.Get()});
  ASSERT_NE(list, nullptr);
  char caption[64] = {};
  GetWindowText(list, caption, sizeof caption);
  EXPECT_STREQ(caption, "View history");
  // Only the receiver in the chosen set is enough.
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"alice to bob", "dave to bob"}));
  EXPECT_EQ(Cell(list, 0, 0), "2026-12-13 08:30:00");
  EXPECT_EQ(Cell(list, 0, 1), "alice");
  EXPECT_EQ(Cell(list, 0, 2), "bob");
  LVCOLUMN column;
  char title[64] = {};
  column.mask = LVCF_TEXT;
  column.pszText = title;
  column.cchTextMax = sizeof title;
  std::vector<std::string> titles;
  for (int32_t c = 0; c < 5; ++c) {
    SendMessage(list, LVM_GETCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    titles.push_back(title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Time", "From", "To", "Text", "Sended"}));

  // New messages come, changed ones show their change, erased ones go.
  ComPtr<IPropertyObject> later = Say("bob", "carol", "later", kMessageTransit);
  EXPECT_EQ(Texts(list).back(), "later");
  ASSERT_EQ(SetText(later.Get(), kMessageText, "edited"), S_OK);
  EXPECT_EQ(Texts(list).back(), "edited");
  ASSERT_EQ(Collection(CLSID_MsgUser_Message)->erase(later.Get(), 1, nullptr), S_OK);
  EXPECT_EQ(Rows(list), 2);

  // A second run opens a second view.
  HWND second = Open({carol_.Get()});
  EXPECT_NE(second, list);
  EXPECT_EQ(Texts(second), (std::vector<std::string>{"not ours", "eve to carol"}));
}

TEST_F(HistoryView, SentShowsTheFlagOnceSetAndWhyAMessageWasGivenUp) {
  ComPtr<IPropertyObject> waiting = Say("alice", "bob", "on its way", kMessageOutgoing);
  ComPtr<IPropertyObject> sent = Say("alice", "bob", "arrived", kMessageOutgoing);
  ComPtr<IPropertyObject> lost = Say("alice", "bob", "given up", kMessageOutgoing);
  Say("bob", "alice", "came in", kMessageIncoming);
  HWND list = Open({alice_.Get()});
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(MarkMessageSent(sent.Get()), S_OK);
  ASSERT_EQ(MarkMessageNotSent(lost.Get(), "the connection to the server North has ended"), S_OK);
  EXPECT_EQ(Cell(list, 0, 4), "");
  EXPECT_EQ(Cell(list, 1, 4), "Yes");
  EXPECT_EQ(Cell(list, 2, 4), "No: the connection to the server North has ended");
  EXPECT_EQ(Cell(list, 3, 4), "");
  EXPECT_EQ(NotSentReason(sent.Get()), "");
  // The store keeps the flag alone: the reason is no property.
  EXPECT_EQ(GetPropertyULong(lost.Get(), kMessageSended), 0u);
}

TEST_F(HistoryView, FindSelectsEveryMessageContainingTheTextExactly) {
  Say("alice", "bob", "Hello there", kMessageTransit);
  Say("bob", "alice", "hello again", kMessageTransit);
  Say("alice", "bob", "Say Hello", kMessageTransit);
  Say("bob", "alice", "Hello!", kMessageTransit);
  HWND list = Open({alice_.Get()});
  Answer("", "#6008=Hello");
  Answer("", "OK");
  Press(list, kFind);
  EXPECT_EQ(SelectedTexts(list), (std::vector<std::string>{"Hello there", "Say Hello", "Hello!"}));
  // Another letter case matches nothing, and the selection stays.
  Answer("", "#6008=HELLO");
  Answer("", "OK");
  Press(list, kFind);
  EXPECT_EQ(SelectedTexts(list).size(), 3u);
  // An empty text cannot be confirmed: the dialog is cancelled.
  Answer("", "OK");
  Press(list, kFind);
  EXPECT_EQ(SelectedTexts(list).size(), 3u);
  EXPECT_FALSE(kvui::PromptTranscript().back().warning.empty());
}

// Help asked for while the find dialog runs (the message its modal loop
// takes from the queue) shows the popup of the help id from this module's
// help file.
HWND g_help_target = nullptr;
void PostHelpToTheFindDialog() {
  if (g_help_target != nullptr) return;
  for (CElementDialog* dialog : CElementDialog::LiveDialogs())
    if (dialog->GetDialogId() == 0 && dynamic_cast<CMsgFindDlg*>(dialog) != nullptr) {
      g_help_target = dialog->GetSafeHwnd();
      PostMessage(g_help_target, WM_COMMANDHELP, 0, 6008);
    }
}

TEST_F(HistoryView, HelpInTheFindDialogShowsThePopupOfTheHelpId) {
  HWND list = Open({alice_.Get()});
  kvshell::ResetHelpRequests();
  g_help_target = nullptr;
  kvui::SetIdlePump(&PostHelpToTheFindDialog);
  Answer("", "#6008=x");
  Answer("", "Cancel");
  Press(list, kFind);
  kvui::SetIdlePump(nullptr);
  ASSERT_NE(g_help_target, nullptr);
  const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, HH_DISPLAY_TEXT_POPUP);
  EXPECT_EQ(requests[0].topic, 6008u);
  EXPECT_NE(requests[0].file.find("Help/VumoData.chm"), std::string::npos) << requests[0].file;
}

TEST_F(HistoryView, TheMenuOffersWhatTheSelectionAllows) {
  Say("alice", "bob", "one", kMessageTransit);
  Say("bob", "alice", "two", kMessageTransit);
  HWND list = Open({alice_.Get()});
  auto menu_text = [&] {
    Answer("", "Cancel");
    SendMessage(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), 0);
    for (const auto& p : kvui::PromptTranscript())
      if (p.kind == "Menu") return p.text;
    return std::string();
  };
  const std::string none = menu_text();
  EXPECT_EQ(none.rfind("Open (grayed) (default)\n", 0), 0u) << "\"Open\" is the default item\n" << none;
  for (const char* grayed : {"Open (grayed)", "Print (grayed)", "Save... (grayed)", "Reply (grayed)",
                             "Forward (grayed)", "Delete (grayed)", "Copy (grayed)"})
    EXPECT_NE(none.find(grayed), std::string::npos) << grayed << "\n" << none;
  EXPECT_EQ(none.find("Find (grayed)"), std::string::npos);
  EXPECT_EQ(none.find("Select all (grayed)"), std::string::npos);
  // Choosing "Select all" from the menu selects every listed message.
  kvui::ResetPromptScript();
  Answer("", "Select all");
  SendMessage(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), 0);
  EXPECT_EQ(SelectedTexts(list), (std::vector<std::string>{"one", "two"}));
  kvui::ResetPromptScript();
  const std::string two = menu_text();
  EXPECT_NE(two.find("Open (grayed)"), std::string::npos);
  EXPECT_EQ(two.find("Copy (grayed)"), std::string::npos);
  EXPECT_EQ(two.find("Reply (grayed)") == std::string::npos, false);
}

// The messages each properties dialog opened for showed, one entry per
// dialog (each is answered once, so it waits for the user once).
std::vector<std::vector<std::string>> g_opened;
void RecordOpenedMessages() {
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) {
    auto* properties = dynamic_cast<CPropertiesDialog*>(dialog);
    if (properties == nullptr) continue;
    std::vector<std::string> texts;
    auto* text = dynamic_cast<TBasePropertyDialogElem*>(properties->GetPropertyElement(kMessageText));
    if (IPropertyObjectSet* shown = text != nullptr ? text->GetObjectSet() : nullptr)
      for (uint32_t i = 0; i < shown->count(); ++i) {
        ComPtr<IPropertyObject> message;
        shown->get_at(i, &message);
        texts.push_back(GetPropertyString(message.Get(), kMessageText));
      }
    g_opened.push_back(texts);
  }
}

// Open: a double click opens the properties of the message selected only
// when it is the one selected; "Open" (10011) opens those of every selected
// message together. Both come from the loop, as a user's do.
TEST_F(HistoryView, OpenShowsThePropertiesOfTheSelectedMessages) {
  using Opened = std::vector<std::vector<std::string>>;
  Say("alice", "bob", "one", kMessageTransit);
  Say("bob", "alice", "two", kMessageTransit);
  Say("alice", "bob", "three", kMessageTransit);
  HWND list = Open({alice_.Get()});
  g_opened.clear();
  kvui::SetIdlePump(&RecordOpenedMessages);
  const LPARAM on_a_row = (static_cast<LPARAM>(kHeaderHeight + 5) << 16) | 20;
  Select(list, {1});
  Answer("", "Cancel");
  PostMessage(list, kWmLButtonDblClk, 0, on_a_row);
  kvui::Pump();
  Select(list, {0, 2});
  Answer("", "Cancel");  // not asked: two are selected
  PostMessage(list, kWmLButtonDblClk, 0, on_a_row);
  kvui::Pump();
  const Opened after_double_clicks = g_opened;
  EXPECT_EQ(kvui::UnusedScriptedAnswers().size(), 1u);
  kvui::ResetPromptScript();
  Answer("", "Cancel");
  PostMessage(list, WM_COMMAND, kOpen, 0);
  kvui::Pump();
  kvui::SetIdlePump(nullptr);
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  EXPECT_EQ(after_double_clicks, (Opened{{"two"}}));
  EXPECT_EQ(g_opened, (Opened{{"two"}, {"one", "three"}}));
}

TEST_F(HistoryView, SaveWritesOneRecordPerSelectedMessage) {
  Say("alice", "bob", "first line", kMessageOutgoing);
  Say("bob", "alice", "answer", kMessageIncoming);
  Say("carol", "alice", "through", kMessageTransit);
  HWND list = Open({alice_.Get()});
  Select(list, {0, 2});
  const fs::path file = fs::path(dir_) / "history.txt";
  Answer("", file.string());
  Press(list, kSave);
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written,
            "2026-12-13 08:30:00\tOutgoing\talice\tbob\r\n\tfirst line\r\n"
            "2026-12-13 08:30:00\tTransit\tcarol\talice\r\n\tthrough\r\n");
  // Cancelled: nothing written.
  fs::remove(file);
  Answer("", "Cancel");
  Press(list, kSave);
  EXPECT_FALSE(fs::exists(file));
  // A file that cannot be made: the error box tells it.
  Answer("", (fs::path(dir_) / "no/such/folder/h.txt").string());
  Answer("Error", "OK");
  Press(list, kSave);
  bool error_shown = false;
  for (const auto& p : kvui::PromptTranscript()) error_shown = error_shown || p.kind == "MessageBox";
  EXPECT_TRUE(error_shown);
}

TEST_F(HistoryView, PrintCopyAndDeleteWorkOnTheSelectedRows) {
  Say("alice", "bob", "keep", kMessageTransit);
  ComPtr<IPropertyObject> gone = Say("bob", "alice", "drop", kMessageTransit);
  HWND list = Open({alice_.Get()});
  Select(list, {1});
  Press(list, kPrint);
  const auto printed = KVPrintedDocuments();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].title, "View history");
  // A message that came in has no "Sended" of its own: its cell is empty.
  EXPECT_EQ(printed[0].lines, (std::vector<std::string>{"Time\tFrom\tTo\tText\tSended",
                                                         "2026-12-13 08:30:00\tbob\talice\tdrop\t"}));
  Press(list, kCopy);
  EXPECT_EQ(KVGetClipboardText(), std::optional<std::string>("Time\tFrom\tTo\tText\tSended\r\n"
                                                             "2026-12-13 08:30:00\tbob\talice\tdrop\t\r\n"));
  Press(list, kDelete);
  EXPECT_EQ(Texts(list), std::vector<std::string>{"keep"});
  EXPECT_EQ(Collection(CLSID_MsgUser_Message)->contains(gone.Get()), S_FALSE);
  // Select all, then print everything.
  Press(list, kSelectAll);
  EXPECT_EQ(SelectedTexts(list), std::vector<std::string>{"keep"});
}

}  // namespace
