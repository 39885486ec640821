// A report list whose columns come from a fixed table the derived list
// supplies (column ids are the string ids of their titles), with a layout
// that persists per list name: which columns show and where, in a setting
// section shared by every list of that name (so all open views follow a
// change at once); widths, a fallback order and the sort state in the
// host's options store.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/regkeys/setting_section.h"
#include "platform/ui/list_view.h"

namespace epochgrid {

// Commands the list posts or offers itself.
inline constexpr UINT kCmdDeferredRebuild = 500;
inline constexpr UINT kCmdSaveHeaderOrder = 501;
inline constexpr UINT kCmdSort = 502;
inline constexpr UINT kCmdResetColumns = 503;
inline constexpr uint32_t kStrSort = 1508;
inline constexpr uint32_t kStrResetColumns = 1509;
inline constexpr int32_t kDefaultColumnWidth = 100;
inline constexpr uint16_t kHiddenColumn = 0xFFFF;

// Every list takes the next number of this module-wide counter.
int32_t NextListInstanceNumber();

// The window library's list control (WinMisc's extended list).
using CListControlEx = CListCtrl;

class CListCtrlWithOptions : public CListControlEx, public TSettingSection {
 public:
  CListCtrlWithOptions(const char* name, IUnknown* environment);
  ~CListCtrlWithOptions() override;

  virtual void Rebuild(bool with_columns);
  virtual int32_t GetColumnCount(bool shown_only) const;
  int32_t GetShownColumnCount() const;
  virtual int32_t FindColumn(int32_t id) const;
  virtual int32_t GetColumnId(int32_t index) const;
  virtual int32_t GetColumnFormat(int32_t id) const;
  void BuildColumns();
  bool IsColumnVisible(int32_t index) const;
  void SaveColumnWidths();
  void SaveColumnWidth(int32_t index, int32_t position);
  void SetColumnPlacement(int32_t id, uint16_t value);
  bool IsColumnShown(int32_t index) const;
  virtual uint32_t GetColumnTextId(int32_t id) const { return static_cast<uint32_t>(id); }
  void ClearList(bool with_columns);
  virtual void SaveColumnOrder(int32_t index, int32_t position);
  virtual void SortByColumn(int32_t position);

  // -1 when the table index is not shown, else the shown columns before it.
  int32_t ShownIndexOf(int32_t index) const;
  // The table index of the shown column at a position, -1 when none.
  int32_t ColumnOfShownIndex(int32_t position) const;
  // Marks the column with the small image list's ascending or descending
  // sort mark (its last two pictures; no mark with fewer than two) and
  // keeps the sort in the options.
  void SetSort(int32_t position, int32_t direction);
  void ResetColumnLayout();
  // The header menu's two items, appended to `menu` (an HMENU).
  void AppendHeaderMenu(void* menu) const;

  const std::string& GetName() const { return name_; }
  IUnknown* GetEnvironment() const { return environment_.Get(); }
  int32_t GetInstanceNumber() const { return instance_number_; }
  int32_t GetSortColumn() const { return sort_column_; }
  int32_t GetSortDirection() const { return sort_direction_; }
  bool IsRebuildPending() const { return pending_rebuild_ != 0; }
  uint64_t GetShownMask() const { return shown_mask_; }
  void SetHeaderMenuColumn(int32_t column) { header_menu_column_ = column; }
  int32_t GetHeaderMenuColumn() const { return header_menu_column_; }
  // Runs the posted rebuild now when one is pending (command 500).
  void RunPendingRebuild();
  // The title of a table index: the text of its column id's string.
  std::string ColumnTitle(int32_t index) const;

 protected:
  void OnSettingChanged(const char* value_name) override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  // Messages of the derived list first; false leaves them to the list.
  virtual bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result);
  // WM_COMMAND ids of the derived list; false for one it does not know.
  virtual bool OnCommand(UINT id);
  void ReadSortState();
  int32_t ReadOption(const std::string& key, int32_t default_value) const;
  void WriteUnsignedOption(const std::string& key, uint32_t value) const;
  void WriteSignedOption(const std::string& key, int32_t value) const;

  int32_t sort_column_ = 0;
  int32_t sort_direction_ = 1;

 private:
  // The position a stored value gives a column, or -1.
  int32_t StoredPosition(const std::string& title, int32_t default_position) const;

  uint64_t shown_mask_ = 0;
  std::string name_;
  ComPtr<IUnknown> environment_;
  int32_t instance_number_;
  int32_t pending_rebuild_ = 0;
  int32_t header_menu_column_ = -1;

 protected:
  // Images of the small image list: row icons, then the two sort marks
  // (-1: no image list).
};

}  // namespace epochgrid
