// A user's hands on the modules' modeless windows, which no modal loop
// answers from the script: finding a control, typing into an edit, clicking
// a button, choosing, double-clicking and ticking rows of a list view. Each
// does what the control itself does when a user acts on it (the edit tells
// its parent EN_CHANGE, the button its parent BN_CLICKED, a click on a row
// changes its state and the list tells its parent LVN_ITEMCHANGED).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

class CElementDialog;

namespace kvhost {

// The windows below `root`, depth first, each before its children.
std::vector<HWND> DescendantWindows(HWND root);
// The innermost shown window of that control id below `root` (an element
// and the control it holds share the id); null when there is none.
HWND ShownControl(HWND root, int32_t id);

std::string WindowTextOf(HWND hwnd);
// The first live element dialog holding an element of that id, or null.
CElementDialog* DialogWith(int32_t id);
// The caption of the tab at `index` of a tab control.
std::string TabCaption(HWND tabs, int32_t index);
// Types the text into the edit control, replacing what it held.
void TypeInto(HWND edit, const std::string& text);
// Clicks the button: its parent hears BN_CLICKED.
void ClickButton(HWND button);

// The text of the row's cell in `column`, its first by default.
std::string ListCellText(HWND list, int32_t row, int32_t column = 0);
// The row of a list view whose first cell reads `text`; -1 when none.
int32_t FindListRow(HWND list, const std::string& text);
// Selects only that row and gives it the focus, as a click on it does.
void SelectListRow(HWND list, int32_t row);
// Selects exactly these rows, the first focused, as clicks with Ctrl held do.
void SelectListRows(HWND list, const std::vector<int32_t>& rows);
// A right click on the list, its context menu answered with the item whose
// text is `item` (the menu is the module's own; it runs what it chose).
void ChooseFromContextMenu(HWND list, const std::string& item);
// The texts of every cell of the row, column by column.
std::vector<std::string> ListRowCells(HWND list, int32_t row);
// A double click on the list's selected row.
void DoubleClickList(HWND list);
// Ticks the row's check box.
void TickListRow(HWND list, int32_t row);

}  // namespace kvhost
