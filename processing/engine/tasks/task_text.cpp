#include "processing/engine/tasks/task_text.h"

#include <charconv>
#include <cmath>
#include <fstream>

#include "framework/numbers/number_text.h"
#include "platform/objcore/gps_time_ms.h"

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

void TTaskText::Section(std::string_view name) {
  if (!text_.empty()) text_ += kLineEnd;
  text_ += '[';
  text_ += name;
  text_ += ']';
  text_ += kLineEnd;
}

void TTaskText::Section(std::string_view name, int64_t number) {
  Section(YString(name) + ":" + std::to_string(number));
}

void TTaskText::Key(std::string_view key, std::string_view value) {
  text_ += key;
  text_ += '=';
  text_ += value;
  text_ += kLineEnd;
}

void TTaskText::Key(std::string_view key, int64_t value) { Key(key, std::to_string(value)); }

void TTaskText::KeyFixed(std::string_view key, double value) { Key(key, FormatTaskFixed(value)); }

YString FormatTaskFixed(double value) {
  if (!std::isfinite(value)) value = 0.0;
  // As C's "%f" writes it, whatever the process's locale says.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return YString(buffer, result.ptr);
}

YString FormatTaskPosition(double value) {
  if (!std::isfinite(value)) value = 0.0;
  return FormatFixed(value, 5, ".", true);
}

YString TaskValueText(std::string_view text) {
  YString value;
  for (char c : text)
    if (c != '\r' && c != '\n') value += c;
  return value;
}

YString FormatTaskTime(const TGPSTimeNS& time, uint32_t minus_milliseconds) {
  return (TGPSTimeMS(time) - int64_t{minus_milliseconds}).DaysAndMilliseconds();
}

bool SaveTaskText(const YString& path, const YString& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(file);
}

YString ExportFileName(const YString& run_folder, int32_t file_id) {
  return run_folder + std::to_string(file_id) + ".rxd";
}
