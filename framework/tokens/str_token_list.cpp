/*
 * Cuts UTF-8 text at a set of delimiter characters and puts the pieces back together. Both
 * splitters walk the text one whole character at a time, ask DelimiterAt whether that character
 * cuts, and refill items_ from scratch. The delimiters kept by the constructor decide where a text
 * is cut and, through their first character, what Join puts between the pieces. The remaining
 * methods only read the list and hand back a number or a new list.
 */
#include "framework/tokens/str_token_list.h"

#include "platform/text/utf8_letters.h"

namespace {

// Bytes of the letter that starts at `text[at]` (one for a byte that is no
// letter).
size_t CharLength(std::string_view text, size_t at) { return kv::text::LetterStep(text, at); }

// The delimiter character at `text[at]`, or an empty view.
std::string_view DelimiterAt(std::string_view text, size_t at, std::string_view delimiters) {
  // Whole characters are compared, and the loop also steps through the delimiters by character, so
  // one byte of a multibyte delimiter never matches alone.
  const std::string_view c = text.substr(at, CharLength(text, at));
  for (size_t d = 0; d < delimiters.size(); d += CharLength(delimiters, d))
    if (delimiters.substr(d, CharLength(delimiters, d)) == c) return c;
  return {};
}

}  // namespace

CStrTokenList::CStrTokenList(std::string_view text, std::string_view delimiters) : delimiters_(delimiters) {
  items_.reserve(2);
  Split(text);
}

// `start` is the first byte of the open piece and `at` the byte under test. For "a//b" the first
// slash stores "a" and moves `start` to 2; the second finds `at` equal to `start` and stores
// nothing; "b" is stored after the loop. `text` must not view this list's own pieces, which are
// cleared before it is read.
void CStrTokenList::Split(std::string_view text) {
  items_.clear();
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view delimiter = DelimiterAt(text, at, delimiters_);
    if (delimiter.empty()) {
      at += CharLength(text, at);
      continue;
    }
    if (at > start) items_.emplace_back(text.substr(start, at - start));
    at += delimiter.size();
    start = at;
  }
  if (at > start) items_.emplace_back(text.substr(start, at - start));
}

void CStrTokenList::SplitKeepEmpty(std::string_view text) {
  items_.clear();
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view delimiter = DelimiterAt(text, at, delimiters_);
    if (delimiter.empty()) {
      at += CharLength(text, at);
      continue;
    }
    items_.emplace_back(text.substr(start, at - start));
    at += delimiter.size();
    start = at;
  }
  // After a trailing delimiter `start` equals the text size, so "a;" gives one field and an empty
  // text gives none.
  if (start < text.size()) items_.emplace_back(text.substr(start));
}

YString CStrTokenList::Join() const {
  YString joined;
  if (items_.empty()) return joined;
  const std::string_view joiner =
      delimiters_.empty() ? std::string_view() : std::string_view(delimiters_).substr(0, CharLength(delimiters_, 0));
  joined = items_[0];
  for (size_t i = 1; i < items_.size(); ++i) {
    joined += joiner;
    joined += items_[i];
  }
  return joined;
}

// The size check comes first: it keeps the indexing in range and the difference from going
// negative. An empty list is a prefix of any other.
int CStrTokenList::MatchPrefix(const CStrTokenList& other) const {
  if (other.items_.size() < items_.size()) return -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] != other.items_[i]) return -1;
  return static_cast<int>(other.items_.size() - items_.size());
}

CStrTokenList CStrTokenList::Tail(size_t start) const {
  CStrTokenList tail(delimiters_);
  if (start < items_.size()) tail.items_.assign(items_.begin() + static_cast<std::ptrdiff_t>(start), items_.end());
  return tail;
}

CStrTokenList CStrTokenList::Sub(size_t start, size_t count) const {
  CStrTokenList sub(delimiters_);
  // Subtracting instead of adding avoids wraparound: start 1 plus the largest size_t would be 0
  // and pass. The test on `start` must run first so that the subtraction cannot wrap either.
  if (start <= items_.size() && count <= items_.size() - start)
    sub.items_.assign(items_.begin() + static_cast<std::ptrdiff_t>(start),
                      items_.begin() + static_cast<std::ptrdiff_t>(start + count));
  return sub;
}
