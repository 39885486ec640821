#include "processing/engine/job/log_text.h"

YString FillPlaceholders(const YString& pattern, std::initializer_list<YString> arguments) {
  YString text;
  auto next = arguments.begin();
  size_t from = 0;
  for (size_t at = pattern.find("%s"); at != YString::npos && next != arguments.end();
       at = pattern.find("%s", from)) {
    text.append(pattern, from, at - from);
    text += *next++;
    from = at + 2;
  }
  text.append(pattern, from, YString::npos);
  return text;
}
