// Text criteria of the selection dialogs. A mask is a comma-separated list
// of items (runs of commas are one separator, no item is empty, nothing is
// trimmed); an empty mask means "*". An item that cuts at "-" into exactly
// two pieces is a range whose ends compare in natural order (A9 lies
// between A1 and A10), both ends included; every other item is a wildcard
// pattern ("*" any run, "?" one character) matched whole. Case counts: a
// case-blind criterion upper-cases both sides first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One item of a mask against a text.
bool MatchMaskItem(std::string_view text, std::string_view item);
// Any item of the mask matches the text.
bool MatchMask(std::string_view text, std::string_view mask);
// Any item matches the text as a pattern ("-" is an ordinary character).
bool MatchWildcardMask(std::string_view text, std::string_view mask);
// Any value of the comma-separated list matches any item; a list without a
// value counts as one empty value.
bool MatchMaskList(std::string_view values, std::string_view mask);

// A mask cut into its items once, for a filter that tests many objects:
// the same answers as the functions above.
class TCriteriaMask {
 public:
  explicit TCriteriaMask(std::string_view mask = {});

  bool Match(std::string_view text) const;
  bool MatchWildcard(std::string_view text) const;
  bool MatchList(std::string_view values) const;
  // True when every text matches (the mask is "*" alone, or empty), so a
  // caller may skip reading the text.
  bool MatchesEverything() const { return everything_; }

 private:
  struct Item {
    std::string text;
    bool is_range = false;
    std::string from, to;
  };
  bool MatchItem(const Item& item, std::string_view text) const;

  std::vector<Item> items_;
  bool everything_ = false;
};
