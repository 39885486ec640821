// The framework's list window over a set of property objects: a report
// list with one column per shown property (texts through the property
// classes of the objects' class, pictures from its image list), rows that
// follow the set's posts, a filter hook, a selection read and written as
// sets, and the three standard commands: print (the shown rows to the print
// sink), delete (the selected objects, through the host's deletion) and
// copy (the selected rows as tab-separated CF_TEXT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialogs/popup_menu.h"
#include "platform/framework/posts.h"
#include "platform/framework/yqcom.h"
#include "platform/ui/list_view.h"

inline constexpr UINT ID_FILE_PRINT_COMMAND = 57607;  // ID_FILE_PRINT
inline constexpr UINT ID_EDIT_CLEAR_COMMAND = 57632;  // ID_EDIT_CLEAR
inline constexpr UINT ID_EDIT_COPY_COMMAND = 57634;   // ID_EDIT_COPY
inline constexpr UINT kWmLButtonDblClk = 0x0203;     // WM_LBUTTONDBLCLK
// The list's window styles beyond the view kind.
inline constexpr DWORD kListShowSelectionAlways = 0x0008;  // LVS_SHOWSELALWAYS
inline constexpr DWORD kListNoLabelWrap = 0x0080;          // LVS_NOLABELWRAP

class TPropObjSetListWindow : public CListCtrl, public TPOPostTarget {
 public:
  TPropObjSetListWindow();
  ~TPropObjSetListWindow() override;

  // The environment the delete command works in (may be null).
  void SetEnvironment(IUnknown* environment) { environment_ = environment; }
  IUnknown* GetEnvironment() const { return environment_.Get(); }

  // Shows the members of `set` of class `clsid` that pass Filter, and
  // follows the set from now on; the selection is dropped. `title` names
  // the list in printed documents (empty, or the one character 0xFF: the
  // window text).
  HRESULT SetObject(IPropertyObjectSet* set, const CLSID& clsid, const YString& title);
  // The whole set given to SetObject, filtered rows included (one added
  // reference); S_FALSE and null when there is none.
  HRESULT GetCollection(IPropertyObjectSet** out);

  // Columns. With `all` false the shown columns, with `all` true every
  // property the class shows in its dialogs.
  virtual int32_t GetColumnCount(bool all);
  // Shown column index -> property id (-1 when none), and back.
  virtual int32_t ColumnToPropertyId(int32_t column);
  int32_t PropertyIdToColumn(int32_t id);
  // Flags added to an object's value flags when its cells are written.
  virtual uint32_t get_extra_value_flags(int32_t id);
  // The filter hook: only objects it passes become rows.
  virtual bool Filter(IPropertyObject* object);

  // The selected objects, in row order, as a new set.
  HRESULT GetSelItems(IPropertyObjectSet** out);
  // Selects the rows of the objects of `items` (objects without a row are
  // passed over); with `replace` the other rows lose their selection. Bit 0
  // of `flags` focuses the first of them. `first` (may be null) gets the
  // first selected row, -1 when none.
  HRESULT SetSelItems(IPropertyObjectSet* items, int32_t flags, bool replace, int32_t* first);

  // The object of a row, not add-referenced; null for no such row.
  IPropertyObject* GetRowObject(int32_t row) const;
  int32_t FindRow(IPropertyObject* object) const;
  // A cell's text as shown: the property's text through its class.
  virtual std::string CellText(IPropertyObject* object, int32_t column);
  // Builds every row and column again from the set.
  void Rebuild();

  // The standard commands.
  HRESULT PrintRows();
  HRESULT DeleteSelected();
  HRESULT CopySelected();

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  HRESULT ReceivePostC(const TModifyPost& post) override;
  // Commands this window carries out itself; true when handled.
  virtual bool OnListCommand(UINT id);

 private:
  void BuildColumns();
  ComPtr<IPropertyObjectFactory> MembersFactory();
  void WriteRow(int32_t row, IPropertyObject* object);
  void AddRow(IPropertyObject* object);
  std::string RowLine(int32_t row);
  std::string HeaderLine();
  void StopFollowing();

  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObjectSet> set_;
  ComPtr<IPropertyObjectFactory> factory_;
  CLSID clsid_{};
  YString title_;
  std::vector<int32_t> all_ids_;  // the class's shown properties, in sheet order
  TPropertyObjectEventsImpl events_;
};
