// A file that only grows and whose writers must know when their bytes are
// on disk: a journal kept beside a store that is replaced whole only now
// and then (file_replace.h replaces that store). Each append goes whole or
// not at all, and a writer waits for the sync that holds its bytes; one
// fdatasync serves every writer waiting at that moment, so writers on
// several threads share their syncs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kv::xml {

// Flushes a folder's entries to disk, so that a file made, renamed or
// removed there stays so after a power cut. 0, or the errno; a file system
// that cannot sync a folder (EINVAL, EROFS) counts as done.
int SyncFolderOf(const std::string& path);

class TAppendedFile {
 public:
  TAppendedFile() = default;
  TAppendedFile(const TAppendedFile&) = delete;
  TAppendedFile& operator=(const TAppendedFile&) = delete;
  ~TAppendedFile();

  // Opens the regular file `path` for appending; its end is where appends
  // go. 0, or the errno (a file that is not there is ENOENT: a new one is
  // made whole by file_replace, never half here).
  int Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Appends the bytes after everything appended before, on any thread. A
  // write the system takes only in part (a full disk, a file-size limit) is
  // cut back off, so the file never ends in a piece of it. 0 and the file's
  // end after the bytes in `end`, or the errno.
  int Append(const void* data, size_t size, uint64_t* end);
  // Returns once every byte before `end` is on disk. 0, or the errno of the
  // sync that failed: after one, the system may have dropped what it could
  // not write, so every writer not yet on disk is told so, the file is cut
  // back to what the last good sync held (no reader takes a byte nobody was
  // told is kept) and takes no more appends (its owner writes a new one).
  // From then on every end past what that sync held is answered with its
  // failure, also the ends of bytes appended while it ran, which the cut
  // took too.
  int SyncThrough(uint64_t end);
  // Everything appended so far, onto the disk (0 or the errno). After a
  // failed sync cut bytes off, its failure: they are on no disk.
  int SyncAll();
  // How far the file reaches now, and how far a sync holds it.
  uint64_t End();
  uint64_t Durable();
  // The call that puts the file's bytes on disk, fdatasync(2) unless set:
  // 0 or an errno. Set before the file is shared between threads; a test's
  // seam slows it or makes it fail.
  void SetSyncCall(std::function<int(int fd)> call) { syncCall_ = std::move(call); }

 private:
  std::mutex mutex_;
  std::condition_variable synced_;
  int fd_ = -1;
  uint64_t end_ = 0;       // what appends reached, as the file holds it
  uint64_t appended_ = 0;  // what appends reached, a failed sync's cut aside
  uint64_t durable_ = 0;   // what a sync holds
  bool syncing_ = false;   // a writer is in fdatasync, the lock let go
  int broken_ = 0;         // the errno that ended appends: a failed sync, or a piece that could not be cut off
  std::function<int(int fd)> syncCall_;
};

}  // namespace kv::xml
