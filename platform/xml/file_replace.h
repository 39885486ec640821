// Replacing a file's contents so that readers and crashes see either the
// old file or the new one, never a part of either.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/com.h"

namespace kv::xml {

// Writes the bytes to a new temporary file in the target's folder, flushes
// it to disk and renames it over the target (a symbolic link is followed,
// so the link stays). An existing target keeps its permission bits; a
// target with no write permission at all is refused (E_ACCESSDENIED). On
// any failure the temporary file is removed and the target is untouched.
HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size);

// The same, for contents written in pieces as they are made (a large
// document need not be held whole in memory first): Open, Write as often
// as needed, then Commit. A replacement dropped without Commit, or whose
// Write failed, leaves the target untouched and removes its temporary file.
class TFileReplacement {
 public:
  TFileReplacement() = default;
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;
  ~TFileReplacement();

  HRESULT Open(const std::string& path);
  bool Write(const char* data, size_t size);
  // S_OK, or why the first failed Write failed.
  HRESULT WriteResult() const;
  HRESULT Commit();

 private:
  void Abandon();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool exists_ = false;
  unsigned mode_ = 0;
  int error_ = 0;  // the first failed write's errno
};

}  // namespace kv::xml
