#include "platform/proccore/task_text.h"

#include <charconv>
#include <set>

namespace kvproccore {

const std::string* TaskSection::Find(std::string_view key) const {
  for (const auto& [name, value] : keys) {
    if (name == key) return &value;
  }
  return nullptr;
}

const TaskSection* TaskText::Find(std::string_view kind, std::optional<int> number) const {
  for (const auto& section : sections) {
    if (section.kind == kind && section.number == number) return &section;
  }
  return nullptr;
}

size_t TaskText::Count(std::string_view kind) const {
  size_t count = 0;
  for (const auto& section : sections) count += section.kind == kind ? 1 : 0;
  return count;
}

namespace {

bool ParseHeader(std::string_view line, TaskSection* section) {
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return false;
  const std::string_view inner = line.substr(1, line.size() - 2);
  const size_t colon = inner.find(':');
  const std::string_view kind = inner.substr(0, colon);
  if (kind.empty()) return false;
  section->kind = std::string(kind);
  if (colon == std::string_view::npos) return true;
  const std::string_view digits = inner.substr(colon + 1);
  int number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return false;
  section->number = number;
  return true;
}

}  // namespace

std::optional<TaskText> SplitTaskText(std::string_view text, std::string* error) {
  if (text.size() > kMaxTaskTextBytes) {
    *error = "the task text is larger than " + std::to_string(kMaxTaskTextBytes) + " bytes";
    return std::nullopt;
  }
  TaskText task;
  std::set<std::pair<std::string, std::optional<int>>> seen;
  size_t line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      TaskSection section;
      if (!ParseHeader(line, &section)) {
        *error = "line " + std::to_string(line_number) + ": not a section header: " + std::string(line);
        return std::nullopt;
      }
      if (!seen.emplace(section.kind, section.number).second) {
        *error = "line " + std::to_string(line_number) + ": section " + std::string(line) + " appears twice";
        return std::nullopt;
      }
      task.sections.push_back(std::move(section));
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || task.sections.empty()) continue;
    task.sections.back().keys.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  return task;
}

}  // namespace kvproccore
