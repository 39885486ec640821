// The file behind an open root storage: its share lock, reading its bytes
// where they lie, and publishing a new state by writing a temporary file
// beside it and renaming it over, as every file is replaced
// (platform/xml/file_replace.h: a link is followed to the file it names,
// which is written there while the link stays; what is no regular file is
// refused).
#pragma once

#include <string>

#include "platform/storage/storage_tree.h"

namespace kv::storage {

class DiskFile final : public ByteSource {
 public:
  DiskFile() = default;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  ~DiskFile() override;

  // Opens an existing file under the share lock its mode asks for.
  HRESULT OpenExisting(const std::string& path, DWORD mode);
  // Readies a new file: checks the name and folder and locks a file already
  // there; an empty path picks a fresh name in the temporary folder.
  HRESULT PrepareNew(const std::string& path, DWORD mode);
  // Writes the tree to a temporary file in the same folder (streams not in
  // memory come from the file open now), syncs it, reads it back into
  // `written` and renames it over the file; from then on this is that file.
  // A new file whose name was free when it was readied never replaces
  // another writer's file made there since (STG_E_FILEALREADYEXISTS).
  // On any failure the file stays as it was. Temporary files that earlier
  // saves of this file left behind go once the new one is in place.
  HRESULT Publish(const Element& root, ElementPtr* written);

  // Drops the lock, and the fresh temporary name when nothing was published.
  void Close();

  HRESULT ReadAt(uint64_t offset, void* data, size_t size) override;
  uint64_t Size() override { return size_; }

  const std::string& path() const { return path_; }

 private:
  HRESULT Lock(int fd);
  // A new temporary file beside the file, locked before anyone can take it
  // for an abandoned one.
  HRESULT CreateLockedTemp(std::string* temp, int* fd);

  std::string path_;    // the name the file was opened or made by
  std::string target_;  // the file a save replaces: path_, or the file its links lead to
  int lock_fd_ = -1;
  int lock_kind_ = 0;
  uint64_t size_ = 0;
  bool reserved_name_ = false;  // a fresh temporary name, empty until published
  bool published_ = false;
  // Whether publishing may replace the file under the name: the file opened,
  // one there when a new file was readied with STGM_CREATE, one this
  // published; not a file someone else makes after a new file was readied.
  bool replaces_ = true;
  unsigned file_mode_ = 0600;  // what the published file gets
  bool kept_on_stop_ = false;  // STGM_KV_KEPT_ON_STOP
};

HRESULT HResultFromErrno(int error);
// The folder of a path, "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace kv::storage
