/*
 * Drives windows by sending them, or their parents, the messages a user's input would lead to. A
 * caller first finds a window, by walking the tree below a root or searching the live dialogs,
 * then reads or acts on its handle. The functions keep no state of their own: a selection made by
 * one call lives in the list, where a later double click relies on it. SendMessage returns only
 * after the message is handled, so the receiver's handler has run when an action returns.
 */
#include "tools/kvhost/session_ui_driver.h"

#include <algorithm>

#include "platform/dialogs/dialog_element.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/prop_obj_set_list_window.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/window.h"

namespace kvhost {

namespace {

void Collect(HWND parent, std::vector<HWND>& out) {
  for (HWND child : GetChildWindows(parent)) {
    out.push_back(child);
    Collect(child, out);
  }
}

}  // namespace

std::vector<HWND> DescendantWindows(HWND root) {
  std::vector<HWND> all;
  Collect(root, all);
  return all;
}

HWND ShownControl(HWND root, int32_t id) {
  HWND found = nullptr;
  // Depth first, parents before children: the last match on a chain is the
  // innermost.
  for (HWND hwnd : DescendantWindows(root)) {
    if (GetDlgCtrlID(hwnd) != id || !IsWindowVisible(hwnd)) continue;
    // A later match replaces the found one only when it is its direct child, so another control
    // with the same id elsewhere in the tree leaves the first one standing.
    if (found == nullptr || GetParent(hwnd) == found) found = hwnd;
  }
  return found;
}

std::string WindowTextOf(HWND hwnd) {
  // The extra byte is for the terminating null, which the search below needs even when the text is
  // empty.
  std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  GetWindowText(hwnd, text.data(), static_cast<int32_t>(text.size()));
  text.resize(text.find('\0'));
  return text;
}

CElementDialog* DialogWith(int32_t id) {
  for (CElementDialog* dialog : CElementDialog::LiveDialogs())
    if (dialog->GetRoot().FindElementById(id) != nullptr) return dialog;
  return nullptr;
}

std::string TabCaption(HWND tabs, int32_t index) {
  char text[261] = {};
  TCITEM item;
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return text;
}

void TypeInto(HWND edit, const std::string& text) {
  // The text goes in before the parent is told, so a handler that reads the edit on EN_CHANGE sees
  // the new text.
  SetWindowText(edit, text.c_str());
  if (HWND parent = GetParent(edit))
    SendMessage(parent, WM_COMMAND, (static_cast<WPARAM>(EN_CHANGE) << 16) | static_cast<uint16_t>(GetDlgCtrlID(edit)),
                reinterpret_cast<LPARAM>(edit));
}

void ClickButton(HWND button) {
  const auto id = static_cast<uint16_t>(GetDlgCtrlID(button));
  if (HWND parent = GetParent(button))
    SendMessage(parent, WM_COMMAND, (static_cast<WPARAM>(BN_CLICKED) << 16) | id, reinterpret_cast<LPARAM>(button));
}

std::string ListCellText(HWND list, int32_t row, int32_t column) {
  // The list copies what fits the buffer, cut between letters, and says
  // how much it copied: a copy that may have been cut (one that ends within
  // a letter's bytes of the buffer's end) is asked again into a larger one.
  constexpr size_t kLongestLetter = 4;
  constexpr size_t kLargest = size_t{64} << 20;
  std::string buffer(1024, '\0');
  for (;;) {
    LVITEM item;
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int32_t>(buffer.size());
    const auto copied = static_cast<size_t>(
        SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    // With 1024 bytes, 1019 copied is taken as whole (1023 < 1024), while 1020 may be a cut and is
    // asked again with 4096. Eight such growths reach kLargest, where the text is taken even if
    // cut, so the loop ends.
    if (copied + kLongestLetter < buffer.size() || buffer.size() >= kLargest) {
      buffer.resize(std::min(copied, buffer.size() - 1));
      return buffer;
    }
    buffer.assign(buffer.size() * 4, '\0');
  }
}

std::vector<std::string> ListRowCells(HWND list, int32_t row) {
  std::vector<std::string> cells;
  LVCOLUMN column;
  // The column count is not asked for: the loop ends at the first index for which the list reports
  // no column.
  for (int32_t i = 0; SendMessage(list, LVM_GETCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)); ++i)
    cells.push_back(ListCellText(list, row, i));
  return cells;
}

int32_t FindListRow(HWND list, const std::string& text) {
  const auto rows = static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  // The whole cell must match exactly, and of several equal rows the topmost wins.
  for (int32_t row = 0; row < rows; ++row)
    if (ListCellText(list, row) == text) return row;
  return -1;
}

void SelectListRow(HWND list, int32_t row) {
  LVITEM none;
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  none.state = 0;
  // Row -1 addresses every item, so this clears the old selection and focus first. For the same
  // reason `row` must not be FindListRow's -1, which would select the whole list.
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  LVITEM item;
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void SelectListRows(HWND list, const std::vector<int32_t>& rows) {
  LVITEM none;
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  none.state = 0;
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  for (size_t i = 0; i < rows.size(); ++i) {
    LVITEM item;
    // Only the first row's mask names the focus bit, so later rows leave the focus where it is.
    // With no rows, the list ends up with nothing selected.
    item.stateMask = LVIS_SELECTED | (i == 0 ? LVIS_FOCUSED : 0);
    item.state = item.stateMask;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(rows[i]), reinterpret_cast<LPARAM>(&item));
  }
}

void ChooseFromContextMenu(HWND list, const std::string& item) {
  // Queued before the message is sent, because the menu opens and wants its answer while
  // SendMessage is still running.
  kvui::AddScriptedAnswer({"", std::nullopt, item});
  CPoint point{4, 4};
  ClientToScreen(list, &point);
  // WM_CONTEXTMENU carries screen coordinates, y in the high word and x in the low. The masks keep
  // a negative x out of y's half: x = -1, y = 2 gives 0x0002FFFF.
  const LPARAM where = static_cast<LPARAM>((static_cast<uint32_t>(point.y & 0xFFFF) << 16) |
                                           static_cast<uint32_t>(point.x & 0xFFFF));
  SendMessage(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), where);
}

void DoubleClickList(HWND list) { SendMessage(list, kWmLButtonDblClk, 0, 0); }

void TickListRow(HWND list, int32_t row) {
  LVITEM item;
  // State image 2 is the ticked box. The mask covers the image bits alone, so selection and focus
  // stay, and a ticked row remains ticked.
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(2);
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace kvhost
