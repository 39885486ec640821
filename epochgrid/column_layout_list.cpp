/*
 * Builds and keeps the columns of a report list: which table columns show, in what order, how
 * wide, and which one carries the sort mark. BuildColumns reads the setting section and the
 * options store, inserts the visible columns and records them in shown_mask_, which maps table
 * indexes to control columns until the next build. A changed setting posts one deferred rebuild,
 * which saves the widths, removes the columns and builds them again. A header drag likewise posts
 * a command that stores the new order. Derived lists supply the column table and the rows through
 * the virtual methods.
 */
#include "epochgrid/column_layout_list.h"

#include <vector>

#include "framework/keyvalues/key_value_readers.h"
#include "framework/module/module_instance.h"
#include "framework/options/option_readers.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/framework/options_store.h"
#include "platform/gdi/image_list.h"
#include "platform/ui/messages.h"

namespace epochgrid {

namespace {
// Followed by a column's title, this names its stored position, both in the setting section and,
// after the list's name, in the options store.
const char kOrderOf[] = "Order of ";
int32_t g_list_counter = 0;
}  // namespace

int32_t NextListInstanceNumber() { return g_list_counter++; }

// The base section is set up before the members, so it sees the counter's value before
// NextListInstanceNumber advances it: the section and instance_number_ carry the same number.
// Taking the number earlier would make them differ.
CListCtrlWithOptions::CListCtrlWithOptions(const char* name, IUnknown* environment)
    : CListControlEx(),
      TSettingSection(GetModuleInstance(), name, std::to_string(g_list_counter), 0),
      name_(name),
      environment_(environment),
      instance_number_(NextListInstanceNumber()) {}

CListCtrlWithOptions::~CListCtrlWithOptions() = default;

std::string CListCtrlWithOptions::ColumnTitle(int32_t index) const {
  const int32_t id = GetColumnId(index);
  if (id < 0) return {};
  return LoadModuleString(GetColumnTextId(id));
}

int32_t CListCtrlWithOptions::ReadOption(const std::string& key, int32_t default_value) const {
  return ReadIntSetting(environment_.Get(), key, default_value, CLSID_Options);
}

void CListCtrlWithOptions::WriteUnsignedOption(const std::string& key, uint32_t value) const {
  WriteProperty(environment_.Get(), key, TBinValue<unsigned long>(value), CLSID_Options);
}

void CListCtrlWithOptions::WriteSignedOption(const std::string& key, int32_t value) const {
  WriteProperty(environment_.Get(), key, TBinValue<long>(value), CLSID_Options);
}

// Without columns this just empties the rows; putting rows back is left to the derived list.
// Before the window exists it does nothing.
void CListCtrlWithOptions::Rebuild(bool with_columns) {
  if (GetSafeHwnd() == nullptr) return;
  ClearList(with_columns);
  if (with_columns) BuildColumns();
}

// The table is empty here. A derived list answers `false` with its full table size, and must not
// use the shown count for that, since GetShownColumnCount itself asks for the table size.
int32_t CListCtrlWithOptions::GetColumnCount(bool shown_only) const { return shown_only ? GetShownColumnCount() : 0; }

int32_t CListCtrlWithOptions::GetShownColumnCount() const {
  int32_t n = 0;
  for (int32_t j = 0; j < GetColumnCount(false); ++j)
    if (IsColumnShown(j)) ++n;
  return n;
}

int32_t CListCtrlWithOptions::FindColumn(int32_t) const { return -1; }
int32_t CListCtrlWithOptions::GetColumnId(int32_t) const { return -1; }
int32_t CListCtrlWithOptions::GetColumnFormat(int32_t) const { return 1; }

// Tells what the control holds since the last BuildColumns, whereas IsColumnVisible tells what the
// settings ask for; the two differ while a rebuild is pending. The mask has 64 bits, and the range
// test keeps the shift defined.
bool CListCtrlWithOptions::IsColumnShown(int32_t index) const {
  return index >= 0 && index < 64 && ((shown_mask_ >> index) & 1) != 0;
}

bool CListCtrlWithOptions::IsColumnVisible(int32_t index) const {
  TBinValue<unsigned char> shown(1);
  GetRegistryKey().GetValue(ColumnTitle(index), shown, 0, false);
  return shown.Get() != 0;
}

// The shared setting wins, then this list name's option, then the caller's default. -1 stands for
// "nothing stored" in the first step.
int32_t CListCtrlWithOptions::StoredPosition(const std::string& title, int32_t default_position) const {
  int32_t position = ReadIntValue(GetRegistryKey(), kOrderOf + title, -1);
  if (position == -1) position = ReadOption(name_ + "\\" + kOrderOf + title, default_position);
  return position;
}

// Inserts the visible columns in table order, so that the k-th shown table column is control
// column k, and moves them to their stored positions afterwards by display order alone. Saving
// widths and finding a column by position rely on that numbering.
void CListCtrlWithOptions::BuildColumns() {
  if (GetSafeHwnd() == nullptr) return;
  shown_mask_ = 0;
  const int32_t table_size = GetColumnCount(false);
  std::vector<int32_t> wanted;  // the stored position of each inserted column
  int32_t i = 0;
  for (int32_t j = 0; j < table_size && j < 64; ++j) {
    if (!IsColumnVisible(j)) continue;
    const int32_t id = GetColumnId(j);
    std::string title = LoadModuleString(GetColumnTextId(id));
    // The default is the column's own insertion position, so a list with nothing stored keeps the
    // table order.
    wanted.push_back(StoredPosition(title, i));
    shown_mask_ |= uint64_t{1} << j;
    int32_t width = ReadOption(name_ + "\\Width of " + title, kDefaultColumnWidth);
    if (width < 0) width = kDefaultColumnWidth;
    LVCOLUMN column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = GetColumnFormat(id) == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.cx = width;
    column.pszText = title.data();
    InsertColumn(i, column);
    ++i;
  }
  const int32_t n = i;
  // Which inserted column takes each position. Entry 0 reads as free, so
  // column 0 never moves this way and a later column may take its place.
  std::vector<int32_t> at_position(static_cast<size_t>(n), 0);
  // A position out of range, or already taken by an earlier column, leaves the column without an
  // explicit move. With wanted positions {2, 0, 1}, column 1 takes position 0 and column 2 takes
  // position 1, which pushes column 0 to position 2 without a move of its own.
  for (int32_t p = 0; p < n; ++p) {
    const int32_t q = wanted[static_cast<size_t>(p)];
    if (q >= 0 && q < n && at_position[static_cast<size_t>(q)] == 0) at_position[static_cast<size_t>(q)] = p;
  }
  for (int32_t q = 0; q < n; ++q) {
    const int32_t p = at_position[static_cast<size_t>(q)];
    if (p == 0) continue;
    LVCOLUMN column;
    column.mask = LVCF_ORDER;
    column.iOrder = q;
    SetColumn(p, column);
  }
  // Newly inserted columns carry no sort mark, so it is set again here; this also writes the sort
  // state to the options.
  SetSort(sort_column_, sort_direction_);
}

// Walks the table and the control side by side: with table columns 0, 2 and 3 shown, they are
// control columns 0, 1 and 2. It goes by the shown mask, not the settings, because a setting may
// have changed since the columns were built.
void CListCtrlWithOptions::SaveColumnWidths() {
  int32_t k = 0;
  for (int32_t j = 0; j < GetColumnCount(false); ++j) {
    if (!IsColumnShown(j)) continue;
    SaveColumnWidth(j, k);
    ++k;
  }
}

void CListCtrlWithOptions::SaveColumnWidth(int32_t index, int32_t position) {
  LVCOLUMN column;
  column.mask = LVCF_WIDTH | LVCF_ORDER;
  if (!GetColumn(position, &column)) return;
  WriteUnsignedOption(name_ + "\\Width of " + ColumnTitle(index), static_cast<uint32_t>(column.cx));
}

// Hiding clears the flag and leaves the stored position as it was; showing writes both values.
void CListCtrlWithOptions::SetColumnPlacement(int32_t id, uint16_t value) {
  const std::string title = LoadModuleString(GetColumnTextId(id));
  if (value == kHiddenColumn) {
    SetValue(title, TBinValue<unsigned char>(0), 0, true, true);
    return;
  }
  SetValue(kOrderOf + title, TBinValue<unsigned long>(value), 0, true, true);
  SetValue(title, TBinValue<unsigned char>(1), 0, true, true);
}

void CListCtrlWithOptions::ClearList(bool with_columns) {
  if (GetSafeHwnd() == nullptr) return;
  DeleteAllItems();
  if (!with_columns) return;
  // The widths are read from the control, so they must be saved before the columns go.
  SaveColumnWidths();
  // Deleting column 0 shifts the rest down, so the same index serves each time. The mask still
  // describes the old columns here; BuildColumns resets it.
  for (int32_t n = GetColumnCount(true); n > 0; --n) DeleteColumn(0);
}

// Writes both places StoredPosition reads: the list's option as the fallback, and the shared
// setting that takes precedence.
void CListCtrlWithOptions::SaveColumnOrder(int32_t index, int32_t position) {
  const std::string title = ColumnTitle(index);
  WriteUnsignedOption(name_ + "\\" + kOrderOf + title, static_cast<uint32_t>(position));
  SetValue(kOrderOf + title, TBinValue<unsigned long>(static_cast<uint32_t>(position)), 0, true, true);
}

void CListCtrlWithOptions::SortByColumn(int32_t) {}

int32_t CListCtrlWithOptions::ShownIndexOf(int32_t index) const {
  if (!IsColumnShown(index)) return -1;
  int32_t before = 0;
  for (int32_t j = 0; j < index; ++j)
    if (IsColumnShown(j)) ++before;
  return before;
}

// The inverse of ShownIndexOf: with table columns 0, 2 and 3 shown, position 1 gives table column
// 2, and ShownIndexOf(2) gives 1.
int32_t CListCtrlWithOptions::ColumnOfShownIndex(int32_t position) const {
  if (position < 0) return -1;
  int32_t k = 0;
  for (int32_t j = 0; j < GetColumnCount(false) && j < 64; ++j) {
    if (!IsColumnShown(j)) continue;
    if (k == position) return j;
    ++k;
  }
  return -1;
}

void CListCtrlWithOptions::SetSort(int32_t position, int32_t direction) {
  // The old mark must go before sort_column_ is overwritten, or its column could no longer be
  // found.
  if (position >= 0 && sort_column_ >= 0) {
    LVCOLUMN old_column;
    old_column.mask = LVCF_FMT | LVCF_SUBITEM | LVCF_IMAGE;
    if (GetColumn(sort_column_, &old_column)) {
      old_column.iImage = 0;
      old_column.fmt &= ~LVCFMT_IMAGE;
      SetColumn(sort_column_, old_column);
    }
  }
  sort_column_ = position;
  sort_direction_ = direction;
  // The sort marks are the small image list's last two pictures.
  KVImageList* list = GetImageList(LVSIL_SMALL);
  const int32_t images = list != nullptr ? ImageList_GetImageCount(list) : 0;
  if (images > 1) {
    LVCOLUMN column;
    column.mask = LVCF_FMT | LVCF_SUBITEM;
    // The present format is read first, so that adding the image flag keeps the column's
    // alignment. With five images, ascending takes image 3 and descending image 4.
    if (GetColumn(position, &column)) {
      column.iImage = direction >= 0 ? images - 2 : images - 1;
      column.fmt |= LVCFMT_IMAGE;
      column.mask = LVCF_FMT | LVCF_SUBITEM | LVCF_IMAGE;
      SetColumn(position, column);
    }
  }
  WriteSignedOption(name_ + "\\Sorted by", position);
  WriteUnsignedOption(name_ + "\\How to sort", static_cast<uint32_t>(direction));
}

// Sets the two members alone; the mark appears at the next SetSort, which BuildColumns calls. With
// a table of five columns, a stored column 7 becomes 0, and a stored direction 0 becomes 1.
void CListCtrlWithOptions::ReadSortState() {
  // Stored values are outside input: a column past the table or a
  // direction other than +-1 reads as the default.
  const int32_t column = ReadOption(name_ + "\\Sorted by", 0);
  const int32_t direction = ReadOption(name_ + "\\How to sort", 1);
  sort_column_ = column >= 0 && column < GetColumnCount(false) ? column : 0;
  sort_direction_ = direction == -1 ? -1 : 1;
}

// Puts the visible columns back in table order at their default widths, in place, without
// rebuilding the list or changing which columns show.
void CListCtrlWithOptions::ResetColumnLayout() {
  int32_t k = 0;
  for (int32_t j = 0; j < GetColumnCount(false); ++j) {
    if (!IsColumnVisible(j)) continue;
    LVCOLUMN column;
    column.mask = LVCF_WIDTH | LVCF_ORDER;
    column.cx = GetColumnId(j) == -4 ? 20 : kDefaultColumnWidth;
    column.iOrder = k;
    SetColumn(k, column);
    std::string title = ColumnTitle(j);
    LVCOLUMN text;
    text.mask = LVCF_TEXT;
    text.pszText = title.data();
    SetColumn(ShownIndexOf(j), text);
    ++k;
  }
  Invalidate();
}

void CListCtrlWithOptions::AppendHeaderMenu(void* menu) const {
  AppendMenu(static_cast<HMENU>(menu), MF_STRING, kCmdSort, LoadModuleString(kStrSort).c_str());
  AppendMenu(static_cast<HMENU>(menu), MF_STRING, kCmdResetColumns, LoadModuleString(kStrResetColumns).c_str());
}

void CListCtrlWithOptions::RunPendingRebuild() {
  if (pending_rebuild_ == 0) return;
  // Cleared before the rebuild, so that a setting changed during it can post another. A posted
  // command that arrives after the rebuild has already run finds 0 and does nothing.
  pending_rebuild_ = 0;
  Rebuild(true);
}

void CListCtrlWithOptions::OnSettingChanged(const char* name) {
  const std::string_view value_name = name != nullptr ? name : "";
  for (int32_t j = 0; j < GetColumnCount(false); ++j) {
    const std::string title = ColumnTitle(j);
    const bool is_title = value_name == title;
    if (!is_title && value_name != kOrderOf + title) continue;
    // A flag that agrees with what the control shows needs no rebuild. A changed position has no
    // such test and leads to one even for a hidden column.
    if (is_title && IsColumnVisible(j) == IsColumnShown(j)) return;
    // The rebuild is posted, not run here, and the pending mark lets several changes share one
    // message: showing a column writes two values, for instance. Without a window nothing is
    // posted, as BuildColumns reads the settings anyway.
    if (GetSafeHwnd() != nullptr && pending_rebuild_ != -2) {
      pending_rebuild_ = -2;
      PostMessage(GetSafeHwnd(), WM_COMMAND, kCmdDeferredRebuild, 0);
    }
    return;
  }
}

bool CListCtrlWithOptions::OnCommand(UINT id) {
  switch (id) {
    case kCmdDeferredRebuild:
      RunPendingRebuild();
      return true;
    case kCmdSaveHeaderOrder: {
      int32_t k = 0;
      for (int32_t j = 0; j < GetColumnCount(false); ++j) {
        if (!IsColumnVisible(j)) continue;
        LVCOLUMN column;
        column.mask = LVCF_ORDER;
        // GetColumn takes the control's column number, which a drag does not change; iOrder is
        // where the column now stands on screen.
        if (GetColumn(k, &column)) SaveColumnOrder(j, column.iOrder);
        ++k;
      }
      return true;
    }
    case kCmdSort:
      SortByColumn(header_menu_column_);
      return true;
    case kCmdResetColumns:
      ResetColumnLayout();
      return true;
    default:
      return false;
  }
}

// A message OnMessage reports as handled never reaches the control; for the others `result` is
// ignored.
LRESULT CListCtrlWithOptions::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (OnMessage(msg, wparam, lparam, &result)) return result;
  return CListCtrl::WindowProc(hwnd, msg, wparam, lparam);
}

bool CListCtrlWithOptions::OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (msg) {
    case WM_DESTROY:
      // The columns still exist at this point, so their widths can be read a last time.
      SaveColumnWidths();
      return false;  // the control's own destroy handling follows
    case WM_COMMAND:
      *result = 0;
      // The low word holds the command id; the high word is no part of it.
      return OnCommand(static_cast<UINT>(wparam & 0xFFFF));
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
      if (hdr != nullptr && hdr->code == HDN_ENDDRAG && hdr->idFrom <= 32768) {
        // The header applies the new order only after this notification returns, so reading it now
        // would give the old one. The posted command reads it once the drag is complete.
        PostMessage(GetSafeHwnd(), WM_COMMAND, kCmdSaveHeaderOrder, 0);
        *result = 0;  // not handled: the header completes the drag
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace epochgrid
