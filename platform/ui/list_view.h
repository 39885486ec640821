// A list-view control without a screen: entries with a text, an image and
// item data, a selection (one entry at most with LVS_SINGLESEL), in-place
// label editing (LVS_EDITLABELS) and the notifications a parent window
// gets from such a control (WM_NOTIFY). Entries take one row of
// kListRowHeight pixels each, from the top, so hit tests answer as on a
// screen with that row height.
//
// The operations are methods; the messages of the same names (LVM_...)
// reach them through the window too, so code that sends them works.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control_styles.h"

// The head of every WM_NOTIFY message: which control, and what happened.
struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  int32_t code = 0;
};

// List-view notification codes (the narrow-text forms).
constexpr int32_t LVN_FIRST = -100;
constexpr int32_t LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr int32_t LVN_DELETEITEM = LVN_FIRST - 3;
constexpr int32_t LVN_BEGINLABELEDIT = LVN_FIRST - 5;
constexpr int32_t LVN_ENDLABELEDIT = LVN_FIRST - 6;
constexpr int32_t LVN_ITEMACTIVATE = LVN_FIRST - 14;

// Item states and the masks of LVITEM.
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
// GetNextItem flags.
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
// FindItem flags.
constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;
constexpr UINT LVFI_PARTIAL = 0x0008;
constexpr UINT LVFI_WRAP = 0x0020;
// Image list kinds.
constexpr int32_t LVSIL_NORMAL = 0;
constexpr int32_t LVSIL_SMALL = 1;

// List-view messages (narrow-text forms where it matters).
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_FINDITEM = LVM_FIRST + 13;
constexpr UINT LVM_EDITLABEL = LVM_FIRST + 23;

struct LVITEM {
  UINT mask = 0;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  char* pszText = nullptr;  // null in LVN_ENDLABELEDIT: the edit was cancelled
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  LPARAM lParam = 0;
};

struct LVFINDINFO {
  UINT flags = 0;
  const char* psz = nullptr;
  LPARAM lParam = 0;
};

// LVN_ITEMCHANGED and LVN_DELETEITEM.
struct NMLISTVIEW {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  CPoint ptAction;
  LPARAM lParam = 0;
};

// LVN_ITEMACTIVATE.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  LPARAM lParam = 0;
};

// LVN_BEGINLABELEDIT and LVN_ENDLABELEDIT.
struct NMLVDISPINFO {
  NMHDR hdr;
  LVITEM item;
};

struct KVImageList;

constexpr int32_t kListRowHeight = 16;

class CListCtrl : public IWindowHandler {
 public:
  CListCtrl() = default;
  virtual ~CListCtrl();
  CListCtrl(const CListCtrl&) = delete;
  CListCtrl& operator=(const CListCtrl&) = delete;

  // Makes the control's window as a child of `parent` (which receives the
  // notifications); FALSE when it cannot be made or exists already.
  BOOL Create(DWORD style, const CRect& rect, HWND parent, int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }
  DWORD GetStyle() const { return style_; }
  DWORD GetExStyle() const { return ex_style_; }
  void ModifyStyle(DWORD remove, DWORD add) { style_ = (style_ & ~remove) | add; }
  void ModifyStyleEx(DWORD remove, DWORD add) { ex_style_ = (ex_style_ & ~remove) | add; }

  // The image list of that kind (the control never owns it: the styles
  // say LVS_SHAREIMAGELISTS). Answers the one held before.
  KVImageList* SetImageList(KVImageList* list, int32_t kind);
  KVImageList* GetImageList(int32_t kind) const;

  // Inserts at `index` (clamped to the end); answers the new entry's index,
  // -1 for a negative index.
  int32_t InsertItem(int32_t index, const std::string& text, int32_t image = 0, LPARAM data = 0);
  // Tells the parent (LVN_DELETEITEM, with the entry's data) while the
  // entry still exists, then removes it. FALSE for no such entry.
  BOOL DeleteItem(int32_t index);
  // Deletes every entry as DeleteItem does, the first one first.
  BOOL DeleteAllItems();

  int32_t GetItemCount() const { return static_cast<int32_t>(items_.size()); }
  std::string GetItemText(int32_t index, int32_t sub_item = 0) const;
  BOOL SetItemText(int32_t index, int32_t sub_item, const std::string& text);
  LPARAM GetItemData(int32_t index) const;
  BOOL SetItemData(int32_t index, LPARAM data);
  int32_t GetItemImage(int32_t index) const;
  UINT GetItemState(int32_t index, UINT mask) const;
  // Selecting an entry of a single-selection list deselects the others;
  // a changed state is told to the parent (LVN_ITEMCHANGED). FALSE for no
  // such entry; index -1 sets the state of every entry.
  BOOL SetItemState(int32_t index, UINT state, UINT mask);
  // The next entry after `start` (-1: from the first) with all the states
  // of `flags` (LVNI_ALL: any); -1 when none.
  int32_t GetNextItem(int32_t start, UINT flags) const;
  int32_t GetSelectedCount() const;

  // LVFI_STRING: the first entry after `start` whose text equals the
  // searched text ignoring case (LVFI_PARTIAL: begins with it);
  // LVFI_PARAM: the first whose item data equals lParam; LVFI_WRAP goes on
  // from the top. -1 when none.
  int32_t FindItem(const LVFINDINFO& find, int32_t start = -1) const;

  // Starts in-place editing of an entry's text: the parent hears
  // LVN_BEGINLABELEDIT and refuses the edit by answering non-zero. Needs
  // LVS_EDITLABELS. False when no edit started (a running edit ends
  // cancelled first).
  bool EditLabel(int32_t index);
  bool IsEditing() const { return editing_.has_value(); }
  int32_t GetEditedItem() const { return editing_.value_or(-1); }
  // Ends the running edit with the typed text, or cancelled (no text): the
  // parent hears LVN_ENDLABELEDIT (pszText null when cancelled) and keeps
  // the typed text as the entry's by answering non-zero. False when no
  // edit runs.
  bool EndEditLabel(const std::optional<std::string>& text);

  // The user activated the entry (a double click or Enter): the parent
  // hears LVN_ITEMACTIVATE. False for no such entry.
  bool ActivateItem(int32_t index);

  // The entry whose row holds the point (client coordinates), -1 if none.
  int32_t HitTest(CPoint point) const;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  // Sends WM_NOTIFY to the parent window; 0 without a window.
  LRESULT Notify(NMHDR* hdr, int32_t code);

 private:
  struct Item {
    std::string text;
    int32_t image = 0;
    LPARAM data = 0;
    UINT state = 0;
  };
  bool Valid(int32_t index) const { return index >= 0 && index < GetItemCount(); }
  void ChangeState(int32_t index, UINT state, UINT mask);

  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  int32_t id_ = 0;
  KVImageList* normal_images_ = nullptr;
  KVImageList* small_images_ = nullptr;
  std::vector<Item> items_;
  std::optional<int32_t> editing_;
};
