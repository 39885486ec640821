// An element that holds other elements in rows. It owns what is added to
// it. Row percentages, item weights and flags are kept for whoever asks;
// nothing is laid out from them.
#pragma once

#include <memory>
#include <vector>

#include "platform/dialogs/dialog_element.h"

class CContainerDialogElem : public CDialogElement {
 public:
  CContainerDialogElem(YString name, int32_t id, uint32_t flags, uint32_t options, HINSTANCE instance);
  ~CContainerDialogElem() override;

  // Appends `elem` to `row` (rows are added as needed) and takes ownership.
  // False, with nothing taken, for a null element, a negative row or an
  // element that already belongs to a container.
  bool AddItem(CDialogElement* elem, int32_t row, double weight, bool flag);
  // As AddItem, placed at `pos` in the row (clamped to the row's end).
  bool AddItemAt(CDialogElement* elem, int32_t row, int32_t pos, double weight, bool flag);
  // As AddItem for an element that someone else owns (an element handed
  // over through its COM face): the container lets go of it, and never
  // deletes it. The owner must keep it alive while it is held here.
  bool AddBorrowedItem(CDialogElement* elem, int32_t row, double weight, bool flag);
  // Removes and deletes a directly held element; false when not held here.
  bool DeleteElement(CDialogElement* elem);
  // Rows beyond the count are dropped with their elements.
  void SetRowsCount(int32_t count);
  int32_t GetRowsCount() const { return static_cast<int32_t>(rows_.size()); }
  // False for a row that does not exist.
  bool SetRowPerCent(int32_t row, double percent);
  double GetRowPerCent(int32_t row) const;

  int32_t GetItemCount(int32_t row) const;
  CDialogElement* GetItem(int32_t row, int32_t pos) const;
  double GetItemWeight(const CDialogElement* elem) const;
  bool GetItemFlag(const CDialogElement* elem) const;
  uint32_t GetOptions() const { return options_; }

  bool CreateElem(HWND parent) override;
  void DestroyElem() override;
  void LayoutElement() override;
  bool TransferElemData(bool save) override;
  bool SaveData() override;
  bool IsClassOf(std::string_view class_name) const override;
  // A container is no control: it takes no typed-in text.
  bool AcceptsInput(std::string_view) const override { return false; }
  CDialogElement* FindElement(std::string_view name) override;
  CDialogElement* FindElementById(int32_t id) override;

 private:
  struct Item {
    std::unique_ptr<CDialogElement> elem;
    double weight = 0;
    bool flag = false;
    bool borrowed = false;
  };
  static void LetGo(Item& item);
  void LetGoBorrowed(size_t first_row);
  struct Row {
    double percent = 0;
    std::vector<Item> items;
  };
  const Item* FindItem(const CDialogElement* elem) const;
  template <class Fn>
  bool ForEachElement(Fn fn) const;

  uint32_t options_;
  std::vector<Row> rows_;
};
