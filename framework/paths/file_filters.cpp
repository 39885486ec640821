#include "framework/paths/file_filters.h"

#include "framework/paths/text_match.h"
#include "framework/tokens/str_token_list.h"

namespace {

// Empty tokens are skipped, so a closing "||" ends the list.
CStrTokenList FilterTokens(const YString& filter) { return CStrTokenList(filter, "|"); }

bool BeginsWithNoCase(const YString& text, const YString& start) {
  return ToUpperText(text).starts_with(ToUpperText(start));
}

}  // namespace

YString MakeFilterEntry(const YString& description, const YString& patterns) {
  YString shown = patterns;
  const size_t all = shown.find("*.*");
  if (all != YString::npos) {
    if (all > 0) shown.erase(all - 1, 4);
    else shown.erase(all, 4);
  }
  YString entry = description;
  if (!shown.empty()) entry += "(" + shown + ")";
  return entry + "|" + (patterns.empty() ? YString("*.*") : patterns);
}

void MergeExtensionList(YString& list, const YString& more) {
  const CStrTokenList items(more, ";,");
  for (size_t i = 0; i < items.GetCount(); ++i) {
    const YString& item = items.GetAt(i);
    if (list.find(item) != YString::npos) continue;
    if (!list.empty()) list += ";";
    list += item;
  }
}

int FindFilterIndex(const YString& filter, const YString& text, bool description_only) {
  const CStrTokenList tokens = FilterTokens(filter);
  for (size_t i = 0; i < tokens.GetCount(); i += 2) {
    if (i + 1 >= tokens.GetCount()) return -1;
    const YString candidate = description_only ? tokens.GetAt(i) : tokens.GetAt(i) + "|" + tokens.GetAt(i + 1);
    if (BeginsWithNoCase(candidate, text)) return static_cast<int>(i / 2) + 1;
  }
  return -1;
}

YString GetFilterEntry(const YString& filter, int index) {
  const CStrTokenList tokens = FilterTokens(filter);
  const size_t first = 2 * static_cast<size_t>(index < 1 ? 0 : index - 1);
  if (first + 1 < tokens.GetCount()) return tokens.GetAt(first) + "|" + tokens.GetAt(first + 1);
  return (tokens.IsEmpty() ? YString() : tokens.GetAt(tokens.GetCount() - 1)) + "|";
}

YString GetFilterDescription(const YString& filter, int index, bool with_pattern) {
  const CStrTokenList tokens = FilterTokens(filter);
  const size_t first = 2 * static_cast<size_t>(index < 1 ? 0 : index - 1);
  if (first >= tokens.GetCount()) return YString();
  if (with_pattern && first + 1 < tokens.GetCount()) return tokens.GetAt(first) + "|" + tokens.GetAt(first + 1);
  return tokens.GetAt(first);
}
