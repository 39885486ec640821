// Private temporary folders and small scripts for the process tests.
#pragma once

#include <filesystem>
#include <string>

namespace kv::process::testing {

// A fresh folder of mode 0700 under `parent` (the temporary folder when
// empty), removed with everything in it at the end of the test.
class TempFolder {
 public:
  explicit TempFolder(const std::string& parent = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// Writes an executable /bin/sh script.
void WriteScript(const std::string& path, const std::string& body);

// True when `pid` has ended (gone, or a zombie nobody reaped yet).
bool ProcessIsGone(int pid);

}  // namespace kv::process::testing
