// A new file that appears under its name only complete and never replaces
// a file that is there: written under a temporary name beside its target,
// then published under the target's name. Both names are made exclusively
// with mode 0666, so the user's umask decides the permissions as for any
// new file (the process-wide umask is never touched: another thread's new
// files would take whatever it was set to meanwhile).
#pragma once

#include <string>

namespace kvshell {

class TNewFile {
 public:
  TNewFile() = default;
  ~TNewFile();  // an unpublished file is discarded
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  // Makes the temporary file beside `target` (a name starting with a dot
  // and the target's name, clipped so that any valid target has one). 0,
  // or the errno: EEXIST when the target exists already (a dangling link
  // counts), EINVAL for a target without a name.
  int Create(const std::string& target);
  // The temporary file, open for writing; -1 before Create or after
  // Publish and Discard.
  int fd() const { return fd_; }
  // Writes it all (0) or answers the errno (EIO for a write that took
  // nothing).
  int Write(const void* data, size_t size);
  // Writes everything left to read from the file `in` (0, or the errno).
  int WriteFrom(int in);
  // Flushes and closes the file and gives it the target's name, never over
  // a file that is there: renamed without replacing; where the file system
  // refuses that, linked under the name; where it refuses links too (vfat,
  // exFAT, many SMB mounts), copied into the target made exclusively
  // (readers may then see it before it is whole). 0, or the errno (EEXIST
  // when the name was taken meanwhile); on failure neither name stays.
  int Publish();
  // Drops the temporary file.
  void Discard();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace kvshell
