// Column access to one line of a file. Lines of real files are often
// shorter than the columns a layout names, so every access is bounded by
// the line: a column past its end simply holds nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sheetparser {

inline bool HasAt(std::string_view line, size_t offset, std::string_view text) {
  return offset <= line.size() && line.substr(offset).starts_with(text);
}

inline std::string_view From(std::string_view line, size_t offset) {
  return offset < line.size() ? line.substr(offset) : std::string_view();
}

inline std::string_view SkipBlanks(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return text.substr(pos);
}

inline std::string WithoutLineEnds(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

inline std::string_view TrimTrailingWhiteSpace(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '\v' || text.back() == '\f')) {
    text.remove_suffix(1);
  }
  return text;
}

inline std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace sheetparser
