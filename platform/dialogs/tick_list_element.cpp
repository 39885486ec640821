/*
 * Implements two multiple-choice lists that keep each choice twice: once as the control shows it
 * and once as the element's accepted value. A scripted answer is split into captions by
 * ParseItemCaptions, turned into a bit set or an id list, and put into the control's copy only.
 * TransferElemData(true) then moves it to the element, and TransferElemData(false) goes the other
 * way. The setters write both copies at once.
 */
#include "platform/dialogs/tick_list_element.h"

#include <algorithm>

#include "platform/framework/propclass/value_text.h"
#include "platform/framework/stored_value.h"

namespace {

// Folds ASCII letters only; other bytes, such as those of multi-byte characters, must match
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

// Returns indexes in the order of the answer, repeats included. One unknown caption fails the
// whole answer. A trailing ";" adds nothing, but an empty part before another ";" has to match an
// empty caption.
std::optional<std::vector<size_t>> ParseItemCaptions(const std::vector<YString>& captions, std::string_view text) {
  std::vector<size_t> found;
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view wanted = text.substr(0, end);
    // The exact pass covers all captions first, so with "Name" and "name" offered, "name" finds
    // index 1 and not 0.
    auto it = std::find_if(captions.begin(), captions.end(), [&](const YString& c) { return c == wanted; });
    if (it == captions.end())
      it = std::find_if(captions.begin(), captions.end(), [&](const YString& c) { return EqualsNoCase(c, wanted); });
    if (it == captions.end()) return std::nullopt;
    found.push_back(static_cast<size_t>(it - captions.begin()));
    // Without the npos case, end + 1 would wrap to 0 and the loop would see the same text again.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return found;
}

CTickListDialogElem::CTickListDialogElem(YString name, int32_t id, std::vector<YString> items, HINSTANCE instance)
    : CDialogElement(std::move(name), id, 0, instance), items_(std::move(items)) {
  // ParseTicks shifts a 32-bit 1 by the item's index, which is undefined from 32 on.
  if (items_.size() > 32) items_.resize(32);
}

bool CTickListDialogElem::TransferElemData(bool save) {
  if (save) {
    ticks_ = control_ticks_;
  } else {
    control_ticks_ = ticks_;
  }
  return true;
}

bool CTickListDialogElem::GetBinValue(yq_com::bin_value& value) const {
  // Gives the element's ticks, so a choice still only in the control needs TransferElemData(true)
  // first.
  return SUCCEEDED(value.Assign(TStoredBinValue::Of<uint32_t>(kBinUnsigned, ticks_)));
}

bool CTickListDialogElem::SetBinValue(const yq_com::bin_value& value) {
  if (value.GetType() == kBinNone || value.GetData() == nullptr) {
    SetTicks(0);
    return true;
  }
  std::optional<int64_t> n = ValueAsInteger(value);
  if (!n) return false;
  SetTicks(static_cast<uint32_t>(*n));
  return true;
}

std::optional<uint32_t> CTickListDialogElem::ParseTicks(std::string_view text) const {
  std::optional<std::vector<size_t>> found = ParseItemCaptions(items_, text);
  if (!found) return std::nullopt;
  uint32_t ticks = 0;
  // Items 0 and 2 give 1 | 4 = 5; naming an item twice sets the same bit again.
  for (size_t i : *found) ticks |= 1u << i;
  return ticks;
}

bool CTickListDialogElem::AcceptsInput(std::string_view text) const { return ParseTicks(text).has_value(); }

bool CTickListDialogElem::PutInput(std::string_view text) {
  std::optional<uint32_t> ticks = ParseTicks(text);
  if (!ticks) return false;
  control_ticks_ = *ticks;
  return true;
}

bool CTickListDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CTickListDialogElem" || CDialogElement::IsClassOf(class_name);
}

CPickListDialogElem::CPickListDialogElem(YString name, int32_t id, std::vector<Item> items, HINSTANCE instance)
    : CDialogElement(std::move(name), id, 0, instance), items_(std::move(items)) {}

void CPickListDialogElem::SetChosen(const std::vector<int32_t>& ids) {
  chosen_.clear();
  for (int32_t id : ids) {
    const bool offered = std::any_of(items_.begin(), items_.end(), [id](const Item& i) { return i.id == id; });
    // Keeps the first place of a repeated id: {3, 9, 3} with 9 not offered becomes {3}.
    if (offered && std::find(chosen_.begin(), chosen_.end(), id) == chosen_.end()) chosen_.push_back(id);
  }
  control_chosen_ = chosen_;
}

bool CPickListDialogElem::TransferElemData(bool save) {
  if (save) {
    chosen_ = control_chosen_;
  } else {
    control_chosen_ = chosen_;
  }
  return true;
}

// Maps captions to indexes and those to ids, which keeps the user's order.
std::optional<std::vector<int32_t>> CPickListDialogElem::ParseChosen(std::string_view text) const {
  std::vector<YString> captions;
  for (const Item& item : items_) captions.push_back(item.caption);
  std::optional<std::vector<size_t>> found = ParseItemCaptions(captions, text);
  if (!found) return std::nullopt;
  std::vector<int32_t> ids;
  for (size_t i : *found) {
    // Each column once.
    if (std::find(ids.begin(), ids.end(), items_[i].id) != ids.end()) return std::nullopt;
    ids.push_back(items_[i].id);
  }
  // Too long an answer is refused as a whole, not cut: three ids with a capacity of 2 give
  // nothing.
  if (capacity_ != 0 && ids.size() > capacity_) return std::nullopt;
  return ids;
}

bool CPickListDialogElem::AcceptsInput(std::string_view text) const { return ParseChosen(text).has_value(); }

bool CPickListDialogElem::PutInput(std::string_view text) {
  std::optional<std::vector<int32_t>> ids = ParseChosen(text);
  if (!ids) return false;
  control_chosen_ = std::move(*ids);
  return true;
}

bool CPickListDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CPickListDialogElem" || CDialogElement::IsClassOf(class_name);
}
