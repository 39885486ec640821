/*
 * Checks a list control by what its methods return and by the WM_NOTIFY messages its parent hears.
 * The fixture puts a list with three entries into a frame whose handler logs each notification and
 * answers label edits with values the test sets. Tests read the log after a call to see what was
 * told and in which order. The log keeps growing, so a test with several steps clears it before
 * the step it wants to look at.
 */
#include "platform/ui/list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace {

// The parent of the list: keeps what each notification said while it was
// valid, and answers label edits as told.
class NotifyParent : public IWindowHandler {
 public:
  // A copy of one notification. The structure behind lparam is only good during the call, so the
  // strings are copied and no pointer is kept.
  struct Heard {
    int32_t code;
    int32_t item;
    LPARAM data;
    std::string text;  // "<null>" for a cancelled edit
    std::string item_text;  // the entry's text in the list while it was heard
  };
  // Null until the fixture has created the list; a notification heard before that is logged
  // without the entry's text.
  CListCtrl* list = nullptr;
  // 0 lets an edit start and another value refuses it. end_answer works the other way round: 0
  // keeps the old label and another value takes the typed text.
  LRESULT begin_answer = 0;
  LRESULT end_answer = 1;
  std::vector<Heard> heard;

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != WM_NOTIFY) return DefWindowProc(hwnd, msg, wparam, lparam);
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    Heard h{hdr->code, -1, 0, "", ""};
    switch (hdr->code) {
      case LVN_DELETEITEM:
      case LVN_ITEMCHANGED: {
        const auto* info = reinterpret_cast<const NMLISTVIEW*>(lparam);
        h.item = info->iItem;
        h.data = info->lParam;
        break;
      }
      case LVN_ITEMACTIVATE: {
        const auto* info = reinterpret_cast<const NMITEMACTIVATE*>(lparam);
        h.item = info->iItem;
        h.data = info->lParam;
        break;
      }
      case LVN_BEGINLABELEDIT:
      case LVN_ENDLABELEDIT: {
        const auto* info = reinterpret_cast<const NMLVDISPINFO*>(lparam);
        h.item = info->item.iItem;
        h.data = info->item.lParam;
        // A null text means the edit was cancelled. It must not be mixed up with "", which is a
        // label the user may really enter.
        h.text = info->item.pszText != nullptr ? info->item.pszText : "<null>";
        break;
      }
      default:
        break;
    }
    // Asked during the notification and not afterwards, since this is what proves that an entry
    // being deleted is still in the list.
    if (list != nullptr) h.item_text = list->GetItemText(h.item);
    heard.push_back(h);
    if (hdr->code == LVN_BEGINLABELEDIT) return begin_answer;
    if (hdr->code == LVN_ENDLABELEDIT) return end_answer;
    return 0;
  }
};

constexpr DWORD kReportsListStyle = 0x5003024F;

class ListView : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_hwnd_ = CreateWindow("Frame", "frame", WS_CHILD, CRect(0, 0, 300, 200), nullptr, 0, &parent_);
    ASSERT_TRUE(list_.Create(kReportsListStyle, CRect(0, 0, 300, 200), parent_hwnd_, 1008));
    parent_.list = &list_;
    // The data is taken from the count before each insertion, so the entries 0, 1 and 2 carry 100,
    // 101 and 102. The first and third share their beginning in different case, which tells whole,
    // partial and case-blind matches apart.
    for (const char* name : {"Survey report", "Daily", "survey REPORT (2)"})
      list_.InsertItem(list_.GetItemCount(), name, 0, static_cast<LPARAM>(list_.GetItemCount() + 100));
  }
  void TearDown() override { DestroyWindow(parent_hwnd_); }

  std::vector<int32_t> CodesHeard() const {
    std::vector<int32_t> codes;
    for (const auto& h : parent_.heard) codes.push_back(h.code);
    return codes;
  }

  NotifyParent parent_;
  HWND parent_hwnd_ = nullptr;
  CListCtrl list_;
};

TEST_F(ListView, FindsEntriesByWholeTextIgnoringCaseOrByItemData) {
  // The search begins after `start`, so -1 includes entry 0. The partial "Survey" finds 0 from -1
  // but 2 from 0. "Daily" from its own index 1 is found only when the search wraps round to it.
  const struct {
    UINT flags;
    const char* text;
    LPARAM data;
    int32_t start;
    int32_t found;
  } cases[] = {
      {LVFI_STRING, "survey report", 0, -1, 0},
      {LVFI_STRING, "SURVEY REPORT (2)", 0, -1, 2},
      {LVFI_STRING, "Survey", 0, -1, -1},  // whole text only
      {LVFI_STRING | LVFI_PARTIAL, "Survey", 0, -1, 0},
      {LVFI_STRING | LVFI_PARTIAL, "Survey", 0, 0, 2},
      {LVFI_STRING, "Daily", 0, 1, -1},  // the search starts after `start`
      {LVFI_STRING | LVFI_WRAP, "Daily", 0, 1, 1},
      {LVFI_STRING, "", 0, -1, -1},
      {LVFI_PARAM, nullptr, 102, -1, 2},
      {LVFI_PARAM, nullptr, 7, -1, -1},
  };
  for (const auto& c : cases) {
    LVFINDINFO find;
    find.flags = c.flags;
    find.psz = c.text;
    find.lParam = c.data;
    EXPECT_EQ(list_.FindItem(find, c.start), c.found) << (c.text ? c.text : "data") << " from " << c.start;
    // The message has to find the same entry as the method, for code that knows only the window
    // handle.
    EXPECT_EQ(SendMessage(list_.GetSafeHwnd(), LVM_FINDITEM, static_cast<WPARAM>(c.start),
                          reinterpret_cast<LPARAM>(&find)),
              c.found);
  }
}

TEST_F(ListView, ASingleSelectionListKeepsOneEntrySelectedAndTellsEachChange) {
  ASSERT_TRUE(list_.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
  ASSERT_TRUE(list_.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(list_.GetSelectedCount(), 1);
  EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), 2);
  // Selecting and focusing an entry in one call is told once, not once for each state bit, so the
  // log holds 1 + 2 notifications.
  ASSERT_EQ(parent_.heard.size(), 3u) << "select 0, then 0 lets go and 2 is selected";
  EXPECT_EQ(parent_.heard[1].item, 0);
  EXPECT_EQ(parent_.heard[2].item, 2);
  parent_.heard.clear();
  list_.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_TRUE(parent_.heard.empty()) << "an unchanged state is not told";
  // With three entries, 3 is the first index past the end.
  EXPECT_FALSE(list_.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED));
}

TEST_F(ListView, AMultipleSelectionListKeepsEverySelectedEntry) {
  // The first argument is the style to remove and the second the style to add.
  list_.ModifyStyle(LVS_SINGLESEL, 0);
  list_.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list_.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list_.GetSelectedCount(), 2);
  // The search starts after entry 0, so it finds the other selected entry and not 0 itself.
  EXPECT_EQ(list_.GetNextItem(0, LVNI_SELECTED), 2);
}

TEST_F(ListView, DeletingTellsTheParentWhileTheEntryStillExists) {
  ASSERT_TRUE(list_.DeleteItem(1));
  ASSERT_EQ(parent_.heard.size(), 1u);
  EXPECT_EQ(parent_.heard[0].code, LVN_DELETEITEM);
  EXPECT_EQ(parent_.heard[0].item, 1);
  EXPECT_EQ(parent_.heard[0].data, 101);
  EXPECT_EQ(parent_.heard[0].item_text, "Daily");
  EXPECT_EQ(list_.GetItemCount(), 2);
  EXPECT_EQ(list_.GetItemText(1), "survey REPORT (2)");
  // The entry that was at 2 has moved to 1, so index 2 no longer exists.
  EXPECT_FALSE(list_.DeleteItem(2));

  parent_.heard.clear();
  ASSERT_TRUE(SendMessage(list_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(CodesHeard(), (std::vector<int32_t>{LVN_DELETEITEM, LVN_DELETEITEM}));
  // The data shows which entries went and in what order: 100 and then 102, as 101 is already gone.
  // The indexes could not show this, since they shift with each deletion.
  EXPECT_EQ(parent_.heard[0].data, 100);
  EXPECT_EQ(parent_.heard[1].data, 102);
  EXPECT_EQ(list_.GetItemCount(), 0);
}

TEST_F(ListView, LabelEditingEndsWithTheTypedTextOrCancelled) {
  const struct {
    LRESULT begin_answer;
    std::optional<std::string> typed;
    LRESULT end_answer;
    bool started;
    const char* heard_text;
    const char* label_after;
  } cases[] = {
      {0, "Weekly", 1, true, "Weekly", "Weekly"},
      {0, "Weekly", 0, true, "Weekly", "Daily"},  // the parent keeps the old text
      {0, std::nullopt, 1, true, "<null>", "Daily"},
      {0, "", 1, true, "", ""},
      {1, "Weekly", 1, false, nullptr, "Daily"},  // the parent refuses the edit
  };
  for (const auto& c : cases) {
    // The first case leaves "Weekly" behind and the fourth an empty label, so each case starts by
    // setting the old text again. The log is cleared after that, so it holds only what the edit
    // itself tells.
    list_.SetItemText(1, 0, "Daily");
    parent_.heard.clear();
    parent_.begin_answer = c.begin_answer;
    parent_.end_answer = c.end_answer;
    EXPECT_EQ(list_.EditLabel(1), c.started);
    EXPECT_EQ(list_.IsEditing(), c.started);
    // If the parent refused the edit there is nothing to end, and the call returns false.
    EXPECT_EQ(list_.EndEditLabel(c.typed), c.started);
    EXPECT_FALSE(list_.IsEditing());
    EXPECT_EQ(list_.GetItemText(1), c.label_after);
    if (c.started) {
      // This must stop the test when it fails, because the lines below index both entries of the
      // log.
      ASSERT_EQ(CodesHeard(), (std::vector<int32_t>{LVN_BEGINLABELEDIT, LVN_ENDLABELEDIT}));
      EXPECT_EQ(parent_.heard[0].text, "Daily");
      // heard_text is null in the refused case, so it may be compared only in this branch.
      EXPECT_EQ(parent_.heard[1].text, c.heard_text);
      EXPECT_EQ(parent_.heard[1].data, 101);
    } else {
      EXPECT_EQ(CodesHeard(), std::vector<int32_t>{LVN_BEGINLABELEDIT});
    }
  }
}

TEST_F(ListView, LabelsAreEditableOnlyWithTheStyle) {
  list_.ModifyStyle(LVS_EDITLABELS, 0);
  EXPECT_FALSE(list_.EditLabel(0));
  // Without the style the parent is not even asked whether the edit may begin.
  EXPECT_TRUE(parent_.heard.empty());
}

TEST_F(ListView, AnEditedEntryThatIsDeletedEndsTheEdit) {
  ASSERT_TRUE(list_.EditLabel(2));
  list_.InsertItem(0, "First");
  // Inserting at 0 moves the edited entry from 2 to 3. An edit that kept its old index would now
  // change the wrong label.
  EXPECT_EQ(list_.GetEditedItem(), 3) << "the edit follows its entry";
  list_.DeleteItem(3);
  EXPECT_FALSE(list_.IsEditing());
  // The deletion has already ended the edit, so text typed afterwards goes nowhere.
  EXPECT_FALSE(list_.EndEditLabel("x"));
}

TEST_F(ListView, ActivatingAnEntryTellsTheParent) {
  EXPECT_TRUE(list_.ActivateItem(2));
  EXPECT_FALSE(list_.ActivateItem(5));
  // Just one notification: the call for index 5, past the end, tells the parent nothing.
  ASSERT_EQ(CodesHeard(), std::vector<int32_t>{LVN_ITEMACTIVATE});
  EXPECT_EQ(parent_.heard[0].item, 2);
  EXPECT_EQ(parent_.heard[0].data, 102);
}

TEST_F(ListView, HitTestsFindTheEntryUnderAPointByRow) {
  const struct {
    CPoint point;
    int32_t item;
  } cases[] = {{{5, 0}, 0}, {{5, 15}, 0}, {{5, 16}, 1}, {{299, 47}, 2}, {{5, 48}, -1}, {{300, 5}, -1}, {{-1, 5}, -1}};
  for (const auto& c : cases) EXPECT_EQ(list_.HitTest(c.point), c.item) << c.point.x << "," << c.point.y;
}

}  // namespace
