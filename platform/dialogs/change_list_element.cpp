/*
 * Keeps rows that each carry two ticks, the element's saved one and the one the control shows.
 * Scripted input changes the control's ticks, and TransferElemData copies them to the saved ticks
 * or back again. ParseTicks serves both AcceptsInput and PutInput, so the check and the change
 * accept the same texts.
 */
#include "platform/dialogs/change_list_element.h"

#include <charconv>

CChangeListDialogElem::CChangeListDialogElem(YString name, int32_t id, YString headings, HINSTANCE instance)
    : CDialogElement(std::move(name), id, 0, instance), headings_(std::move(headings)) {}

// There is one column more than there are tabs: "A\tB" gives two, a trailing tab adds an empty
// last one, and empty headings give a single empty column.
std::vector<YString> CChangeListDialogElem::GetColumns() const {
  std::vector<YString> columns;
  size_t start = 0;
  while (true) {
    size_t tab = headings_.find('\t', start);
    columns.push_back(headings_.substr(start, tab == YString::npos ? YString::npos : tab - start));
    if (tab == YString::npos) break;
    start = tab + 1;
  }
  return columns;
}

int32_t CChangeListDialogElem::AddRow(const YString& texts, int32_t row_id, bool ticked) {
  // Both ticks start alike, so a save without any input keeps the given state.
  rows_.push_back(Row{texts, row_id, ticked, ticked});
  return static_cast<int32_t>(rows_.size()) - 1;
}

int32_t CChangeListDialogElem::GetRowId(int32_t row) const { return ValidRow(row) ? rows_[row].id : 0; }

YString CChangeListDialogElem::GetRowText(int32_t row) const { return ValidRow(row) ? rows_[row].texts : YString(); }

bool CChangeListDialogElem::IsRowTicked(int32_t row) const { return ValidRow(row) && rows_[row].ticked; }

void CChangeListDialogElem::SetRowTicked(int32_t row, bool ticked) {
  if (!ValidRow(row)) return;
  rows_[row].ticked = ticked;
  rows_[row].control_ticked = ticked;
}

bool CChangeListDialogElem::TransferElemData(bool save) {
  for (Row& row : rows_) {
    if (save) {
      row.ticked = row.control_ticked;
    } else {
      row.control_ticked = row.ticked;
    }
  }
  return true;
}

// Every id named must be a row's, so a mistyped script fails instead of
// silently leaving a row unticked.
std::optional<std::set<int32_t>> CChangeListDialogElem::ParseTicks(std::string_view text) const {
  std::set<int32_t> wanted;
  if (text.empty()) return wanted;
  while (true) {
    size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    int32_t id = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
    // The number must fill the whole part: "28,39" passes if both rows exist, while "28,", "28,
    // 39" and a number too large for 32 bits are refused.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    bool known = false;
    for (const Row& row : rows_) known = known || row.id == id;
    if (!known) return std::nullopt;
    wanted.insert(id);
    if (comma == std::string_view::npos) return wanted;
    text = text.substr(comma + 1);
  }
}

bool CChangeListDialogElem::AcceptsInput(std::string_view text) const { return ParseTicks(text).has_value(); }

bool CChangeListDialogElem::PutInput(std::string_view text) {
  // Parsing the whole text first means that a bad id at its end leaves the ticks unchanged.
  std::optional<std::set<int32_t>> wanted = ParseTicks(text);
  if (!wanted) return false;
  // The answer replaces the shown ticks rather than adding to them, so an empty text unticks every
  // row.
  for (Row& row : rows_) row.control_ticked = wanted->count(row.id) != 0;
  return true;
}

bool CChangeListDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CChangeListDialogElem" || CDialogElement::IsClassOf(class_name);
}
