// The report view of the list-view model, judged by the documented
// behaviour of the common controls: column orders, header drags, the
// notifications and their order, texts by callback, sorting and the custom
// drawing stages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/list_view.h"
#include "platform/ui/splitter.h"
#include "platform/ui/ui.h"
#include "platform/ui/winmisc.h"

namespace {

// LVS_SHOWSELALWAYS keeps a selection visible without the focus. The custom drawing test relies on
// highlight colours in a list that it does not give the focus.
constexpr DWORD kReportStyle = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS;

// A list that can handle its own notifications (the class library's
// reflection), recording what reached it.
class ReflectingList : public CListCtrl {
 public:
  // Returning true means that the list handled the notification itself, and the parent then does
  // not hear of it.
  std::function<bool(NMHDR*, LRESULT*)> reflect;
  std::vector<std::string> heard;  // header notifications the list window got
  // Sent back for HDN_ENDDRAG: 0 lets the header reorder the columns, anything else keeps them in
  // place.
  LRESULT end_drag_answer = 0;

 protected:
  // The test for an empty function comes first, because calling an empty std::function throws.
  bool OnReflectedNotify(NMHDR* hdr, LRESULT* result) override { return reflect && reflect(hdr, result); }
  // The list is the parent window of its header, so header notifications arrive here as WM_NOTIFY.
  // The end of a drag is recorded and answered without the base class; the rest goes on to
  // CListCtrl.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_NOTIFY) {
      // Notification structures begin with an NMHDR, so the code can be read before the real type
      // is known. The other NMHEADER fields may be touched only after the code has matched.
      const auto* info = reinterpret_cast<const NMHEADER*>(lparam);
      if (info->hdr.code == HDN_ENDDRAG) {
        // Where the columns stand while the list hears of the drop.
        std::string order;
        // The indexes are joined without a separator, which is unambiguous up to ten columns.
        for (int32_t c : GetColumnOrderArray()) order += std::to_string(c);
        heard.push_back("enddrag " + std::to_string(info->iItem) + "->" + std::to_string(info->pitem->iOrder) +
                        " while " + order);
        return end_drag_answer;
      }
    }
    return CListCtrl::WindowProc(hwnd, msg, wparam, lparam);
  }
};

// A copy of what a notification said, since the structure behind lParam belongs to the sender and
// need not outlive the call. Item and sub-item stay -1, and data 0, for codes whose structure is
// not read.
struct Heard {
  int32_t code;
  int32_t item;
  int32_t sub_item;
  LPARAM data;
};

// The list's parent window: records each WM_NOTIFY in order of arrival and replies with `answer`,
// or 0 when none is set. Other messages get the default handling.
class Parent : public IWindowHandler {
 public:
  std::vector<Heard> heard;
  std::function<LRESULT(NMHDR*)> answer;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != WM_NOTIFY) return DefWindowProc(hwnd, msg, wparam, lparam);
    auto* hdr = reinterpret_cast<NMHDR*>(lparam);
    Heard h{hdr->code, -1, -1, 0};
    // These codes carry an NMLISTVIEW. Reading another notification through that type could run
    // past the end of a smaller structure.
    if (hdr->code == LVN_DELETEITEM || hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_COLUMNCLICK) {
      const auto* info = reinterpret_cast<const NMLISTVIEW*>(lparam);
      h = {hdr->code, info->iItem, info->iSubItem, info->lParam};
    }
    heard.push_back(h);
    return answer ? answer(hdr) : 0;
  }
  int32_t Count(int32_t code) const {
    int32_t n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
};

// Gives each test a frame of 600 by 400 with an empty report list filling it. `parent_` is
// declared before `list_` and so is destroyed after it, which keeps the handler alive for whatever
// the list still sends.
class ReportList : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_hwnd_ = CreateWindow("Frame", "frame", WS_CHILD, CRect(0, 0, 600, 400), nullptr, 0, &parent_);
    ASSERT_TRUE(list_.Create(kReportStyle, CRect(0, 0, 600, 400), parent_hwnd_, 7));
  }
  // Destroying the frame takes the list window with it while both handler objects still exist.
  // Rows left in the list are reported to the parent at this point, after the test body has ended.
  void TearDown() override {
    if (IsWindow(parent_hwnd_)) DestroyWindow(parent_hwnd_);
  }
  void AddColumns(int32_t n, int32_t width = 100) {
    for (int32_t i = 0; i < n; ++i) {
      LVCOLUMN column;
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      // pszText is a plain pointer, so the string behind it has to live until InsertColumn
      // returns.
      std::string title = "C" + std::to_string(i);
      column.pszText = title.data();
      column.cx = width;
      list_.InsertColumn(i, column);
    }
  }
  // Column indexes from left to right as shown: {2, 0, 1} means that column 2 stands first.
  std::vector<int32_t> Order() { return list_.GetColumnOrderArray(); }
  // Goes through the window message, as foreign code would. The mask names just the order, so
  // title and width are left alone. A failed ASSERT_TRUE returns from this helper, not from the
  // calling test.
  void SetOrder(int32_t column, int32_t order) {
    LVCOLUMN c;
    c.mask = LVCF_ORDER;
    c.iOrder = order;
    ASSERT_TRUE(SendMessage(list_.GetSafeHwnd(), LVM_SETCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
  }

  Parent parent_;
  HWND parent_hwnd_ = nullptr;
  ReflectingList list_;
};

TEST_F(ReportList, SettingAColumnsOrderMovesItAndShiftsTheOthers) {
  // The moved column is taken out and put back at its new place. For {1, 3}: 0 1 2 3 4 without 1
  // is 0 2 3 4, and 1 at position 3 gives 0 2 3 1 4.
  struct Case {
    int32_t column, order;
    std::vector<int32_t> expected;
  } cases[] = {
      {3, 0, {3, 0, 1, 2, 4}},  // to the front: the others shift right
      {0, 4, {1, 2, 3, 4, 0}},  // to the end: the others shift left
      {1, 3, {0, 2, 3, 1, 4}},
      {2, 2, {0, 1, 2, 3, 4}},  // where it stands: nothing moves
      {4, 99, {0, 1, 2, 3, 4}}, // past the end means the last place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " to " << c.order);
    while (list_.GetColumnCount() > 0) list_.DeleteColumn(0);
    // Fresh columns for each case, because an order left by the case before would change the
    // outcome.
    AddColumns(5);
    SetOrder(c.column, c.order);
    EXPECT_EQ(Order(), c.expected);
    LVCOLUMN read;
    read.mask = LVCF_ORDER;
    ASSERT_TRUE(list_.GetColumn(c.column, &read));
    // The order read back is the place really taken, so 99 reads as 4.
    EXPECT_EQ(read.iOrder, std::min(c.order, 4));
  }
}

TEST_F(ReportList, OrdersStayAPermutationThroughInsertsAndDeletes) {
  AddColumns(4);
  SetOrder(3, 0);  // 3 0 1 2
  LVCOLUMN extra;
  extra.mask = LVCF_WIDTH | LVCF_ORDER;
  extra.cx = 50;
  extra.iOrder = 1;
  ASSERT_EQ(list_.InsertColumn(1, extra), 1);  // indexes from 1 on move up
  // Old columns 1, 2 and 3 become 2, 3 and 4, which turns 3 0 1 2 into 4 0 2 3; the new column 1
  // then goes in at position 1.
  EXPECT_EQ(Order(), (std::vector<int32_t>{4, 1, 0, 2, 3}));
  // Column 4 has the highest index, so no other column is renumbered, though it stood first on
  // screen.
  ASSERT_TRUE(list_.DeleteColumn(4));
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 0, 2, 3}));
  std::vector<int32_t> sorted = Order();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(ReportList, HeaderHitTestAndColumnClickGiveTheColumnIndexNotItsPosition) {
  AddColumns(3, 100);
  SetOrder(2, 0);  // shown: 2 0 1
  CHeaderCtrl* header = list_.GetHeaderCtrl();
  ASSERT_NE(header, nullptr);
  HDHITTESTINFO hit;
  hit.pt = CPoint{10, 5};  // over the first shown item
  EXPECT_EQ(SendMessage(header->GetSafeHwnd(), HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
  EXPECT_EQ(hit.iItem, 2);
  EXPECT_EQ(hit.flags, HHT_ONHEADER);
  // Three columns of 100 end at x = 300.
  hit.pt = CPoint{350, 5};  // right of every item
  EXPECT_EQ(header->HitTest(&hit), -1);

  ASSERT_TRUE(list_.ClickColumn(2));
  ASSERT_EQ(parent_.Count(LVN_COLUMNCLICK), 1);
  // For a column click it is the sub-item field that carries the column index.
  EXPECT_EQ(parent_.heard.back().sub_item, 2);

  list_.InsertItem(0, "row");
  LVHITTESTINFO sub;
  // x = 150 falls in the second strip of 100, and 3 pixels below the header is inside row 0. The
  // return value is the row and iSubItem the column, both 0 here for different reasons.
  sub.pt = CPoint{150, kHeaderHeight + 3};  // the second shown column, column 0
  EXPECT_EQ(list_.SubItemHitTest(&sub), 0);
  EXPECT_EQ(sub.iSubItem, 0);
}

TEST_F(ReportList, EndDragArrivesBeforeTheReorderWhichOnlyAFalseAnswerAllows) {
  AddColumns(3);
  CHeaderCtrl* header = list_.GetHeaderCtrl();
  ASSERT_NE(header, nullptr);

  list_.end_drag_answer = 1;  // the list keeps the columns where they are
  // The refused drag returns false and must leave the order as it was.
  EXPECT_FALSE(header->DragItem(0, 2));
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2}));

  list_.end_drag_answer = 0;
  EXPECT_TRUE(header->DragItem(0, 2));
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 0}));
  // Both entries show the order 012, also for the drag that succeeded: the list is told first, and
  // the columns move after its answer.
  EXPECT_EQ(list_.heard, (std::vector<std::string>{"enddrag 0->2 while 012", "enddrag 0->2 while 012"}));
}

TEST_F(ReportList, StateChangesMadeInCodeTellTheParent) {
  AddColumns(1);
  // The last argument is the row's data, 10 to 12, so that the 11 checked below identifies row 1.
  for (int i = 0; i < 3; ++i) list_.InsertItem(i, "r", 0, 10 + i);
  LVITEM state;
  state.state = LVIS_SELECTED;
  // The mask limits the change to the selected bit; other state bits of the row are not touched.
  state.stateMask = LVIS_SELECTED;
  SendMessage(list_.GetSafeHwnd(), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  ASSERT_EQ(parent_.Count(LVN_ITEMCHANGED), 1);
  EXPECT_EQ(parent_.heard.back().item, 1);
  EXPECT_EQ(parent_.heard.back().data, 11);
  // The same request again finds the row already selected, so the count has to stay at 1.
  SendMessage(list_.GetSafeHwnd(), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  EXPECT_EQ(parent_.Count(LVN_ITEMCHANGED), 1) << "an unchanged state tells nothing";
}

TEST_F(ReportList, DeletingAllRowsAndDestroyingTheWindowTellEachRow) {
  AddColumns(1);
  for (int i = 0; i < 3; ++i) list_.InsertItem(i, "r", 0, 20 + i);
  SendMessage(list_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0);
  ASSERT_EQ(parent_.Count(LVN_DELETEITEM), 3);
  for (int i = 0; i < 3; ++i) list_.InsertItem(i, "r", 0, 30 + i);
  // Cleared after the new rows are in, so that index 0 below is the first notification caused by
  // destroying the window.
  parent_.heard.clear();
  DestroyWindow(list_.GetSafeHwnd());
  ASSERT_EQ(parent_.Count(LVN_DELETEITEM), 3);
  // Data 30 in the first entry and 32 in the third show that the rows are reported from the top
  // down.
  EXPECT_EQ(parent_.heard[0].data, 30);
  EXPECT_EQ(parent_.heard[2].data, 32);
  EXPECT_EQ(list_.GetItemCount(), 0);
}

TEST_F(ReportList, CallbackTextsAreAskedUntilTheAnswerKeepsThem) {
  AddColumns(2);
  LVITEM item;
  item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  item.pszText = LPSTR_TEXTCALLBACK;
  item.lParam = 5;
  // State image indexes sit in bits 12 to 15, so image 1 reads back as 0x1000.
  item.state = INDEXTOSTATEIMAGEMASK(1);
  item.stateMask = LVIS_STATEIMAGEMASK;
  ASSERT_EQ(list_.InsertItem(item), 0);
  EXPECT_EQ(list_.GetItemState(0, LVIS_STATEIMAGEMASK), 0x1000u);
  int asked = 0;
  bool keep = false;
  // This function stays set in `list_` after the test body ends, while `asked` and `keep` are
  // locals held by reference. The check of the code must therefore stay ahead of any use of them,
  // as TearDown can still cause notifications.
  list_.reflect = [&](NMHDR* hdr, LRESULT*) {
    if (hdr->code != LVN_GETDISPINFO) return false;
    auto* info = reinterpret_cast<NMLVDISPINFO*>(hdr);
    ++asked;
    // Static because the list reads the text after this function has returned; an ordinary local
    // array would be gone by then.
    static char buffer[32];
    snprintf(buffer, sizeof buffer, "cell %d.%d", static_cast<int>(info->item.lParam), info->item.iSubItem);
    info->item.pszText = buffer;
    // LVIF_DI_SETITEM asks the list to store the text as the cell's own, so it need not ask for
    // this cell again.
    if (keep) info->item.mask |= LVIF_DI_SETITEM;
    return true;
  };
  EXPECT_EQ(list_.GetItemText(0, 1), "cell 5.1");  // a sub-item never set is asked too
  EXPECT_EQ(list_.GetItemText(0, 1), "cell 5.1");
  // Two reads, two questions: without the keep flag the answer is used once and forgotten.
  EXPECT_EQ(asked, 2);
  keep = true;
  EXPECT_EQ(list_.GetItemText(0, 0), "cell 5.0");
  EXPECT_EQ(list_.GetItemText(0, 0), "cell 5.0");
  EXPECT_EQ(asked, 3) << "a kept text is not asked again";
  keep = false;
  // Keeping works per cell. Cell 0 was stored, but sub-item 1 was answered before without the
  // flag, so this read asks again and brings the count to 4.
  EXPECT_EQ(list_.GetItemText(0, 1), "cell 5.1") << "a kept first cell leaves the others asked";
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(parent_.Count(LVN_GETDISPINFO), 0) << "the list handled it itself";
}

// Compares by tens only, giving -1, 0 or 1: 31 against 10 is 3 against 1, so 1, while 31 against
// 32 is a tie. Ties let the test see whether equal rows keep their order; a direction of -1 would
// reverse the result.
int CompareByData(LPARAM a, LPARAM b, LPARAM direction) {
  return static_cast<int>(direction) * ((a / 10 > b / 10) - (a / 10 < b / 10));
}
// For the positive data used here this comes to a % 3 - 1, whatever b is. 32 against 11 gives 1
// and 11 against 32 gives 1 as well, so each claims to be the greater one.
int Inconsistent(LPARAM a, LPARAM b, LPARAM) { return (a * 7 + b * 3) % 3 - 1; }

TEST_F(ReportList, SortingIsStableAndSurvivesAnInconsistentComparison) {
  AddColumns(1);
  const LPARAM data[] = {31, 10, 32, 11, 20, 33};
  for (int i = 0; i < 6; ++i) list_.InsertItem(i, std::to_string(data[i]), 0, data[i]);
  // Row 2 holds 32, which the sort moves to row 4; selection and text are looked for there.
  list_.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  // wParam is the value handed to the comparison as its third argument, here direction 1, and
  // lParam is the function.
  ASSERT_TRUE(SendMessage(list_.GetSafeHwnd(), LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(&CompareByData)));
  std::vector<LPARAM> got;
  for (int i = 0; i < 6; ++i) got.push_back(list_.GetItemData(i));
  // Inside the thirties the inserted order 31, 32, 33 is kept, as is 10 before 11.
  EXPECT_EQ(got, (std::vector<LPARAM>{10, 11, 20, 31, 32, 33}));
  EXPECT_EQ(list_.GetItemState(4, LVIS_SELECTED), LVIS_SELECTED) << "the state moves with its row";
  EXPECT_EQ(list_.GetItemText(4), "32");

  // std::sort has undefined behaviour with such a comparison, so the list's sort must not depend
  // on a consistent one. No particular order is expected; the copy is sorted here just to compare
  // the contents.
  ASSERT_TRUE(list_.SortItems(&Inconsistent, 0));
  got.clear();
  for (int i = 0; i < 6; ++i) got.push_back(list_.GetItemData(i));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<LPARAM>{10, 11, 20, 31, 32, 33})) << "no row lost or doubled";
}

TEST_F(ReportList, CustomDrawRunsTheStagesWithTheWin32Values) {
  // The item and sub-item flags share the value 0x20. Which one is meant follows from the stage
  // being answered, so the handler below has to look at the stage first.
  EXPECT_EQ(CDRF_NOTIFYITEMDRAW, 0x20);
  EXPECT_EQ(CDRF_NOTIFYSUBITEMDRAW, 0x20);
  EXPECT_EQ(CDRF_NOTIFYPOSTPAINT, 0x10);
  EXPECT_EQ(CDRF_SKIPDEFAULT, 0x4);
  EXPECT_EQ(CDDS_SUBITEM, 0x20000u);
  EXPECT_EQ(NM_CUSTOMDRAW, -12);
  AddColumns(2, 60);
  list_.InsertItem(0, "plain");
  list_.SetItemText(0, 1, "p1");
  list_.InsertItem(1, "chosen");
  list_.SetItemText(1, 1, "c1");
  list_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  std::vector<std::string> stages;
  // The answer to one stage decides which stages follow: pre-paint asks for the rows, a selected
  // or focused row asks for its cells, and a cell asks to be told once it has been painted. The
  // last branch is reached for the rows.
  list_.reflect = [&](NMHDR* hdr, LRESULT* result) {
    if (hdr->code != NM_CUSTOMDRAW) return false;
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    const DWORD stage = draw->nmcd.dwDrawStage;
    // Written as stage:row.sub-item, so "65537:1.0" is the item pre-paint stage (0x10001) of row
    // 1.
    stages.push_back(std::to_string(stage) + ":" + std::to_string(draw->nmcd.dwItemSpec) + "." +
                     std::to_string(draw->iSubItem));
    if (stage == CDDS_PREPAINT) {
      *result = CDRF_NOTIFYITEMDRAW;
    } else if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
      *result = CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    } else if (stage == (CDDS_ITEMPOSTPAINT | CDDS_SUBITEM)) {
      // Covers what the list has just drawn in the cell before writing over it; without the fill
      // both texts would show.
      draw->nmcd.hdc->FillRect(draw->nmcd.rc, GetSysColor(COLOR_HIGHLIGHT));
      // The list goes on drawing with the same device context, so the old colour has to be put
      // back afterwards.
      const COLORREF old = draw->nmcd.hdc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
      draw->nmcd.hdc->DrawText("grey", draw->nmcd.rc, DT_SINGLELINE);
      draw->nmcd.hdc->SetTextColor(old);
      *result = CDRF_SKIPDEFAULT;
    } else {
      *result = (draw->nmcd.uItemState & (CDIS_SELECTED | CDIS_FOCUS)) != 0 ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    }
    return true;
  };
  CRecordingDC dc;
  list_.Paint(dc);
  // 196609 is 0x30001, a cell before painting, and 196610 is 0x30002, the same cell after it. Row
  // 0 has no such entries because its row stage was answered with CDRF_DODEFAULT.
  const std::vector<std::string> expected = {
      "1:0.0",                                                   // pre-paint
      "65537:0.0",                                               // row 0: drawn by the list
      "65537:1.0",                                               // row 1, selected: sub-items
      "196609:1.0", "196610:1.0", "196609:1.1", "196610:1.1",
  };
  EXPECT_EQ(stages, expected);
  const auto texts = dc.Texts();
  std::vector<std::string> drawn;
  for (const auto& t : texts) drawn.push_back(t.text);
  // Row 0 is drawn by the list alone; in the selected row the list draws
  // each cell, then the handler paints over it after the post-paint stage.
  EXPECT_EQ(drawn, (std::vector<std::string>{"plain", "p1", "chosen", "grey", "c1", "grey"}));
  ASSERT_EQ(texts.size(), 6u);
  // Index 0 is "plain" in the ordinary row, 2 is "chosen" in the selected one, and 3 is the
  // handler's own text over it.
  EXPECT_EQ(texts[0].colour, GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(texts[2].colour, GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(texts[3].colour, GetSysColor(COLOR_GRAYTEXT));
  EXPECT_EQ(dc.GetTextColor(), GetSysColor(COLOR_WINDOWTEXT)) << "the handler restored the colour";
}

TEST_F(ReportList, CopyWritesShownTitlesAndTheSelectedRowsElseAll) {
  AddColumns(3, 50);
  // Moves column 2 to the front, so that shown order and index order differ and the copied text
  // reveals which one was used.
  SetOrder(2, 0);
  for (int r = 0; r < 3; ++r) {
    list_.InsertItem(r, "a" + std::to_string(r));
    list_.SetItemText(r, 1, "b" + std::to_string(r));
    list_.SetItemText(r, 2, "c" + std::to_string(r));
  }
  {
    // The stream ends with this block, before the clipboard is read, so the text must stay
    // available through the data object alone.
    TClipboardStream stream(list_.GetSafeHwnd(), false);
    // With nothing selected the three rows are copied. The result counts rows; the line of titles
    // is not included.
    EXPECT_EQ(CopyListWindowToClipboardStream(list_, list_.GetColumnCount(), stream), 3);
    IDataObject* data = nullptr;
    ASSERT_EQ(KVCreateGlobalMemDataObject(stream.GetMemHandle(), &data), S_OK);
    IDataObject* agent = nullptr;
    ASSERT_EQ(KVCreateClipboardAgent(&data, 1, &agent), S_OK);
    // Gives up the test's own reference. The agent needs one of its own to go on using the object,
    // just as the clipboard does once the agent is released below.
    data->Release();
    OleSetClipboard(agent);
    agent->Release();
  }
  EXPECT_EQ(KVGetClipboardText(), "C2\tC0\tC1\r\nc0\ta0\tb0\r\nc1\ta1\tb1\r\nc2\ta2\tb2\r\n");
  list_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  TClipboardStream stream(nullptr, false);
  // One selected row narrows the copy to that row, and the titles are still written.
  EXPECT_EQ(CopyListWindowToClipboardStream(list_, 3, stream), 1);
  IDataObject* data = nullptr;
  ASSERT_EQ(KVCreateGlobalMemDataObject(stream.GetMemHandle(), &data), S_OK);
  // This time the memory object goes on the clipboard directly, without an agent in between.
  OleSetClipboard(data);
  data->Release();
  EXPECT_EQ(KVGetClipboardText(), "C2\tC0\tC1\r\nc1\ta1\tb1\r\n");
  // Empties the clipboard, which also keeps this text from reaching later tests.
  OleSetClipboard(nullptr);
  EXPECT_EQ(KVGetClipboardText(), std::nullopt);
}

// Keeps a splitter's width in a variable of the test. The pointer is borrowed, so that variable
// has to outlive the splitter, whose destruction writes to it; the height is not kept.
class RememberedSize : public ISplitterSize {
 public:
  explicit RememberedSize(int32_t* saved) : saved_(saved) {}
  void Save(int32_t width, int32_t) override { *saved_ = width; }
  int32_t GetWidth() const override { return *saved_; }
  int32_t GetHeight() const override { return 0; }
  uint32_t GetFlags() const override { return 0; }

 private:
  int32_t* saved_;
};

// A splitter of one row of two lists in `parent`, laid out, the first
// column's width kept in `stored`.
struct TwoListSplitter {
  TwoListSplitter(HWND parent, int32_t* stored) {
    // Set before the splitter is created and laid out, so that the stored width is at hand for the
    // first layout.
    splitter.SetSplitterSize(new RememberedSize(stored));
    // Evaluated from left to right: the panes need the splitter's window as parent and are tried
    // only if it was made. The result is kept in a flag because fatal assertions cannot be used in
    // a constructor; the test asserts it.
    made = splitter.CreateStatic(parent, 1, 2) &&
           left.Create(kReportStyle, CRect(), splitter.GetSafeHwnd(), splitter.IdFromRowCol(0, 0)) &&
           right.Create(kReportStyle, CRect(), splitter.GetSafeHwnd(), splitter.IdFromRowCol(0, 1));
    // The panes are created with empty rectangles after the splitter itself, so a layout is needed
    // to give them their places.
    splitter.RecalcLayout();
  }
  static CRect RectOf(const CListCtrl& list) {
    CRect rect;
    GetWindowRect(list.GetSafeHwnd(), &rect);
    return rect;
  }
  CKVSplitterWnd splitter{1};
  CListCtrl left, right;
  bool made = false;
};

TEST_F(ReportList, SplitterPanesTakeTheStoredWidthAndGiveItBack) {
  // Declared before the splitter so that it is destroyed after it.
  int32_t stored = 250;
  TwoListSplitter two(parent_hwnd_, &stored);
  ASSERT_TRUE(two.made);
  CKVSplitterWnd& splitter = two.splitter;
  EXPECT_EQ(splitter.GetPane(0, 0), two.left.GetSafeHwnd());
  EXPECT_EQ(splitter.GetPane(0, 1), two.right.GetSafeHwnd());
  EXPECT_EQ(two.RectOf(two.left), CRect(0, 0, 250, 400));
  // The second pane begins behind the gap and takes what is left of the frame's width of 600.
  EXPECT_EQ(two.RectOf(two.right), CRect(250 + CKVSplitterWnd::kSplitterGap, 0, 600, 400));
  splitter.SetColumnWidth(180);
  // The width is written back when the window goes, so `stored` may be checked only after this
  // call.
  DestroyWindow(splitter.GetSafeHwnd());
  EXPECT_EQ(stored, 180);

  stored = 5000;  // wider than the window: not taken
  CKVSplitterWnd again(1);
  again.SetSplitterSize(new RememberedSize(&stored));
  ASSERT_TRUE(again.CreateStatic(parent_hwnd_, 1, 2));
  // 5000 does not fit into 600, so the width is shared: 600 / 2 = 300.
  EXPECT_EQ(again.GetColumnWidth(), 300);
}

// A splitter made in one window and then given a size of its own (as the
// host puts a view into a frame) lays its panes out in that size, as the
// class library's splitter does on WM_SIZE; a first column that would leave
// the other no room shares the width evenly, and is kept for a larger size.
TEST_F(ReportList, SplitterPanesFollowTheSplittersSize) {
  int32_t stored = 250;
  TwoListSplitter two(parent_hwnd_, &stored);
  ASSERT_TRUE(two.made);
  // 256 and 257 lie on either side of the limit: at 256 a first column of 250 leaves too little,
  // so it becomes 128, and one pixel more brings 250 back. Coming after the small sizes, that last
  // case also shows that sharing does not overwrite the wanted width.
  const struct {
    CSize size;
    int32_t first;  // the first column's width
  } cases[] = {{{500, 300}, 250}, {{900, 700}, 250}, {{200, 100}, 100}, {{256, 100}, 128}, {{257, 100}, 250}};
  for (const auto& c : cases) {
    // SWP_NOZORDER makes the null window in the second argument meaningless, so just place and
    // size change.
    SetWindowPos(two.splitter.GetSafeHwnd(), nullptr, 0, 0, c.size.cx, c.size.cy, SWP_NOZORDER);
    EXPECT_EQ(two.RectOf(two.left), CRect(0, 0, c.first, c.size.cy)) << c.size.cx;
    EXPECT_EQ(two.RectOf(two.right), CRect(c.first + CKVSplitterWnd::kSplitterGap, 0, c.size.cx, c.size.cy))
        << c.size.cx;
  }
  DestroyWindow(two.splitter.GetSafeHwnd());
  EXPECT_EQ(stored, 250) << "the user's width is stored, not the one a small window showed";
}

TEST(WindowTimers, DieWithTheirWindow) {
  auto clock = std::make_shared<kvui::VirtualClock>(0);
  kvui::SetClock(clock);
  HWND hwnd = CreateWindow("T", "t", WS_CHILD, CRect(), nullptr, 0, DefWindowProc);
  ASSERT_EQ(SetTimer(hwnd, 1, 100, nullptr), 1u);
  DestroyWindow(hwnd);
  // Five times the timer's interval of 100, so a timer still alive would have come due.
  kvui::AdvanceClock(500);
  MSG msg;
  // Looks through the whole queue, as messages of other kinds may be waiting too.
  bool timer = false;
  while (PeekMessage(&msg, PM_REMOVE)) timer = timer || msg.message == WM_TIMER;
  EXPECT_FALSE(timer);
  EXPECT_FALSE(KillTimer(hwnd, 1));
  // The clock is shared by the process; this keeps later tests from running on the one made here.
  kvui::SetClock(nullptr);
}

TEST(WindowParents, SetParentMovesAWindowButNeverUnderItself) {
  HWND a = CreateWindow("A", "a", WS_CHILD, CRect(), nullptr, 0, DefWindowProc);
  HWND b = CreateWindow("B", "b", WS_CHILD, CRect(), a, 0, DefWindowProc);
  HWND c = CreateWindow("C", "c", WS_CHILD, CRect(), nullptr, 0, DefWindowProc);
  // Returns the parent the window had before, here a.
  EXPECT_EQ(SetParent(b, c), a);
  EXPECT_EQ(GetParent(b), c);
  EXPECT_EQ(GetChildWindows(a).size(), 0u);
  // b is a child of c by now, so the request would close a loop. Null alone would not prove the
  // refusal, because c has no parent and a successful move could return null too; hence the check
  // of the last error.
  EXPECT_EQ(SetParent(c, b), nullptr) << "c would be its own grandparent";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Takes b along. a lost its child to c and has to be destroyed separately.
  DestroyWindow(c);
  EXPECT_FALSE(IsWindow(b)) << "b went with its new parent";
  DestroyWindow(a);
}

}  // namespace
