// A text cut into pieces at a set of delimiter characters, and put back
// together: paths into folder names, field lists into fields.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/framework/ystring.h"

// A plain value: the pieces and the delimiters (every character of the
// delimiter text is one; the first one joins). Texts are UTF-8, and a
// delimiter of several bytes is matched as one character.
class CStrTokenList {
 public:
  CStrTokenList() = default;
  // Keeps the delimiters, then Split(text).
  CStrTokenList(std::string_view text, std::string_view delimiters);

  // Pieces between delimiters; runs of delimiters count as one, so no piece
  // is empty.
  void Split(std::string_view text);
  // Fields between delimiters: neighbouring delimiters give an empty field,
  // a leading one an empty first field; a trailing one adds no last field.
  void SplitKeepEmpty(std::string_view text);

  size_t GetCount() const { return items_.size(); }
  bool HasItems() const { return !items_.empty(); }
  bool IsEmpty() const { return items_.empty(); }
  // `index` must be below GetCount().
  const YString& GetAt(size_t index) const { return items_[index]; }
  const YString& GetDelimiters() const { return delimiters_; }

  // The pieces joined by the first delimiter character.
  YString Join() const;
  // How many more pieces `other` has when this list is a (case-sensitive)
  // leading part of it; -1 when it is not or `other` is shorter.
  int MatchPrefix(const CStrTokenList& other) const;
  // The pieces from `start` on, with the same delimiters.
  CStrTokenList Tail(size_t start) const;
  // `count` pieces from `start`, or an empty list (same delimiters) when
  // they are not all there.
  CStrTokenList Sub(size_t start, size_t count) const;

 protected:
  explicit CStrTokenList(std::string_view delimiters) : delimiters_(delimiters) {}

 private:
  std::vector<YString> items_;
  YString delimiters_;
};

// Folder names of a path; either slash separates, "\" joins.
class CPathTokenList : public CStrTokenList {
 public:
  explicit CPathTokenList(std::string_view text) : CStrTokenList(text, "\\/") {}
};

// Parts of a backslash-separated key such as "Select\Points".
class CBackslashTokenList : public CStrTokenList {
 public:
  explicit CBackslashTokenList(std::string_view text) : CStrTokenList(text, "\\") {}
};

// Fields of a delimited record; empty fields are kept.
class CFieldTokenList : public CStrTokenList {
 public:
  CFieldTokenList(std::string_view text, std::string_view delimiters) : CStrTokenList(delimiters) {
    SplitKeepEmpty(text);
  }
};
