/*
 * Stores the tree as a map from handle to node, where each node lists its children in display
 * order and top_ lists the items without a parent. An item is thus recorded twice, in the map and
 * in one sibling list, and InsertItem and DeleteItem must keep the two in step. Hit tests and
 * rectangles keep no layout: they rebuild the visible rows from the expanded flags on each call.
 */
#include "platform/dialogs/tree_control.h"

#include <algorithm>

// Null means either a top-level item or an unknown handle; Exists tells them apart.
HTREEITEM CTreeControl::GetParentItem(HTREEITEM item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : it->second.parent;
}

HTREEITEM CTreeControl::GetChildItem(HTREEITEM item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() || it->second.children.empty() ? nullptr : it->second.children.front();
}

HTREEITEM CTreeControl::GetNextSiblingItem(HTREEITEM item) const {
  auto it = nodes_.find(item);
  if (it == nodes_.end()) return nullptr;
  const std::vector<HTREEITEM>& siblings = SiblingsOf(it->second.parent);
  auto pos = std::find(siblings.begin(), siblings.end(), item);
  return pos == siblings.end() || pos + 1 == siblings.end() ? nullptr : *(pos + 1);
}

YString CTreeControl::GetItemText(HTREEITEM item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? YString() : it->second.text;
}

bool CTreeControl::GetItemImage(HTREEITEM item, int32_t* image, int32_t* selected_image) const {
  auto it = nodes_.find(item);
  if (it == nodes_.end()) return false;
  if (image != nullptr) *image = it->second.image;
  if (selected_image != nullptr) *selected_image = it->second.selected_image;
  return true;
}

std::vector<HTREEITEM>& CTreeControl::SiblingsOf(HTREEITEM parent) {
  // at() throws for an unknown parent, so callers pass null or a handle they have found in the
  // map.
  return parent == nullptr ? top_ : nodes_.at(parent).children;
}

const std::vector<HTREEITEM>& CTreeControl::SiblingsOf(HTREEITEM parent) const {
  return parent == nullptr ? top_ : nodes_.at(parent).children;
}

HTREEITEM CTreeControl::InsertItem(const YString& text, int32_t image, int32_t selected_image, HTREEITEM parent,
                                   HTREEITEM after) {
  // Top-level items store a null parent, the form SiblingsOf and the upward walk in EnsureVisible
  // expect.
  if (parent == TVI_ROOT) parent = nullptr;
  if (parent != nullptr && !Exists(parent)) return nullptr;
  std::vector<HTREEITEM>& siblings = SiblingsOf(parent);
  auto pos = siblings.end();
  if (after == TVI_FIRST) {
    pos = siblings.begin();
  } else if (after != TVI_LAST) {
    auto found = std::find(siblings.begin(), siblings.end(), after);
    // Refused before a handle is drawn or a list touched, so a failed insert changes nothing.
    if (found == siblings.end()) return nullptr;
    pos = found + 1;
  }
  // The counter starts at 1 and only grows, so a new handle is not null and a deleted item's
  // handle stays invalid.
  HTREEITEM item = reinterpret_cast<HTREEITEM>(next_++);
  siblings.insert(pos, item);
  Node& node = nodes_[item];
  node.text = text;
  node.image = image;
  node.selected_image = selected_image;
  node.parent = parent;
  return item;
}

bool CTreeControl::DeleteItem(HTREEITEM item) {
  auto it = nodes_.find(item);
  if (it == nodes_.end()) return false;
  // Children first, each unlinked as it goes.
  while (!it->second.children.empty()) DeleteItem(it->second.children.back());
  if (on_delete_) on_delete_(item);
  it = nodes_.find(item);  // the listener may have changed the tree
  if (it == nodes_.end()) return true;
  std::vector<HTREEITEM>& siblings = SiblingsOf(it->second.parent);
  // The item leaves its sibling list before its node goes; a handle left there would make at()
  // throw in VisibleRows.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  nodes_.erase(it);
  // Cleared after the listener has run, so during the callback GetSelectedItem can still return
  // this item.
  if (selected_ == item) selected_ = nullptr;
  return true;
}

// Goes through DeleteItem so that the listener hears every item; the handle counter is not reset.
void CTreeControl::DeleteAllItems() {
  while (!top_.empty()) DeleteItem(top_.back());
}

bool CTreeControl::SelectItem(HTREEITEM item) {
  if (item != nullptr && !Exists(item)) return false;
  selected_ = item;
  return true;
}

bool CTreeControl::Expand(HTREEITEM item, bool expand) {
  auto it = nodes_.find(item);
  if (it == nodes_.end()) return false;
  it->second.expanded = expand;
  return true;
}

bool CTreeControl::IsExpanded(HTREEITEM item) const {
  auto it = nodes_.find(item);
  return it != nodes_.end() && it->second.expanded;
}

bool CTreeControl::EnsureVisible(HTREEITEM item) {
  if (!Exists(item)) return false;
  // Starts at the parent: the item's own expanded flag stays as it was.
  for (HTREEITEM p = GetParentItem(item); p != nullptr; p = GetParentItem(p)) nodes_.at(p).expanded = true;
  return true;
}

// Appends each item before its expanded children, so an index in rows is the row number that
// HitTest and GetItemRect both count with.
void CTreeControl::VisibleRows(const std::vector<HTREEITEM>& items, std::vector<HTREEITEM>* rows) const {
  for (HTREEITEM item : items) {
    rows->push_back(item);
    const Node& node = nodes_.at(item);
    if (node.expanded) VisibleRows(node.children, rows);
  }
}

HTREEITEM CTreeControl::HitTest(CPoint point) const {
  // Division truncates toward zero, so y = -5 would otherwise give row 0 and hit the first item.
  if (point.x < 0 || point.y < 0) return nullptr;
  std::vector<HTREEITEM> rows;
  VisibleRows(top_, &rows);
  const size_t row = static_cast<size_t>(point.y / kTreeRowHeight);
  return row < rows.size() ? rows[row] : nullptr;
}

bool CTreeControl::GetItemRect(HTREEITEM item, CRect* rect) const {
  std::vector<HTREEITEM> rows;
  VisibleRows(top_, &rows);
  auto pos = std::find(rows.begin(), rows.end(), item);
  if (pos == rows.end() || rect == nullptr) return false;
  // Row 3 spans 48 to 64, the inverse of the division in HitTest.
  const int32_t top = static_cast<int32_t>(pos - rows.begin()) * kTreeRowHeight;
  *rect = CRect(0, top, 100, top + kTreeRowHeight);
  return true;
}

// Takes the first match at each level and doesn't go back: of two siblings with the same text,
// only the first one's branch is searched.
HTREEITEM CTreeControl::FindItem(std::string_view path, char separator) const {
  HTREEITEM parent = nullptr;
  while (true) {
    const size_t cut = path.find(separator);
    const std::string_view text = path.substr(0, cut);
    HTREEITEM found = nullptr;
    for (HTREEITEM child : SiblingsOf(parent)) {
      if (nodes_.at(child).text == text) {
        found = child;
        break;
      }
    }
    if (found == nullptr || cut == std::string_view::npos) return found;
    parent = found;
    // "All/C" becomes "C" for the next level; a trailing separator leaves an empty text, which
    // only a child with an empty text matches.
    path.remove_prefix(cut + 1);
  }
}
