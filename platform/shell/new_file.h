// A new file that appears under its name only complete and never replaces
// a file that is there: written under a temporary name beside its target,
// then published under the target's name. Both names are made exclusively
// with mode 0666, so the user's umask decides the permissions as for any
// new file (the process-wide umask is never touched: another thread's new
// files would take whatever it was set to meanwhile).
#pragma once

#include <string>

namespace kvshell {

// Gives the complete file `from` the name `to` without ever replacing a file
// of that name (a dangling link counts): the one way every new output is
// published. Renamed without replacing; where the file system refuses that
// (EINVAL, ENOSYS, EOPNOTSUPP: NFS, older kernels), linked under the name
// and then unlinked from its own; where it refuses links too (EPERM: vfat,
// exFAT, many SMB mounts), copied into `to` made exclusively with `from`'s
// permissions (readers may see it before it is whole), then removed. Both
// names must be on one file system (else EXDEV, with nothing done). 0, or
// the errno (EEXIST when `to` is taken); on failure `from` stays where it
// was and `to` is not made.
int PublishWithoutReplacing(const std::string& from, const std::string& to);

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
  // a file that is there (PublishWithoutReplacing). 0, or the errno (EEXIST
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
