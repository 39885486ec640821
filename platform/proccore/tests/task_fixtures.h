// Task texts as the processing session and the occupation filter write
// them (CR LF lines, an empty line before each later section), over files
// in a temporary folder of the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvproccore::testing {

// A folder of the test's own, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "proccore-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name, const std::string& content = "x") const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// Sections of lines joined the way the writers join them.
inline std::string TaskTextOf(const std::vector<std::vector<std::string>>& sections) {
  std::string text;
  for (const auto& lines : sections) {
    if (!text.empty()) text += "\r\n";
    for (const auto& line : lines) text += line + "\r\n";
  }
  return text;
}

// 2005-04-02 (GPS day 9218) at hh:mm:ss.mmm as "days:milliseconds".
inline std::string DayTime(int hour, int minute, int second, int ms = 0) {
  return "9218:" + std::to_string(((hour * 60 + minute) * 60 + second) * 1000 + ms);
}

}  // namespace kvproccore::testing
