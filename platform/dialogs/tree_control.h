// A tree control without a screen: items with a text and an image in a
// parent/child order, one selected item, expanded branches. Every item
// whose ancestors are all expanded takes one row of kTreeRowHeight pixels,
// in display order from the top, so hit tests and item rectangles answer
// as on a screen with that row height.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "platform/framework/ystring.h"
#include "platform/ui/geometry.h"

struct TreeItem__;
using HTREEITEM = TreeItem__*;

// Where InsertItem puts an item among its siblings, besides after a given
// sibling.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(-0x10000);
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(-0x0FFFF);
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(-0x0FFFE);

constexpr int32_t kTreeRowHeight = 16;

class CTreeControl {
 public:
  CTreeControl() = default;
  CTreeControl(const CTreeControl&) = delete;
  CTreeControl& operator=(const CTreeControl&) = delete;

  // Null when the parent or the sibling to insert after is not an item
  // there. Handles are never reused.
  HTREEITEM InsertItem(const YString& text, int32_t image, int32_t selected_image, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  // Deletes the item and everything below it, the deepest first; the
  // deletion listener hears each item while it still exists.
  bool DeleteItem(HTREEITEM item);
  void DeleteAllItems();
  void SetDeleteListener(std::function<void(HTREEITEM)> listener) { on_delete_ = std::move(listener); }

  bool Exists(HTREEITEM item) const { return nodes_.count(item) != 0; }
  size_t GetCount() const { return nodes_.size(); }
  HTREEITEM GetRootItem() const { return top_.empty() ? nullptr : top_.front(); }
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  YString GetItemText(HTREEITEM item) const;
  bool GetItemImage(HTREEITEM item, int32_t* image, int32_t* selected_image) const;

  // A null item clears the selection; false for an item that is not there.
  bool SelectItem(HTREEITEM item);
  HTREEITEM GetSelectedItem() const { return selected_; }
  bool Expand(HTREEITEM item, bool expand);
  bool IsExpanded(HTREEITEM item) const;
  // Expands every ancestor so that the item has a row.
  bool EnsureVisible(HTREEITEM item);

  // The item whose row holds the point (client coordinates), null if none.
  HTREEITEM HitTest(CPoint point) const;
  // The item's row; false when it has none (an ancestor is collapsed).
  bool GetItemRect(HTREEITEM item, CRect* rect) const;
  // The first item down the path of texts joined by `separator`, starting
  // at the top level: how a scripted user names an item.
  HTREEITEM FindItem(std::string_view path, char separator = '/') const;

 private:
  struct Node {
    YString text;
    int32_t image = 0;
    int32_t selected_image = 0;
    HTREEITEM parent = nullptr;
    std::vector<HTREEITEM> children;
    bool expanded = false;
  };
  std::vector<HTREEITEM>& SiblingsOf(HTREEITEM parent);
  const std::vector<HTREEITEM>& SiblingsOf(HTREEITEM parent) const;
  void VisibleRows(const std::vector<HTREEITEM>& items, std::vector<HTREEITEM>* rows) const;

  std::map<HTREEITEM, Node> nodes_;
  std::vector<HTREEITEM> top_;
  HTREEITEM selected_ = nullptr;
  uintptr_t next_ = 1;
  std::function<void(HTREEITEM)> on_delete_;
};
