#include "processing/engine/results/log_line.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

YString Written(const TLogArgument& argument) {
  if (const auto* text = std::get_if<YString>(&argument)) return *text;
  std::array<char, 64> buffer{};
  if (const auto* integer = std::get_if<int64_t>(&argument)) {
    std::snprintf(buffer.data(), buffer.size(), "%lld", static_cast<long long>(*integer));
  } else {
    std::snprintf(buffer.data(), buffer.size(), "%.3f", std::get<double>(argument));
  }
  return buffer.data();
}

}  // namespace

YString FormatLogLine(const YString& pattern, std::initializer_list<TLogArgument> arguments) {
  static constexpr std::array<std::string_view, 3> kPlaceholders{"%s", "%d", "%.3f"};
  YString line;
  auto next = arguments.begin();
  for (size_t at = 0; at < pattern.size();) {
    const std::string_view rest(pattern.data() + at, pattern.size() - at);
    if (rest.starts_with("%%")) {
      line += '%';
      at += 2;
      continue;
    }
    bool replaced = false;
    for (const std::string_view placeholder : kPlaceholders) {
      if (rest.starts_with(placeholder) && next != arguments.end()) {
        line += Written(*next++);
        at += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) line += pattern[at++];
  }
  return line;
}
