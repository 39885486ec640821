#include "tools/kvhost/write_checks.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/com/com.h"
#include "platform/xml/file_replace.h"
#include "tools/kvhost/failure.h"

namespace kvhost {

namespace {

// Why a name cannot be written; no reason when it can.
struct Refusal {
  std::string reason;
  HRESULT hr = S_OK;
};

std::string FolderOfTarget(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The system's own words for an errno: "File name too long", "Too many
// levels of symbolic links".
Refusal SystemWords(int error) {
  const HRESULT hr = HResultOfErrno(error);
  return {ReasonOf(hr), hr};
}

// What a name leads to, as a replacement of it finds it (platform/xml/
// file_replace.h): nothing, a file (`path` is the file its links lead to),
// a folder, or what cannot be written ("it is a FIFO (a pipe), not a
// regular file", a link that points nowhere, a loop of links).
enum class Found { kNothing, kFile, kFolder, kTrouble };
struct Look {
  Found found;
  Refusal trouble;
  std::string path;
  bool no_regular_file = false;
};

Look LookAt(const std::string& path) {
  const kv::xml::TReplacedFile replaced = kv::xml::FindReplacedFile(path);
  switch (replaced.kind) {
    case kv::xml::ReplacedKind::kNothing: return {Found::kNothing, {}, path};
    case kv::xml::ReplacedKind::kFile: return {Found::kFile, {}, replaced.path};
    case kv::xml::ReplacedKind::kFolder: return {Found::kFolder, {}, replaced.path};
    case kv::xml::ReplacedKind::kNoRegularFile:
      return {Found::kTrouble, {replaced.reason, STG_E_ACCESSDENIED}, path, true};
    case kv::xml::ReplacedKind::kDanglingLink: return {Found::kTrouble, {replaced.reason, STG_E_PATHNOTFOUND}, path};
    case kv::xml::ReplacedKind::kUnreadable: break;
  }
  return {Found::kTrouble, SystemWords(replaced.error), path};
}

// Why the folder of a new file is none that exists.
Refusal MissingFolder(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return {folder + " is a file, not a folder", STG_E_PATHNOTFOUND};
  }
  const int error = errno;
  if (error != ENOENT && error != ENOTDIR) return SystemWords(error);
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char text[PATH_MAX];
    const ssize_t n = ::readlink(folder.c_str(), text, sizeof text);
    return {"the folder " + folder + " is a symbolic link that points nowhere (to " +
                std::string(text, n > 0 ? static_cast<size_t>(n) : 0) + ")",
            STG_E_PATHNOTFOUND};
  }
  return {"the folder " + folder + " does not exist", STG_E_PATHNOTFOUND};
}

// Why a new file cannot be made in `folder`.
Refusal FolderRefusal(const std::string& folder) {
  Refusal missing = MissingFolder(folder);
  if (!missing.reason.empty()) return missing;
  if (::access(folder.c_str(), W_OK) == 0) return {};
  if (errno == EROFS) return {"the folder " + folder + " is on a read-only file system", STG_E_ACCESSDENIED};
  return {"the folder " + folder + " is not writable", STG_E_ACCESSDENIED};
}

// Why the file `path` cannot be replaced: written anew beside it and given
// its name, it takes a writable folder, and the permission to write is the
// file's own, as when it is written in place.
Refusal ReplaceRefusal(const std::string& path) {
  if (::access(path.c_str(), W_OK) != 0) {
    if (errno == EROFS) return {"the file is on a read-only file system", STG_E_ACCESSDENIED};
    return {"the file is not writable", STG_E_ACCESSDENIED};
  }
  return FolderRefusal(FolderOfTarget(path));
}

bool Refused(const std::string& path, const std::string& what, const Refusal& refusal, std::ostream& err) {
  if (refusal.reason.empty()) return false;
  ReportFailure(err, path, what, refusal.reason, refusal.hr);
  return true;
}

}  // namespace

std::string NewFileTrouble(const std::string& path, const std::string& exists) {
  const Look look = LookAt(path);
  if (look.found == Found::kNothing) return FolderRefusal(FolderOfTarget(path)).reason;
  if (look.found == Found::kFolder) return "it is a folder";
  if (look.found == Found::kFile) return exists;
  return look.trouble.reason;
}

bool MayWrite(const std::string& path, const std::string& what, bool force, std::ostream& err) {
  const Look look = LookAt(path);
  Refusal refusal = look.trouble;
  if (look.found == Found::kNothing) refusal = FolderRefusal(FolderOfTarget(path));
  if (look.found == Found::kFolder) refusal = {"it is a folder", STG_E_ACCESSDENIED};
  // A name that leads through links is written at the file they lead to,
  // beside it.
  if (look.found == Found::kFile)
    refusal = force ? ReplaceRefusal(look.path)
                    : Refusal{"the file exists; give --force to replace it", STG_E_FILEALREADYEXISTS};
  return !Refused(path, what, refusal, err);
}

bool MayWriteReport(const std::string& path, const std::string& what, std::ostream& err) {
  const Look look = LookAt(path);
  Refusal refusal = look.trouble;
  if (look.found == Found::kNothing) refusal = FolderRefusal(FolderOfTarget(path));
  if (look.found == Found::kFolder) refusal = {"it is a folder; --out names the report's file", STG_E_ACCESSDENIED};
  if (look.found == Found::kFile) refusal = {"the file exists; a report never replaces a file", STG_E_FILEALREADYEXISTS};
  return !Refused(path, what, refusal, err);
}

bool MayWriteInPlace(const std::string& path, const std::string& what, std::ostream& err) {
  const Look look = LookAt(path);
  // Nothing that is no regular file is loaded, let alone written: a FIFO
  // would hold the load until someone wrote to it.
  if (look.no_regular_file) return !Refused(path, what, look.trouble, err);
  return look.found != Found::kFile || !Refused(path, what, ReplaceRefusal(look.path), err);
}

bool MayKeepFileAt(const std::string& path, const std::string& what, std::ostream& err) {
  const Look look = LookAt(path);
  if (look.found == Found::kNothing) return !Refused(path, what, MissingFolder(FolderOfTarget(path)), err);
  return look.found != Found::kTrouble || !Refused(path, what, look.trouble, err);
}

std::string PathTrouble(const std::string& path) {
  const Look look = LookAt(path);
  if (look.found == Found::kNothing) return MissingFolder(FolderOfTarget(path)).reason;
  return look.trouble.reason;
}

}  // namespace kvhost
