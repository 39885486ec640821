#include "platform/ui/answers_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/text/utf8_letters.h"
#include "platform/text/code_page_hint.h"

namespace kvui {

namespace {

constexpr std::string_view kPress = "press";

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool ParseId(std::string_view digits, int32_t* id) {
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *id);
  return ec == std::errc() && end == digits.data() + digits.size() && *id > 0;
}

bool IsBracketedNumber(std::string_view key) {
  return key.size() >= 3 && key.front() == '[' && key.back() == ']' &&
         key.find_first_not_of("0123456789", 1) == key.size() - 1;
}

// Empty when the line is fine, else why not.
std::string ParseLine(std::string_view line, std::vector<ScriptedAnswer>* entries) {
  std::string_view content = Trim(line);
  if (content.empty() || content.front() == '#') return {};
  size_t arrow = content.find("->");
  if (arrow == std::string_view::npos) return "missing \"->\"";
  std::string_view key = Trim(content.substr(0, arrow));
  std::string_view answer = Trim(content.substr(arrow + 2));
  if (key.empty()) return "missing caption or id before \"->\"";
  if (answer.empty()) return "missing answer after \"->\"";
  if (answer.find("->") != std::string_view::npos) return "more than one \"->\"";
  if (EqualsNoCase(answer, kPress)) return "missing name after \"press\"";
  if (answer.size() > kPress.size() && EqualsNoCase(answer.substr(0, kPress.size()), kPress) &&
      (answer[kPress.size()] == ' ' || answer[kPress.size()] == '\t')) {
    answer = Trim(answer.substr(kPress.size()));
    if (answer.find('=') != std::string_view::npos) return "a name to press cannot hold \"=\"";
  }
  // A field has a name before its "="; anything else with an "=" is no
  // answer, since it would not be a name either.
  if (answer.front() == '=') return "unknown answer \"" + std::string(answer) + "\"";
  ScriptedAnswer entry;
  if (IsBracketedNumber(key)) {
    int32_t id = 0;
    if (!ParseId(key.substr(1, key.size() - 2), &id)) return "bad prompt id \"" + std::string(key) + "\"";
    entry.id = id;
  } else {
    entry.caption = std::string(key);
  }
  entry.answer = std::string(answer);
  entries->push_back(std::move(entry));
  return {};
}

}  // namespace

std::string WhyNotUtf8(std::string_view line) {
  const size_t at = kv::text::FindInvalidUtf8(line);
  if (at == std::string_view::npos) return {};
  char byte[3];
  std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(static_cast<unsigned char>(line[at])));
  return std::string("the byte ") + byte + " (byte " + std::to_string(at + 1) + " of the line) is no part of UTF-8 text";
}

bool ParseAnswers(std::string_view text, std::vector<ScriptedAnswer>* entries, std::string* error) {
  std::vector<ScriptedAnswer> parsed;
  // How a file in a code page converts is judged by all of its text.
  const std::string_view whole = text;
  // Editors on other systems save a mark first that no one typed.
  if (constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF"; text.substr(0, 3) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  // Some editors save "Unicode" text as UTF-16, whose every other byte of
  // plain letters is zero: read as UTF-8 it would be one line without an
  // arrow, which says nothing of why.
  constexpr std::string_view kConvert = "; answers are read as UTF-8 text ('iconv -f UTF-16 -t UTF-8' converts it)";
  for (const std::string_view mark : {std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF")}) {
    if (text.substr(0, 2) != mark) continue;
    if (error)
      *error = std::string("the file is UTF-16 text (it begins with the byte order mark ") +
               (mark[0] == '\xFF' ? "FF FE" : "FE FF") + ")" + std::string(kConvert);
    return false;
  }
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
      if (error) *error = "line " + std::to_string(number) + ": it holds a NUL byte, as UTF-16 text does" + std::string(kConvert);
      return false;
    }
    // Text a Windows editor saved as "ANSI" would name what nothing is
    // called ("Gr\xF6\xDFe"), and the prompt would take it silently.
    if (const std::string why = WhyNotUtf8(line); !why.empty()) {
      if (error)
        *error = "line " + std::to_string(number) + ": " + why + "; answers are read as UTF-8 text (" +
                 kv::text::CodePageConversion(whole) + ")";
      return false;
    }
    std::string reason = ParseLine(line, &parsed);
    if (!reason.empty()) {
      if (error) *error = "line " + std::to_string(number) + ": " + reason;
      return false;
    }
  }
  entries->insert(entries->end(), parsed.begin(), parsed.end());
  return true;
}

bool LoadAnswersFile(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot open answers file " + path;
    return false;
  }
  std::ostringstream content;
  content << file.rdbuf();
  std::vector<ScriptedAnswer> entries;
  std::string reason;
  if (!ParseAnswers(content.str(), &entries, &reason)) {
    if (error) *error = path + ": " + reason;
    return false;
  }
  for (ScriptedAnswer& entry : entries) AddScriptedAnswer(std::move(entry));
  return true;
}

}  // namespace kvui
