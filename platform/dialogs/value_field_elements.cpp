/*
 * Implements edit fields whose text is the only store of their value: a number is formatted into
 * the text when set and parsed out of it when read. Typed input passes a chain of AcceptsInput
 * checks, from the number format through the text limit to the plain edit field. The same parser
 * serves that check and the reading, so an accepted text is either blank or readable as a number.
 */
#include "platform/dialogs/value_field_elements.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/text/utf8_letters.h"

bool CValueFieldDialogElem::SetItemShare(int32_t item, double share) {
  // Guards the two-element array against any other index.
  if (item != kCaptionItem && item != kValueItem) return false;
  shares_[item] = share;
  return true;
}

double CValueFieldDialogElem::GetItemShare(int32_t item) const {
  return item == kCaptionItem || item == kValueItem ? shares_[item] : 0.0;
}

bool CValueFieldDialogElem::AcceptsInput(std::string_view text) const {
  if (text_limit_ != 0 && kv::text::CountLetters(text) > text_limit_) return false;
  return CEditDialogElem::AcceptsInput(text);
}

bool CValueFieldDialogElem::PutInput(std::string_view text) {
  // AcceptsInput is virtual, so this one check also applies a derived class's rule, such as the
  // number format of CDoubleDialogElem.
  return AcceptsInput(text) && CEditDialogElem::PutInput(text);
}

bool CValueFieldDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CValueFieldDialogElem" || CEditDialogElem::IsClassOf(class_name);
}

namespace {

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// A number with "." or "," before its decimals, blanks around it allowed.
std::optional<double> ParseNumber(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  std::string plain(text);
  // A comma is a decimal mark, not a thousands mark: "1,234" reads as 1.234, and "1,234.5" is
  // refused for its second point.
  for (char& c : plain)
    if (c == ',') c = '.';
  // std::from_chars takes a leading minus but no plus.
  if (!plain.empty() && plain.front() == '+') plain.erase(0, 1);
  double value = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // The end check refuses trailing text as in "12m"; the finite check refuses "inf" and "nan",
  // which from_chars parses.
  if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string NumberText(double value, int32_t decimals) {
  char text[64];
  if (decimals >= 0)
    std::snprintf(text, sizeof text, "%.*f", decimals > 15 ? 15 : decimals, value);
  else
    std::snprintf(text, sizeof text, "%.15g", value);
  std::string out(text);
  // snprintf follows the process locale; the field writes a point.
  for (char& c : out)
    if (c == ',') c = '.';
  // Drops the sign of a rounded zero: -0.004 with 2 decimals prints as "-0.00" and becomes "0.00".
  if (out.find_first_not_of("-0.") == std::string::npos) out = out.substr(out.front() == '-' ? 1 : 0);
  return out;
}

}  // namespace

CDoubleDialogElem::CDoubleDialogElem(YString name, int32_t id, double value, bool flag, int32_t signs_after_pt,
                                     double label_share, double value_share, HINSTANCE instance)
    : CValueFieldDialogElem(std::move(name), id, 0, instance), decimals_(signs_after_pt), flag_(flag) {
  SetItemShare(kCaptionItem, label_share);
  SetItemShare(kValueItem, value_share);
  // Comes after decimals_ is set, since SetValue formats with it.
  SetValue(value);
}

void CDoubleDialogElem::SetSignsAfterPt(int32_t signs) {
  decimals_ = signs;
  // Works from the shown text, so digits already rounded away don't return: "1.23" with 4 digits
  // becomes "1.2300". A field without a number is left alone.
  if (std::optional<double> shown = GetNumber()) SetValue(*shown);
}

std::optional<double> CDoubleDialogElem::GetNumber() const { return ParseNumber(GetText()); }

void CDoubleDialogElem::SetValue(double value) { SetText(NumberText(value, decimals_)); }

bool CDoubleDialogElem::AcceptsInput(std::string_view text) const {
  // Blank text passes so that the field can be emptied; GetNumber then gives nothing.
  return (IsBlank(text) || ParseNumber(text).has_value()) && CValueFieldDialogElem::AcceptsInput(text);
}

bool CDoubleDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CDoubleDialogElem" || CValueFieldDialogElem::IsClassOf(class_name);
}

CStringDialogElem::CStringDialogElem(YString name, int32_t id, const YString& initial, size_t text_limit,
                                     double label_share, int32_t lines, uint32_t flags, HINSTANCE instance)
    : CValueFieldDialogElem(std::move(name), id, flags, instance), lines_(lines) {
  SetTextLimit(text_limit);
  SetItemShare(kCaptionItem, label_share);
  // The value takes the rest of the row: a label share of 0.25 leaves 0.75.
  SetItemShare(kValueItem, 1.0 - label_share);
  SetText(initial);
}

bool CStringDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CStringDialogElem" || CValueFieldDialogElem::IsClassOf(class_name);
}
