// The tab control, rich edit, progress bar, icon, edit, accelerators and
// list check boxes, judged by what the system's controls document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/clipboard.h"
#include "platform/framework/com_object.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/list_view.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/ui.h"

namespace {

// Records the notifications and commands a control sends its parent; the
// answer to TCN_SELCHANGING is as told.
class Parent : public IWindowHandler {
 public:
  // Notification codes in the order they arrived, so tests can check sequence as well as count.
  std::vector<int32_t> notes;
  std::vector<WPARAM> commands;
  // Any non-zero value makes the parent refuse a tab change; 0 lets it pass.
  LRESULT refuse_change = 0;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_NOTIFY) {
      const int32_t code = reinterpret_cast<const NMHDR*>(lparam)->code;
      notes.push_back(code);
      // Answers here without DefWindowProc, because the sender takes this return value as the
      // parent's decision.
      return code == TCN_SELCHANGING ? refuse_change : 0;
    }
    if (msg == WM_COMMAND) commands.push_back(wparam);
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }
};

// Gives each test a fresh parent window whose handler records what the controls send it. Controls
// are locals of the test body, so they are destructed before TearDown destroys the parent.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { parent_ = CreateWindow("Parent", "", WS_VISIBLE, CRect(0, 0, 600, 400), nullptr, 0, &handler_); }
  void TearDown() override {
    DestroyWindow(parent_);
    // The clipboard is shared by all tests, so text copied in one must not be found by the next.
    OleSetClipboard(nullptr);
  }
  Parent handler_;
  HWND parent_ = nullptr;
};

TEST_F(ControlsTest, TabsKeepTheirSelectionAcrossInsertsAndDeletes) {
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), parent_, 6000));
  EXPECT_EQ(tabs.GetCurSel(), -1);
  // The current count as index appends, so the order is alice, bob, carol.
  for (const char* name : {"alice", "bob", "carol"}) tabs.InsertItem(tabs.GetItemCount(), name, 1);
  // The answer is the previous selection, and there was none.
  EXPECT_EQ(tabs.SetCurSel(1), -1);
  // The insert at 0 is not after the selected index 1, so the selection moves up to 2.
  tabs.InsertItem(0, "dave");
  EXPECT_EQ(tabs.GetCurSel(), 2);  // still bob
  EXPECT_EQ(tabs.GetItemText(2), "bob");
  // Removing a tab before the selected one moves it back from 2 to 1.
  tabs.DeleteItem(0);
  EXPECT_EQ(tabs.GetCurSel(), 1);
  tabs.DeleteItem(1);  // the selected tab goes
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_TRUE(handler_.notes.empty());  // code tells nobody
  EXPECT_FALSE(tabs.DeleteItem(5));

  // The messages reach the same model.
  char buffer[261] = {};
  // After the deletes only alice and carol are left, so index 1 is carol.
  TCITEM item;
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  ASSERT_TRUE(SendMessage(tabs.GetSafeHwnd(), TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(buffer, "carol");
  // The mask now names the picture alone, so TCM_SETITEM leaves the caption as it was although
  // pszText is still set.
  item.mask = TCIF_IMAGE;
  item.iImage = 2;
  SendMessage(tabs.GetSafeHwnd(), TCM_SETITEM, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(tabs.GetItemImage(1), 2);
}

// What a control copies into a caller's buffer too short for it (a list's
// cell or column caption, a tab's caption, a window's title) ends between
// two letters, as long as fits beside the closing zero: a caller never gets
// the first bytes of a letter without the rest.
TEST_F(ControlsTest, ATextCopiedIntoAShortBufferEndsBetweenLetters) {
  // The letters take different numbers of UTF-8 bytes: one each in the first text, one or two in
  // the second and third, three in the last, whose six letters make 18 bytes.
  const std::string texts[] = {"Zaun_Ecke_Nord", "Größe_Süd_Öse", "Οριόσημο_Β", "测量点北京站"};
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 400, 300), parent_, 6001));
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), parent_, 6002));
  for (size_t i = 0; i < std::size(texts); ++i) {
    // pszText is a pointer to non-const char, so the column gets a writable copy.
    std::string caption = texts[i];
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = caption.data();
    column.cx = 80;
    list.InsertColumn(static_cast<int32_t>(i), column);
    tabs.InsertItem(static_cast<int32_t>(i), texts[i]);
  }
  list.InsertItem(0, texts[0]);
  for (size_t i = 1; i < std::size(texts); ++i) list.SetItemText(0, static_cast<int32_t>(i), texts[i]);
  HWND titled = CreateWindow("Titled", texts[3].c_str(), WS_CHILD, CRect(0, 0, 10, 10), parent_, 6003, &handler_);

  for (size_t i = 0; i < std::size(texts); ++i) {
    const std::string& text = texts[i];
    // From room for the closing zero alone up to room for the whole text and its zero, so every
    // possible cut is tried.
    for (int32_t size = 1; size <= static_cast<int32_t>(text.size()) + 1; ++size) {
      SCOPED_TRACE(text + " into " + std::to_string(size) + " bytes");
      // The whole start that fits: no more than a letter short of the room.
      const auto expect_start = [&](const std::string& copied, LRESULT count) {
        EXPECT_EQ(text.compare(0, copied.size(), copied), 0) << copied;
        // Strictly less, since one byte of the buffer belongs to the closing zero.
        EXPECT_LT(copied.size(), static_cast<size_t>(size));
        // A UTF-8 letter has at most 4 bytes, so a correct cut loses fewer than that. The
        // three-byte letters in a buffer of 6 leave room for 5 bytes: one letter, 3 bytes, is
        // copied, and 3 + 4 reaches 5.
        EXPECT_GE(copied.size() + 4, std::min(static_cast<size_t>(size - 1), text.size())) << copied;
        // Continuation bytes in UTF-8 have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80.
        // If the first byte left out is one of these, the cut fell inside a letter. The size test
        // comes first for a text that was copied whole.
        EXPECT_TRUE(copied.size() == text.size() || (text[copied.size()] & 0xC0) != 0x80) << "cut in a letter";
        EXPECT_EQ(static_cast<size_t>(count), copied.size());
      };
      // The filler holds no zero, so a missing terminator shows: the string would then read as all
      // of its size bytes and fail the length check.
      std::string buffer(static_cast<size_t>(size), '#');
      LVITEM cell;
      cell.iSubItem = static_cast<int32_t>(i);
      cell.pszText = buffer.data();
      cell.cchTextMax = size;
      // This message answers the number of bytes copied, which is checked against the buffer; for
      // the column and the tab below the length is measured instead.
      const LRESULT copied = SendMessage(list.GetSafeHwnd(), LVM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(&cell));
      expect_start(buffer.c_str(), copied);

      buffer.assign(static_cast<size_t>(size), '#');
      LVCOLUMN column;
      column.mask = LVCF_TEXT;
      column.pszText = buffer.data();
      column.cchTextMax = size;
      SendMessage(list.GetSafeHwnd(), LVM_GETCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
      expect_start(buffer.c_str(), static_cast<LRESULT>(std::strlen(buffer.c_str())));

      // Refilled before each message, or text left by the previous one could pass for a fresh
      // copy.
      buffer.assign(static_cast<size_t>(size), '#');
      TCITEM tab;
      tab.mask = TCIF_TEXT;
      tab.pszText = buffer.data();
      tab.cchTextMax = size;
      SendMessage(tabs.GetSafeHwnd(), TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab));
      expect_start(buffer.c_str(), static_cast<LRESULT>(std::strlen(buffer.c_str())));

      // Only texts[3] was given to a window as its title.
      if (i == 3) {
        buffer.assign(static_cast<size_t>(size), '#');
        expect_start(buffer.substr(0, static_cast<size_t>(GetWindowText(titled, buffer.data(), size))),
                     static_cast<LRESULT>(std::strlen(buffer.c_str())));
      }
    }
  }
}

TEST_F(ControlsTest, AUserClickOnATabAsksTheParentFirst) {
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), parent_, 6000));
  tabs.InsertItem(0, "one");
  tabs.InsertItem(1, "two");
  // A selection made in code sends nothing, so the notes checked at the end come from the clicks
  // alone.
  tabs.SetCurSel(0);
  handler_.refuse_change = 1;
  EXPECT_FALSE(tabs.ClickTab(1));
  EXPECT_EQ(tabs.GetCurSel(), 0);
  handler_.refuse_change = 0;
  EXPECT_TRUE(tabs.ClickTab(1));
  EXPECT_EQ(tabs.GetCurSel(), 1);
  // The refused click leaves only its question; the accepted one adds a question and the
  // announcement. No TCN_SELCHANGE may follow a refusal.
  EXPECT_EQ(handler_.notes, (std::vector<int32_t>{TCN_SELCHANGING, TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST_F(ControlsTest, TabHitTestsTellIconFromLabelAndTheDisplayAreaLiesBelowTheTabs) {
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), parent_, 6000));
  tabs.InsertItem(0, "with icon", 0);
  tabs.InsertItem(1, "plain");
  // The first tab spans 2 to 93: 12 of padding, 9 letters of 7 and 16 for the picture. The second
  // has no picture and spans 93 to 140.
  CRect first;
  CRect second;
  ASSERT_TRUE(tabs.GetItemRect(0, &first));
  ASSERT_TRUE(tabs.GetItemRect(1, &second));
  EXPECT_EQ(second.left, first.right);
  TCHITTESTINFO hit;
  // x is 10, inside the icon zone, which ends before 24.
  hit.pt = CPoint{first.left + 8, 5};
  EXPECT_EQ(tabs.HitTest(&hit), 0);
  EXPECT_EQ(hit.flags, TCHT_ONITEMICON);
  // x is 91, past the icon but still before the right edge at 93.
  hit.pt = CPoint{first.right - 2, 5};
  EXPECT_EQ(tabs.HitTest(&hit), 0);
  EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);
  hit.pt = CPoint{second.left + 8, 5};
  EXPECT_EQ(SendMessage(tabs.GetSafeHwnd(), TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);  // no icon: all label
  // Both tabs end well before 390, so the rest of the strip belongs to no tab.
  hit.pt = CPoint{390, 5};
  EXPECT_EQ(tabs.HitTest(&hit), -1);
  EXPECT_EQ(hit.flags, TCHT_NOWHERE);
  hit.pt = CPoint{first.left + 8, 100};  // the display area holds no tab
  EXPECT_EQ(tabs.HitTest(&hit), -1);

  // The display area becomes (2, 22, 398, 298); enlarging that again must give back exactly the
  // rectangle it came from.
  CRect area(0, 0, 400, 300);
  tabs.AdjustRect(false, &area);
  EXPECT_GT(area.top, CTabCtrl::kTabStripHeight - 1);
  EXPECT_LT(area.Width(), 400);
  tabs.AdjustRect(true, &area);
  EXPECT_EQ(area, CRect(0, 0, 400, 300));
}

// A data object that offers a bitmap (or nothing).
class PictureData : public TComObjectRoot, public IDataObject {
 public:
  explicit PictureData(bool has_bitmap) : has_bitmap_(has_bitmap) {}
  virtual ~PictureData() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IDataObject>(this, iid, ppv); }
  // No test needs the picture's content. Inserting must therefore succeed on the answer of
  // QueryGetData alone.
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    // Format and medium must both match. The error given otherwise is the one InsertObject is
    // expected to hand on to its caller.
    return has_bitmap_ && format->cfFormat == CF_BITMAP && format->tymed == TYMED_GDI ? S_OK : DV_E_FORMATETC;
  }

 private:
  bool has_bitmap_;
};

ComPtr<IDataObject> Picture(bool has_bitmap) {
  TComObject<PictureData>* made = nullptr;
  TComObject<PictureData>::Create(&made, has_bitmap);
  return ComPtr<IDataObject>::Adopt(made);
}

// Adds text at the end in a format of its own. The order matters: the caret is put at the end
// first, then the format is set on that empty selection, and ReplaceSel inserts the text with it.
void Append(CRichEditCtrl& edit, const std::string& text, DWORD effects) {
  edit.SetSel(edit.GetTextLength(), edit.GetTextLength());
  CHARFORMAT format;
  // Naming both effects in the mask means that effects of 0 turn bold and italic off; with an
  // empty mask the text could take on the format before it.
  format.dwMask = CFM_BOLD | CFM_ITALIC;
  format.dwEffects = effects;
  edit.SetSelectionCharFormat(format);
  edit.ReplaceSel(text);
}

TEST_F(ControlsTest, RichEditKeepsRunsOfFormatsAndPicturesAtTheirPlaces) {
  CRichEditCtrl edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, CRect(0, 0, 100, 200), parent_, 1));
  // Inserted into the empty control, so the picture holds position 0 and the text starts at 1.
  ASSERT_EQ(edit.InsertObject(Picture(true).Get()), S_OK);
  Append(edit, "2026-12-13 10:00:00 ", CFE_ITALIC);
  Append(edit, "alice:\r\n", CFE_BOLD);
  Append(edit, "hello\r\n", 0);
  EXPECT_EQ(edit.InsertObject(Picture(false).Get()), DV_E_FORMATETC);
  EXPECT_EQ(edit.InsertObject(nullptr), E_POINTER);

  const std::vector<CRichEditCtrl::Run> runs = edit.GetRuns();
  // One run for the picture and one for each Append. The two failed insertions must leave no
  // trace.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(runs[0].object);
  EXPECT_EQ(runs[1].text, "2026-12-13 10:00:00 ");
  EXPECT_EQ(runs[1].effects, CFE_ITALIC);
  EXPECT_EQ(runs[2].text, "alice:\r\n");
  EXPECT_EQ(runs[2].effects, CFE_BOLD);
  EXPECT_EQ(runs[3].text, "hello\r\n");
  EXPECT_EQ(runs[3].effects, 0u);
  // The picture takes one position.
  EXPECT_EQ(SendMessage(edit.GetSafeHwnd(), WM_GETTEXTLENGTH, 0, 0), 1 + 20 + 8 + 7);
  // Two line breaks make three lines, the last of them empty.
  EXPECT_EQ(edit.GetLineCount(), 3);

  // A selection's format changes only the selected characters.
  edit.SetSel(1, 5);
  // Positions 1 to 5 cover "2026", as the picture sits at 0. The mask names bold only, so the
  // italic already there survives and the run is split after the year.
  CHARFORMAT bold;
  bold.dwMask = CFM_BOLD;
  bold.dwEffects = CFE_BOLD;
  SendMessage(edit.GetSafeHwnd(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bold));
  EXPECT_EQ(edit.GetRuns()[1].text, "2026");
  EXPECT_EQ(edit.GetRuns()[1].effects, CFE_BOLD | CFE_ITALIC);

  // Formatting must leave the selection where it was.
  CHARRANGE range;
  SendMessage(edit.GetSafeHwnd(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.cpMin, 1);
  EXPECT_EQ(range.cpMax, 5);
}

TEST_F(ControlsTest, CopyPutsTheSelectedTextWithoutPicturesOnTheClipboard) {
  CRichEditCtrl edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 100, 200), parent_, 1));
  Append(edit, "one ", 0);
  edit.InsertObject(Picture(true).Get());
  Append(edit, "two", CFE_BOLD);
  // Starts from an empty clipboard, so that copying without a selection can be seen to put nothing
  // there.
  OleSetClipboard(nullptr);
  SendMessage(edit.GetSafeHwnd(), WM_COPY, 0, 0);  // nothing selected
  EXPECT_FALSE(KVGetClipboardText().has_value());
  // An end of -1 reaches to the end of the text, so the picture lies inside the selection and has
  // to be left out of the copy.
  edit.SetSel(0, -1);
  SendMessage(edit.GetSafeHwnd(), WM_COPY, 0, 0);
  EXPECT_EQ(KVGetClipboardText(), std::optional<std::string>("one two"));
  edit.SetSel(99, -5);  // held inside the text: the caret at the end
  CHARRANGE range;
  edit.GetSel(range);
  EXPECT_EQ(range.cpMin, edit.GetTextLength());
  EXPECT_EQ(range.cpMax, edit.GetTextLength());
}

TEST_F(ControlsTest, ProgressIconAndEditKeepWhatTheyAreGiven) {
  CProgressCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 10), parent_, 6004));
  // The range runs from 0 (wparam) to 3 (lparam).
  SendMessage(bar.GetSafeHwnd(), PBM_SETRANGE32, 0, 3);
  // Setting a position answers the previous one: 0 here, then 2 for the SetPos below.
  EXPECT_EQ(SendMessage(bar.GetSafeHwnd(), PBM_SETPOS, 2, 0), 0);
  EXPECT_EQ(bar.SetPos(9), 2);
  EXPECT_EQ(bar.GetPos(), 3);  // held inside the range

  CStatic icon;
  ASSERT_TRUE(icon.Create("", WS_CHILD | WS_VISIBLE | SS_ICON, CRect(0, 0, 16, 16), parent_, -1));
  // A made-up handle is enough, because it is only stored and compared.
  auto* picture = reinterpret_cast<HICON>(0x1234);
  EXPECT_EQ(SendMessage(icon.GetSafeHwnd(), STM_SETICON, reinterpret_cast<WPARAM>(picture), 0), 0);
  EXPECT_EQ(icon.GetIcon(), picture);

  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 240, 20), parent_, 6002));
  EXPECT_TRUE(edit.Type("first line\r\nsecond"));
  EXPECT_EQ(edit.GetText(), "first line\r\nsecond");
  // Both characters of the line break count: 10 + 2 + 6 = 18.
  EXPECT_EQ(SendMessage(edit.GetSafeHwnd(), WM_GETTEXTLENGTH, 0, 0), 18);
  ASSERT_EQ(handler_.commands.size(), 1u);
  // WM_COMMAND packs the notification code into the high word and the control's id into the low
  // word. The whole typed text reports a single change.
  EXPECT_EQ(handler_.commands[0], (static_cast<WPARAM>(EN_CHANGE) << 16) | 6002u);
}

TEST_F(ControlsTest, AcceleratorsNeedExactlyTheirModifiers) {
  // The entry asks for Ctrl with Enter and answers with command 6006.
  const ACCEL entry{FVIRTKEY | FCONTROL, VK_RETURN, 6006};
  HACCEL table = CreateAcceleratorTable(&entry, 1);
  ASSERT_NE(table, nullptr);
  MSG enter;
  enter.hwnd = parent_;
  enter.message = WM_KEYDOWN;
  enter.wParam = VK_RETURN;
  EXPECT_EQ(TranslateAccelerator(parent_, table, &enter), 0);  // plain Enter
  kvui::SetKeyDown(VK_CONTROL, true);
  EXPECT_EQ(TranslateAccelerator(parent_, table, &enter), 1);
  kvui::SetKeyDown(VK_SHIFT, true);
  EXPECT_EQ(TranslateAccelerator(parent_, table, &enter), 0);  // Ctrl+Shift+Enter is another key
  kvui::SetKeyDown(VK_SHIFT, false);
  kvui::SetKeyDown(VK_CONTROL, false);
  ASSERT_EQ(handler_.commands.size(), 1u);
  // A high word of 1 marks a command that came from an accelerator. One command in all shows that
  // the two refused tries sent nothing.
  EXPECT_EQ(handler_.commands[0], (WPARAM{1} << 16) | 6006u);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  // Ctrl is held again so that the key would match; only the destroyed table can explain the 0.
  kvui::SetKeyDown(VK_CONTROL, true);
  EXPECT_EQ(TranslateAccelerator(parent_, table, &enter), 0);  // gone
  // Key state is set without naming a window, so it is released here before another test runs.
  kvui::SetKeyDown(VK_CONTROL, false);
}

// A window that records the keys offered to it and the keys it receives;
// its accelerator table, if any, is applied when a key is offered.
class KeyWindow : public IWindowHandler {
 public:
  explicit KeyWindow(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    // Logged only when the key is really dispatched, which tells being offered a key from
    // receiving it.
    if (msg == WM_KEYDOWN) log_->push_back(name_ + " got " + std::to_string(wparam));
    if (msg == WM_COMMAND) log_->push_back(name_ + " command " + std::to_string(wparam & 0xFFFF));
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    log_->push_back(name_ + " offered " + std::to_string(msg->wParam));
    // A true answer keeps the key from being dispatched. The command goes to this window even when
    // the key was meant for a child.
    return table != nullptr && TranslateAccelerator(hwnd, table, msg) != 0;
  }
  // Filled in by the test after CreateWindow, since the handler has to exist before its window.
  HWND hwnd = nullptr;
  HACCEL table = nullptr;

 private:
  // Borrowed from the test and shared by both windows, so one log shows the order between them.
  std::vector<std::string>* log_;
  std::string name_;
};

TEST_F(ControlsTest, TheLoopOffersAKeyToTheWindowAndItsParentsBeforeDispatchingIt) {
  std::vector<std::string> log;
  KeyWindow outer(&log, "outer");
  KeyWindow inner(&log, "inner");
  outer.hwnd = CreateWindow("Outer", "", WS_CHILD, CRect(0, 0, 50, 50), parent_, 1, &outer);
  inner.hwnd = CreateWindow("Inner", "", WS_CHILD, CRect(0, 0, 10, 10), outer.hwnd, 2, &inner);
  const ACCEL entry{FVIRTKEY | FCONTROL, VK_RETURN, 6007};
  outer.table = CreateAcceleratorTable(&entry, 1);

  ASSERT_TRUE(PostMessage(inner.hwnd, WM_KEYDOWN, VK_RETURN, 0));
  EXPECT_TRUE(log.empty()) << "nothing before the loop runs";
  kvui::Pump();
  // 13 is VK_RETURN. The fixture's parent window is further up the chain but its handler logs
  // nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"inner offered 13", "outer offered 13", "inner got 13"}))
      << "nobody kept plain Enter: it is dispatched";

  log.clear();
  // The modifier has to stay down until Pump has run, because the accelerator is matched when the
  // key is offered, not when it is posted.
  kvui::SetKeyDown(VK_CONTROL, true);
  ASSERT_TRUE(PostMessage(inner.hwnd, WM_KEYDOWN, VK_RETURN, 0));
  kvui::Pump();
  kvui::SetKeyDown(VK_CONTROL, false);
  EXPECT_EQ(log, (std::vector<std::string>{"inner offered 13", "outer offered 13", "outer command 6007"}))
      << "the accelerator kept Ctrl+Enter: the input never sees it";

  log.clear();
  ASSERT_TRUE(PostMessage(inner.hwnd, WM_TIMER + 1, 0, 0));  // not a key: never offered
  ASSERT_TRUE(PostMessage(inner.hwnd, WM_KEYUP, VK_RETURN, 0));
  kvui::Pump();
  // The key release is offered like a key press, but its arrival is not in the log because
  // WindowProc records WM_KEYDOWN only.
  EXPECT_EQ(log, (std::vector<std::string>{"inner offered 13", "outer offered 13"}));
  DestroyAcceleratorTable(outer.table);
  // Destroyed here, with the inner window as its child, while both handlers are still alive;
  // TearDown runs after these locals are gone.
  DestroyWindow(outer.hwnd);
}

TEST_F(ControlsTest, CheckBoxRowsStartUncheckedAndTellTheirChanges) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 100, 100), parent_, 6003));
  // One row is added before the check box style and one after it, as both must start out
  // unchecked. State image 1 is the empty box.
  list.InsertItem(0, "before");
  list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  list.InsertItem(1, "after");
  for (int32_t i : {0, 1}) EXPECT_EQ(list.GetItemState(i, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  // Drops whatever the inserts and the style change sent, so that the click alone is counted.
  handler_.notes.clear();
  EXPECT_TRUE(list.ClickCheckBox(1));
  EXPECT_TRUE(list.GetCheck(1));
  EXPECT_FALSE(list.GetCheck(0));
  EXPECT_EQ(handler_.notes, std::vector<int32_t>{LVN_ITEMCHANGED});
  LVITEM item;
  // Only the picture is named in the mask, so the row's text stays "after" for the search below.
  item.mask = LVIF_IMAGE;
  item.iItem = 1;
  item.iImage = 2;
  EXPECT_EQ(SendMessage(list.GetSafeHwnd(), LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)), 1);
  EXPECT_EQ(list.GetItemImage(1), 2);
  LVFINDINFO find;
  find.flags = LVFI_STRING;
  find.psz = "AFTER";
  EXPECT_EQ(list.FindItem(find), 1);  // without regard to case
}

}  // namespace
