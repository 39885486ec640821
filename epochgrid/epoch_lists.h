// The two panes of the epoch view: the occupation's epochs (one row per
// epoch of its raw data) and, for the epochs chosen on the left, one row
// per signal of each of their satellites. Satellites the user disabled
// (the occupation's satellite-epoch flags, property 101) draw grey.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "epochgrid/column_layout_list.h"
#include "epochgrid/epoch_columns.h"
#include "epochgrid/epoch_record.h"
#include "platform/framework/wrappers.h"
#include "platform/gnssraw/raw_data_interfaces.h"

namespace epochgrid {

inline constexpr int32_t kPropSatelliteEpochFlags = 101;

// Commands of the lists' context menus.
inline constexpr UINT kCmdCopy = 57634;
inline constexpr UINT kCmdEnable = 5701;
inline constexpr UINT kCmdDisable = 5702;
inline constexpr UINT kCmdSplit = 101;
inline constexpr UINT kCmdOptions = 1500;

// The lists' pictures: the rows' (an epoch; a GPS and a GLONASS
// satellite), then the two sort marks.
inline constexpr uint32_t kBitmapEpochRows = 100;
inline constexpr uint32_t kBitmapContentsRows = 101;
inline constexpr uint32_t kBitmapSortAscending = 102;
inline constexpr uint32_t kBitmapSortDescending = 103;

// The satellite-epoch flag of a satellite code in an epoch of N.
bool IsSatelliteDisabled(IPropertyObject* occupation, uint32_t epoch, uint8_t code, uint32_t epoch_count);

// What the two lists share: their column table, the options object's
// column set, the cell and sort plumbing, drawing, menus and help.
class CEpochListBase : public CListCtrlWithOptions {
 public:
  CEpochListBase(const char* name, IUnknown* environment, std::span<const ColumnSpec> table, int32_t options_property,
                 uint32_t row_bitmap);
  // Destroys the window while the list is still whole, so its widths are
  // saved and its rows' data freed.
  ~CEpochListBase() override;

  int32_t GetColumnCount(bool shown_only) const override;
  int32_t FindColumn(int32_t id) const override { return FindColumnId(table_, id); }
  int32_t GetColumnId(int32_t index) const override { return ColumnIdAt(table_, index); }
  int32_t GetColumnFormat(int32_t id) const override;
  void SaveColumnOrder(int32_t index, int32_t position) override;
  void SortByColumn(int32_t position) override;

  void SetOptions(IPropertyObject* options) { options_ = TComPropertyObject(options); }
  IPropertyObject* GetOptions() const { return options_.get(); }
  IPropertyObject* GetOccupation() const { return occupation_.get(); }
  // Shows, hides and places the columns as the options object says.
  void ApplyColumnOptions();
  // The column id under a shown sub-item, -1 when none.
  int32_t ColumnIdOfSubItem(int32_t sub_item) const;
  // The help id of the column under a client point, -1 when none.
  int32_t HelpHitTest(CPoint point) const;

  // The command-update handlers and the commands of the context menu.
  virtual bool IsCommandEnabled(UINT id) const;
  bool RunCommand(UINT id);
  // The cell's text, whatever column shows it.
  virtual std::string CellText(LPARAM data, int32_t column_id) const = 0;
  // The rows' grey test.
  virtual bool IsRowGrey(LPARAM data) const = 0;
  // Writes the flag of every satellite of a row (1 disabled, 0 enabled).
  virtual void ApplyToRow(int32_t row, uint8_t value, POExecutionContext* ctx) = 0;
  // Sorts the rows by the current sort state.
  virtual void SortRows() = 0;

  // The clipboard's text of the list: shown titles, then the selected rows
  // (every row when none is), TAB between cells, CR LF after each line.
  std::string CopyText();
  // Copy: that text on the clipboard (CF_TEXT).
  void CopyToClipboard();

 protected:
  bool OnReflectedNotify(NMHDR* hdr, LRESULT* result) override;
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  bool OnCommand(UINT id) override;
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  void EnableOrDisable(uint8_t value);
  void ShowContextMenu(CPoint screen_point);
  // The small image list: the rows' pictures, then the sort marks.
  void CreateImages();
  virtual void OnSplit() {}

  std::span<const ColumnSpec> table_;
  int32_t options_property_;
  uint32_t row_bitmap_;
  TComPropertyObject occupation_;
  TComPropertyObject options_;
};

class CEpochListCtrl : public CEpochListBase {
 public:
  CEpochListCtrl(IPropertyObject* occupation, IUnknown* environment);
  ~CEpochListCtrl() override;

  // The contents pane that borrows this list's records: a reload empties
  // it first, so no contents row outlives the record it reads.
  void SetContentsList(class CEpochContentsListCtrl* contents) { contents_ = contents; }

  // Clears the rows (with `with_columns`, the columns too), then reads
  // every epoch of the occupation's raw data into a row.
  void Rebuild(bool with_columns) override;
  std::string CellText(LPARAM data, int32_t column_id) const override;
  bool IsRowGrey(LPARAM data) const override;
  void ApplyToRow(int32_t row, uint8_t value, POExecutionContext* ctx) override;
  void SortRows() override;
  bool IsCommandEnabled(UINT id) const override;

 protected:
  void OnSplit() override;
  // The occupation's raw-data interface (a seam for tests).
  virtual ComPtr<IRawEpochSource> RawSource() const;

 private:
  class CEpochContentsListCtrl* contents_ = nullptr;
};

// Writes one satellite-epoch flag, notified, in the context.
void SetSatelliteEpochFlag(const TComPropertyObject& occupation, size_t index, uint8_t value, POExecutionContext* ctx);
// Frees the item data of a deleted row of either pane.
void FreeEpochRowData(LPARAM data);
void FreeContentsRowData(LPARAM data);

class CEpochContentsListCtrl : public CEpochListBase {
 public:
  explicit CEpochContentsListCtrl(IUnknown* environment);
  ~CEpochContentsListCtrl() override;

  // Keeps the epoch rows' data (borrowed records) it lists; with none the
  // list is empty after the next rebuild.
  void SetEpochs(IPropertyObject* occupation, std::vector<TEpochItem*> epochs, uint32_t total_epochs);
  void Rebuild(bool with_columns) override;
  std::string CellText(LPARAM data, int32_t column_id) const override;
  bool IsRowGrey(LPARAM data) const override;
  void ApplyToRow(int32_t row, uint8_t value, POExecutionContext* ctx) override;
  void SortRows() override;
  uint32_t EpochCount() const { return static_cast<uint32_t>(epochs_.size()); }

 private:
  std::vector<TEpochItem*> epochs_;
  uint32_t total_epochs_ = 0;
};

}  // namespace epochgrid
