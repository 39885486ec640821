/*
 * Keeps dialog elements in rows and passes window creation, data transfer, saving and searches on
 * to them. Owned and borrowed elements alike sit in a unique_ptr, so a borrowed one must go
 * through LetGo before its slot disappears. The parent link set on adding keeps an element out of
 * a second container. Elements may be added before or after the container gets its window:
 * CreateElem serves those already held, AddItemAt those that come later.
 */
#include "platform/dialogs/container_element.h"

#include <algorithm>

CContainerDialogElem::CContainerDialogElem(YString name, int32_t id, uint32_t flags, uint32_t options,
                                           HINSTANCE instance)
    : CDialogElement(std::move(name), id, flags, instance), options_(options) {}

// The elements go before the container's own window, so none of them is
// left holding a handle that its parent's destruction already took.
CContainerDialogElem::~CContainerDialogElem() {
  // Must come before the clear: a unique_ptr that still holds a borrowed element would delete it
  // under its owner.
  LetGoBorrowed(0);
  rows_.clear();
}

void CContainerDialogElem::LetGo(Item& item) {
  if (!item.borrowed) return;
  // The element's window is a child of this container's, so it goes now. Clearing the parent link
  // lets the element be added to a container again.
  item.elem->DestroyElem();
  item.elem->parent_ = nullptr;
  (void)item.elem.release();
}

void CContainerDialogElem::LetGoBorrowed(size_t first_row) {
  // Leaves null elements behind in the rows it passes, which ForEachElement would dereference, so
  // callers drop those rows straight afterwards.
  for (size_t r = first_row; r < rows_.size(); ++r)
    for (Item& item : rows_[r].items) LetGo(item);
}

template <class Fn>
bool CContainerDialogElem::ForEachElement(Fn fn) const {
  bool all = true;
  for (const Row& row : rows_) {
    // `fn` stands before `&& all` so that it still runs for the elements after one that failed.
    for (const Item& item : row.items) all = fn(*item.elem) && all;
  }
  return all;
}

bool CContainerDialogElem::AddItem(CDialogElement* elem, int32_t row, double weight, bool flag) {
  return AddItemAt(elem, row, INT32_MAX, weight, flag);
}

bool CContainerDialogElem::AddItemAt(CDialogElement* elem, int32_t row, int32_t pos, double weight, bool flag) {
  if (elem == nullptr || row < 0 || elem->parent_ != nullptr || elem == this) return false;
  // Adding to row 3 of a container with one row makes four rows, with rows 1 and 2 empty.
  if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(static_cast<size_t>(row) + 1);
  std::vector<Item>& items = rows_[static_cast<size_t>(row)].items;
  // In a row of two items, -5 gives 0 and 9 gives 2; AddItem relies on this by passing INT32_MAX.
  const size_t at = std::min(static_cast<size_t>(std::max(pos, 0)), items.size());
  elem->parent_ = this;
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), Item{std::unique_ptr<CDialogElement>(elem), weight, flag});
  // The result is not looked at: the element counts as added even when its window cannot be made.
  if (GetSafeHwnd() != nullptr) elem->CreateElem(GetSafeHwnd());
  return true;
}

bool CContainerDialogElem::AddBorrowedItem(CDialogElement* elem, int32_t row, double weight, bool flag) {
  if (!AddItem(elem, row, weight, flag)) return false;
  // AddItem stores the element as owned, so the mark is set afterwards, found by pointer.
  for (Item& item : rows_[static_cast<size_t>(row)].items)
    if (item.elem.get() == elem) item.borrowed = true;
  return true;
}

bool CContainerDialogElem::DeleteElement(CDialogElement* elem) {
  for (Row& row : rows_) {
    for (auto it = row.items.begin(); it != row.items.end(); ++it) {
      if (it->elem.get() == elem) {
        // For an owned element this does nothing and the erase deletes it; for a borrowed one it
        // empties the slot first.
        LetGo(*it);
        row.items.erase(it);
        return true;
      }
    }
  }
  return false;
}

void CContainerDialogElem::SetRowsCount(int32_t count) {
  const size_t n = static_cast<size_t>(std::max(count, 0));
  // A negative count empties the container. With a count above the present one there is nothing to
  // let go, and the resize appends empty rows.
  LetGoBorrowed(n);
  rows_.resize(n);
}

bool CContainerDialogElem::SetRowPerCent(int32_t row, double percent) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  rows_[static_cast<size_t>(row)].percent = percent;
  return true;
}

double CContainerDialogElem::GetRowPerCent(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return 0;
  return rows_[static_cast<size_t>(row)].percent;
}

int32_t CContainerDialogElem::GetItemCount(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return 0;
  return static_cast<int32_t>(rows_[static_cast<size_t>(row)].items.size());
}

CDialogElement* CContainerDialogElem::GetItem(int32_t row, int32_t pos) const {
  // GetItemCount answers 0 for a row that does not exist, so this test covers a bad row too.
  if (pos < 0 || pos >= GetItemCount(row)) return nullptr;
  return rows_[static_cast<size_t>(row)].items[static_cast<size_t>(pos)].elem.get();
}

const CContainerDialogElem::Item* CContainerDialogElem::FindItem(const CDialogElement* elem) const {
  for (const Row& row : rows_) {
    for (const Item& item : row.items) {
      if (item.elem.get() == elem) return &item;
    }
  }
  return nullptr;
}

double CContainerDialogElem::GetItemWeight(const CDialogElement* elem) const {
  const Item* item = FindItem(elem);
  return item != nullptr ? item->weight : 0;
}

bool CContainerDialogElem::GetItemFlag(const CDialogElement* elem) const {
  const Item* item = FindItem(elem);
  return item != nullptr && item->flag;
}

bool CContainerDialogElem::CreateElem(HWND parent) {
  // The container's window comes first because it is the parent handle for the elements. A
  // repeated call keeps live windows and makes only those that are absent.
  if (!CDialogElement::CreateElem(parent)) return false;
  return ForEachElement([this](CDialogElement& e) { return e.CreateElem(GetSafeHwnd()); });
}

void CContainerDialogElem::DestroyElem() {
  ForEachElement([](CDialogElement& e) {
    e.DestroyElem();
    return true;
  });
  CDialogElement::DestroyElem();
}

void CContainerDialogElem::LayoutElement() {
  ForEachElement([](CDialogElement& e) {
    e.LayoutElement();
    return true;
  });
}

bool CContainerDialogElem::TransferElemData(bool save) {
  // Elements after a refusing one still transfer, so false can mean that part of the data has
  // moved.
  return ForEachElement([save](CDialogElement& e) { return e.TransferElemData(save); });
}

bool CContainerDialogElem::SaveData() {
  return ForEachElement([](CDialogElement& e) { return e.SaveData(); });
}

bool CContainerDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CContainerDialogElem" || CDialogElement::IsClassOf(class_name);
}

CDialogElement* CContainerDialogElem::FindElement(std::string_view name) {
  if (CDialogElement* self = CDialogElement::FindElement(name)) return self;
  CDialogElement* found = nullptr;
  ForEachElement([&](CDialogElement& e) {
    // The walk does not stop at a match; this test keeps the first one in row order.
    if (found == nullptr) found = e.FindElement(name);
    return true;
  });
  return found;
}

CDialogElement* CContainerDialogElem::FindElementById(int32_t id) {
  if (CDialogElement* self = CDialogElement::FindElementById(id)) return self;
  CDialogElement* found = nullptr;
  ForEachElement([&](CDialogElement& e) {
    if (found == nullptr) found = e.FindElementById(id);
    return true;
  });
  return found;
}
