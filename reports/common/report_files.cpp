#include "reports/common/report_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "framework/paths/path_parts.h"
#include "platform/host/trash.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/new_file.h"
#include "platform/shell/temp_files.h"
#include "platform/xml/file_replace.h"

namespace {

HRESULT FromErrno(int error) {
  const DWORD code = kvshell::Win32ErrorFromErrno(error);
  return code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

HRESULT FromLastError() {
  const DWORD code = GetLastError();
  return code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and answers 0 or errno.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
  }

 private:
  int fd_;
};

// 0, or errno of the first failure.
int CopyContents(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// A copy into a folder of one's own (the run's temporary folder) takes the
// place of whatever has its name, a link included: a link there is none a
// user made, and is never written through. The copy is for the user alone.
HRESULT ReplacePrivately(int from, const YString& target) {
  kv::xml::TReplaceOptions options;
  options.new_file_mode = 0600;
  options.sync = false;
  options.follow_links = false;
  kv::xml::TFileReplacement file;
  if (FAILED(file.Open(target, options))) return FromErrno(file.Error());
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);  // the file dropped unfinished goes
    if (n == 0) break;
    if (!file.Write(buffer.data(), static_cast<size_t>(n))) return FromErrno(file.Error());
  }
  return SUCCEEDED(file.Commit()) ? S_OK : FromErrno(file.Error());
}

}  // namespace

YString GetReportsFolder() { return AddTrailingSeparator(GetAppDir()) + "reports/"; }

YString GetReportTempFolder() {
  char buffer[MAX_PATH] = {};
  const DWORD length = GetTempPathA(MAX_PATH, buffer);
  if (length == 0 || length >= MAX_PATH) return {};
  return YString(buffer, length);
}

HRESULT MakeReportTempFiles(const YString& temp_folder, YString& description_file, YString& item_file,
                            YString& style_sheet_file, YString& data_file) {
  struct Made {
    const char* prefix;
    YString* name;
  };
  for (const Made& m : {Made{"RPT", &description_file}, Made{"ITM", &item_file}, Made{"XSL", &style_sheet_file},
                        Made{"XML", &data_file}}) {
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(temp_folder.c_str(), m.prefix, 0, name) == 0) return FromLastError();
    *m.name = name;
  }
  return S_OK;
}

void HandReportTempFilesToHost(IUnknown* environment, const YString& description_file, const YString& item_file,
                               const YString& style_sheet_file, const YString& data_file) {
  for (const YString* name : {&description_file, &item_file, &style_sheet_file, &data_file})
    if (!name->empty()) KVCoMoveFileToTrash(environment, *name);
}

HRESULT CopyFilePrivately(const YString& source, const YString& target, bool replace) {
  if (source.empty() || target.empty() || GetFileNamePart(target).empty()) return E_INVALIDARG;
  FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return FromErrno(errno);
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return FromErrno(errno);
  if (!S_ISREG(info.st_mode)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  if (replace) return ReplacePrivately(from.get(), target);

  // mkstemp makes the file new, for the user alone, in the target's folder
  // (so the rename or link stays on one file system).
  const std::string pattern = kv::xml::TemporaryPatternBeside(target);
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  FileDescriptor to(::mkostemp(temp.data(), O_CLOEXEC));
  if (to.get() < 0) return FromErrno(errno);
  const YString temp_name(temp.data());

  int error = CopyContents(from.get(), to.get());
  // A report copied out keeps the source's permissions, never more than
  // read-write.
  if (error == 0 && ::fchmod(to.get(), (info.st_mode & 0666) | 0600) != 0) error = errno;
  if (error == 0) error = to.Close();
  if (error == 0) error = kvshell::PublishWithoutReplacing(temp_name, target);
  if (error != 0) ::unlink(temp_name.c_str());
  if (error == EEXIST) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  return error == 0 ? S_OK : FromErrno(error);
}

HRESULT CopyReportResourceToTempFolder(const YString& temp_folder, const char* resource_name) {
  if (temp_folder.empty() || resource_name == nullptr || *resource_name == 0) return E_INVALIDARG;
  return CopyFilePrivately(GetReportsFolder() + resource_name, AddTrailingSeparator(temp_folder) + resource_name,
                           true);
}
