// The file behind an open root storage: its share lock, and publishing a
// new state by writing a temporary file beside it and renaming it over.
#pragma once

#include <string>
#include <vector>

#include "platform/storage/storage_tree.h"

namespace kv::storage {

class DiskFile {
 public:
  DiskFile() = default;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  ~DiskFile();

  // Opens an existing file under the share lock its mode asks for and reads
  // all of it.
  HRESULT OpenExisting(const std::string& path, DWORD mode, std::vector<uint8_t>* bytes);
  // Readies a new file: checks the name and folder and locks a file already
  // there; an empty path picks a fresh name in the temporary folder.
  HRESULT PrepareNew(const std::string& path, DWORD mode);
  // Writes the tree to a temporary file in the same folder, syncs it and
  // renames it over the file; on any failure the file stays as it was.
  HRESULT Publish(const Element& root);

  // Drops the lock, and the fresh temporary name when nothing was published.
  void Close();

  const std::string& path() const { return path_; }

 private:
  HRESULT Lock(int fd);

  std::string path_;
  int lock_fd_ = -1;
  int lock_kind_ = 0;
  bool reserved_name_ = false;  // a fresh temporary name, empty until published
  bool published_ = false;
  unsigned file_mode_ = 0644;
};

HRESULT HResultFromErrno(int error);

}  // namespace kv::storage
