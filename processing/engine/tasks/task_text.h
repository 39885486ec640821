// The INI-shaped text of a task for the processing core: "[JOB]" first,
// every later section header after an empty line, "key=value" lines, every
// line ended by CR LF. Numbers are written as the core reads them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/framework/ystring.h"
#include "platform/objcore/gps_time.h"

class TTaskText {
 public:
  // "[name]"; "[name:number]" with a number.
  void Section(std::string_view name);
  void Section(std::string_view name, int64_t number);
  void Key(std::string_view key, std::string_view value);
  void Key(std::string_view key, int64_t value);
  // "%f": six decimals, "." as the decimal point.
  void KeyFixed(std::string_view key, double value);

  const YString& Text() const { return text_; }
  YString Take() { return std::move(text_); }

 private:
  YString text_;
};

// "%f" of a finite value; a value that is not finite is written as 0, so the
// core never reads "nan" or "inf".
YString FormatTaskFixed(double value);
// A point coordinate: at most five decimals, trailing zeros and a bare "."
// dropped ("12.78", "12").
YString FormatTaskPosition(double value);
// A name as a value: CR and LF would end the line early, so they are left
// out.
YString TaskValueText(std::string_view text);
// The raw-data file a group's export writes and the task names: the run
// folder, the file number and ".rxd".
YString ExportFileName(const YString& run_folder, int32_t file_id);
// Writes the text as the whole file (created or truncated); false when the
// file cannot be written.
bool SaveTaskText(const YString& path, const YString& text);
// A time as "days:milliseconds of the day" to the nearest millisecond; a
// count of milliseconds is taken off first (never below the GPS epoch).
YString FormatTaskTime(const TGPSTimeNS& time, uint32_t minus_milliseconds = 0);
