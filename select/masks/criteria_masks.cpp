/*
 * Matches texts against comma-separated masks of wildcards and ranges. The TCriteriaMask
 * constructor cuts the mask and decides once per item whether it is a range; the match methods
 * then go through the items and stop at the first hit. The free functions build a temporary mask
 * for one call, except MatchMaskItem, which repeats the range decision for a single item.
 */
#include "select/masks/criteria_masks.h"

#include "framework/paths/text_match.h"
#include "framework/text/natural_compare.h"
#include "framework/tokens/str_token_list.h"

namespace {

// Both ends included; the natural comparison reads C texts, so a text with
// a NUL byte compares up to it.
bool InRange(std::string_view text, const std::string& from, const std::string& to) {
  // The copy supplies the closing NUL that c_str() needs and a string_view does not promise.
  const std::string value(text);
  return CompareNatural(value.c_str(), from.c_str(), false) >= 0 &&
         CompareNatural(value.c_str(), to.c_str(), false) <= 0;
}

}  // namespace

TCriteriaMask::TCriteriaMask(std::string_view mask) {
  const CStrTokenList items(mask.empty() ? std::string_view("*") : mask, ",");
  for (size_t i = 0; i < items.GetCount(); ++i) {
    Item item;
    item.text = items.GetAt(i);
    // One "*" among other items is enough, as in "A1,*", because that item alone accepts any text.
    if (item.text == "*") everything_ = true;
    if (item.text.find('-') != std::string::npos) {
      const CStrTokenList ends(item.text, "-");
      // "A1-A10" gives two ends and becomes a range; "A-1-2" gives three pieces and stays a
      // pattern.
      if (ends.GetCount() == 2) {
        item.is_range = true;
        item.from = ends.GetAt(0);
        item.to = ends.GetAt(1);
      }
    }
    items_.push_back(std::move(item));
  }
}

bool TCriteriaMask::MatchItem(const Item& item, std::string_view text) const {
  return item.is_range ? InRange(text, item.from, item.to) : WildcardMatch(text, item.text);
}

bool TCriteriaMask::Match(std::string_view text) const {
  for (const Item& item : items_)
    if (MatchItem(item, text)) return true;
  return false;
}

bool TCriteriaMask::MatchWildcard(std::string_view text) const {
  // Uses the uncut item text even for ranges, so "A1-A10" matches just that literal text here.
  for (const Item& item : items_)
    if (WildcardMatch(text, item.text)) return true;
  return false;
}

bool TCriteriaMask::MatchList(std::string_view values) const {
  const CStrTokenList list(values, ",");
  // An object without values can thus still pass "*", but not "A*".
  if (list.GetCount() == 0) return Match(std::string_view());
  for (size_t v = 0; v < list.GetCount(); ++v)
    if (Match(list.GetAt(v))) return true;
  return false;
}

bool MatchMaskItem(std::string_view text, std::string_view item) {
  if (item.find('-') == std::string_view::npos) return WildcardMatch(text, item);
  const CStrTokenList ends(item, "-");
  if (ends.GetCount() != 2) return WildcardMatch(text, item);
  return InRange(text, ends.GetAt(0), ends.GetAt(1));
}

bool MatchMask(std::string_view text, std::string_view mask) { return TCriteriaMask(mask).Match(text); }

bool MatchWildcardMask(std::string_view text, std::string_view mask) {
  return TCriteriaMask(mask).MatchWildcard(text);
}

bool MatchMaskList(std::string_view values, std::string_view mask) { return TCriteriaMask(mask).MatchList(values); }
