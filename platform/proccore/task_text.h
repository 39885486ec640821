// The task text the processing core receives: INI-shaped 8-bit text, lines
// ended by CR LF (a bare LF is taken too), "[SECTION]" or "[SECTION:n]"
// headers, "key=value" lines. Keys are kept exactly as written, in order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvproccore {

struct TaskSection {
  std::string kind;         // "JOB", "FILE", "POINT", ...
  std::optional<int> number;  // n of "[KIND:n]"; none for "[JOB]"
  std::vector<std::pair<std::string, std::string>> keys;

  // The value of the first key of that name, exactly as written.
  const std::string* Find(std::string_view key) const;
};

struct TaskText {
  std::vector<TaskSection> sections;  // in the order of the text

  const TaskSection* Find(std::string_view kind, std::optional<int> number) const;
  size_t Count(std::string_view kind) const;
};

// A task larger than this is refused: no job of a survey comes near it, and
// the core keeps the whole text in memory.
constexpr size_t kMaxTaskTextBytes = 64u << 20;

// Splits the text into sections. Lines before the first header, blank lines
// and lines without "=" carry nothing and are passed over. Refused (with the
// reason in `error`): a text over the size limit, a header that is not
// "[KIND]" or "[KIND:n]" with a decimal n, and the same section twice.
std::optional<TaskText> SplitTaskText(std::string_view text, std::string* error);

}  // namespace kvproccore
