#include "tools/kvhost/write_checks.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/com/com.h"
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

std::string LinkTarget(const std::string& link) {
  char text[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// A symbolic link that names what is not there; told with what it names,
// which is where the user looks.
std::string DanglingLink(const std::string& link) {
  return "is a symbolic link that points nowhere (to " + LinkTarget(link) + ")";
}

// What a name leads to.
enum class Found { kNothing, kFile, kFolder, kTrouble };
struct Look {
  Found found;
  Refusal trouble;
};

Look LookAt(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    const int error = errno;
    // Missing, or a folder on the way is: the folder says which.
    if (error == ENOENT || error == ENOTDIR) return {Found::kNothing, {}};
    return {Found::kTrouble, SystemWords(error)};
  }
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return {Found::kTrouble, {"it " + DanglingLink(path), STG_E_PATHNOTFOUND}};
    return {Found::kTrouble, SystemWords(error)};
  }
  return {S_ISDIR(st.st_mode) ? Found::kFolder : Found::kFile, {}};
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
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return {"the folder " + folder + " " + DanglingLink(folder), STG_E_PATHNOTFOUND};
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

bool MayWrite(const std::string& path, const std::string& what, bool force, std::ostream& err) {
  const Look look = LookAt(path);
  Refusal refusal = look.trouble;
  if (look.found == Found::kNothing) refusal = FolderRefusal(FolderOfTarget(path));
  if (look.found == Found::kFolder) refusal = {"it is a folder", STG_E_ACCESSDENIED};
  if (look.found == Found::kFile)
    refusal = force ? ReplaceRefusal(path)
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
  return LookAt(path).found != Found::kFile || !Refused(path, what, ReplaceRefusal(path), err);
}

std::string PathTrouble(const std::string& path) {
  const Look look = LookAt(path);
  if (look.found == Found::kNothing) return MissingFolder(FolderOfTarget(path)).reason;
  return look.trouble.reason;
}

}  // namespace kvhost
