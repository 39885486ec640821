// Replacing a file's contents so that readers and crashes see either the
// old file or the new one, never a part of either: the one way every writer
// of the suite replaces a file (jobs, key files, exchange, KML and dump
// files, reports and pictures, result and raw-data files, downloads,
// shortcuts, kvhost's exports).
//
// The new contents go into a temporary file beside the file they replace,
// which then takes that file's name (rename(2)), and the new file keeps the
// old one's permission bits unless its writer sets them. The file replaced is
// the one the name leads to: a symbolic link is followed to the file it
// names, whose folder gets the temporary file, so the link stays as the user
// made it and the file it names gets the new contents. What the name leads to
// must be a regular file, or nothing yet: a folder, a FIFO, a device or a
// socket is refused without being opened (a FIFO would hold the writer until
// someone read it), and so is a link that points nowhere, which may be a
// mistake the user would not want made into a file. A file with further hard
// links is split from them: the name written leads to the new file, the other
// names keep the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/com.h"

namespace kv::xml {

// The steps of writing a file that wait for the disk, as a writer says
// them while it goes (every replacement here, the job store's saves), for
// whoever shows how a save goes: a host's progress, a line that says what
// it waits for. A slow disk is then said rather than silent.
enum class DiskStep {
  kWriting,  // bytes go into the file (or its temporary file)
  kSyncing,  // the file waits until the disk holds it: its sync, then
             // its rename and the sync of its folder
  kDone,     // the file is written, or its writing was given up
};
struct TDiskWork {
  const std::string& file;  // the file the work is for (the target, not a temporary name)
  DiskStep step;
  uint64_t written;  // of kWriting: the bytes written so far
  uint64_t total;    // of kWriting: the bytes it writes in all, 0 when not known
};
// The one watcher of the process (none: null). Called on the thread that
// writes, as each step begins and while bytes are written; it must be
// quick. Set before any thread writes (a host's main sets it at its start).
using DiskWorkWatcher = void (*)(const TDiskWork&);
void WatchDiskWork(DiskWorkWatcher watcher);
// Said by every writer as it goes.
void SayDiskWork(const std::string& file, DiskStep step, uint64_t written = 0, uint64_t total = 0);

// Waits until the disk holds `fd`, the new contents that are to replace
// `target`: its fsync(2), said as kSyncing. 0, or the errno. A test seam
// holds it: KV_TEST_HOLD_SAVE_SYNC=NAME:FIFO has the sync of a file named
// NAME wait, while the FIFO is there, until a writer has opened the FIFO
// and closed it again, as a disk that takes its time (a test stops the
// process there, or looks at what it says meanwhile). Nothing sets it but
// tests.
int SyncReplacement(int fd, const std::string& target);

// What a name leads to, as a replacement of it sees it.
enum class ReplacedKind {
  kNothing,       // nothing of that name (the folder may be missing too): a new file
  kFile,          // a regular file, the name's own or one its links lead to
  kFolder,        // a folder, or a link to one
  kNoRegularFile, // a FIFO, a device or a socket, or a link to one
  kDanglingLink,  // a symbolic link that points nowhere
  kUnreadable,    // a name the system cannot look up (too long, a loop of links)
};

struct TReplacedFile {
  ReplacedKind kind = ReplacedKind::kNothing;
  // Where the new file takes its place: the name itself, or the file its
  // links lead to.
  std::string path;
  unsigned mode = 0;  // the permission bits of the file there, which the new file keeps
  int error = 0;      // 0 when it may be replaced, else the errno that stands for why not
  std::string reason; // why not, in words: "it is a FIFO, not a regular file"
  bool ok() const { return error == 0; }
};

// How a replacement is made.
struct TReplaceOptions {
  // The permission bits of a file made anew, less the umask (0600 for a
  // file only its user may read, such as a download).
  unsigned new_file_mode = 0666;
  // The permission bits the new file gets whatever the file it replaces
  // had, and whatever the umask: a file that must stay private to its user
  // wherever a link under its name leads (0600). Unset, a file there keeps
  // its bits and a new one takes new_file_mode.
  std::optional<unsigned> mode;
  // Flushed to disk before it takes the name. The scratch files of a run,
  // which go with its folder, need not be.
  bool sync = true;
  // false: a link under the name is replaced itself and never written
  // through, for a copy of one's own in a folder of one's own, where a link
  // is none the user made (a report's resources in the temporary folder).
  bool follow_links = true;
};

// What a replacement of `path` would replace, and whether it may.
TReplacedFile FindReplacedFile(const std::string& path, bool follow_links = true);

// The permission bits a new file of `requested` bits gets: less the
// process's umask, read without changing it.
unsigned NewFileMode(unsigned requested);

// Makes the temporary file that is to take the place of `target` (the path
// of a TReplacedFile): ".NAME.XXXXXX" in the target's folder (NAME clipped
// so that any valid name has one), made exclusively, mode 0600 until the
// writer sets its own, and held under the flock `lock` (LOCK_EX or LOCK_SH)
// as long as its descriptor is open, so that a writer who clears away what
// killed writers left (a file of that name that nobody locks) leaves it
// alone. The descriptor, or -1 with errno set.
int CreateTemporaryBeside(const std::string& target, int lock, std::string* temporary);
// The pattern of those names, for whoever looks for them: the target's
// folder, "/.", the clipped name and ".XXXXXX".
std::string TemporaryPatternBeside(const std::string& target);
// Whether `entry`, a name in the target's folder, is one of those.
bool IsTemporaryNameOf(const std::string& entry, const std::string& target);

// Gives the whole temporary file `temporary` the name `target` (both from
// above), replacing the file there. 0, or the errno; the temporary file is
// the caller's to remove on failure.
int PutInPlace(const std::string& temporary, const std::string& target);

// Gives the finished file `from` the place of `path`, replacing what is
// there as above (a link followed, the mode kept): moved where both lie on
// one file system, else copied beside the target first. 0, or the errno
// with the reason in words in `reason`; on failure `from` stays as it was.
int ReplaceWithFile(const std::string& from, const std::string& path, std::string* reason = nullptr);

// How a failed system call reads as an HRESULT: a missing file or folder
// as the Win32 codes, refusals as E_ACCESSDENIED, a full disk as
// ERROR_DISK_FULL, any other error in the system's own words.
HRESULT ResultOfErrno(int error);

// Writes the bytes to a new temporary file beside the file `path` leads to,
// flushes it to disk and renames it over that file (a symbolic link is
// followed, so the link stays). An existing file keeps its permission bits;
// a file with no write permission at all is refused (E_ACCESSDENIED), and
// so is anything but a regular file. On any failure the temporary file is
// removed and the file is untouched.
HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size);
HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size, const TReplaceOptions& options);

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
  HRESULT Open(const std::string& path, const TReplaceOptions& options);
  bool Write(const char* data, size_t size);
  // S_OK, or why the first failed Write failed.
  HRESULT WriteResult() const;
  HRESULT Commit();
  // Drops the temporary file: the target stays as it was.
  void Abandon();

  // Why the last Open, Write or Commit failed: its errno and its words
  // ("it is a folder", "No space left on device"); 0 and empty when none did.
  int Error() const { return error_; }
  const std::string& Reason() const { return reason_; }

 private:
  HRESULT Failed(int error, std::string reason);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  uint64_t written_ = 0;
  unsigned mode_ = 0;
  bool sync_ = true;
  int error_ = 0;  // the first failure's errno
  std::string reason_;
};

}  // namespace kv::xml
