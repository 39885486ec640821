// A list of rows with a tick box each: the row's texts in columns (tab
// separated, as the headings are), an id per row and whether it is ticked.
// A scripted answer sets the ticked rows by their ids: "Name=28,39", or
// "Name=" for none.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "platform/dialogs/dialog_element.h"

class CChangeListDialogElem : public CDialogElement {
 public:
  CChangeListDialogElem(YString name, int32_t id, YString headings, HINSTANCE instance);

  // The heading of each column.
  std::vector<YString> GetColumns() const;
  // Answers the new row's index.
  int32_t AddRow(const YString& texts, int32_t row_id, bool ticked);
  int32_t GetRowCount() const { return static_cast<int32_t>(rows_.size()); }
  int32_t GetRowId(int32_t row) const;
  YString GetRowText(int32_t row) const;
  // The saved tick of the row (after TransferElemData(true)).
  bool IsRowTicked(int32_t row) const;
  // Ticks the row in the control and the element.
  void SetRowTicked(int32_t row, bool ticked);

  bool TransferElemData(bool save) override;
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  struct Row {
    YString texts;
    int32_t id = 0;
    bool ticked = false;          // the element's data
    bool control_ticked = false;  // what the control shows
  };
  // The row ids a scripted answer names; empty when one is not a row's.
  std::optional<std::set<int32_t>> ParseTicks(std::string_view text) const;
  bool ValidRow(int32_t row) const { return row >= 0 && static_cast<size_t>(row) < rows_.size(); }

  YString headings_;
  std::vector<Row> rows_;
};
