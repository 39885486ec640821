#include "platform/objcore/error_reporter.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/com/loader.h"
#include "platform/com/stream.h"
#include "platform/com/win32_errors.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/prompt_script.h"

namespace {

std::mutex& ReportersMutex() {
  static auto* mutex = new std::mutex;  // reporters of modules may end after statics
  return *mutex;
}
std::vector<const TErrorReporter*>& Reporters() {
  static auto* reporters = new std::vector<const TErrorReporter*>;
  return *reporters;
}

struct KnownText {
  HRESULT code;
  const char* text;
};

constexpr KnownText kKnownTexts[] = {
    {E_FAIL, "Unspecified error"},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "Invalid handle"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "One or more arguments are invalid"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CLASS_E_CLASSNOTAVAILABLE, "The module does not serve this class."},
    {CO_E_CLASSSTRING, "No class is registered under this name."},
    {CO_E_DLLNOTFOUND, "The module could not be loaded."},
    {CO_E_ERRORINDLL, "The module lacks the entry point asked for."},
    // The system error numbers that file calls leave behind (errno mapped
    // by platform/shell/file_errors.h and the other file layers).
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified."},
    {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), "Not enough memory resources are available to process this command."},
    {HRESULT_FROM_WIN32(ERROR_NOT_SAME_DEVICE), "The system cannot move the file to a different disk drive."},
    {HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), "A device attached to the system is not functioning."},
    {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION),
     "The process cannot access the file because it is being used by another process."},
    {HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "The file exists."},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "There is not enough space on the disk."},
    {HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY), "The directory is not empty."},
    {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), "Cannot create a file when that file already exists."},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "The filename or extension is too long."},
    {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), "File too large."},
    {HRESULT_FROM_WIN32(ERROR_DIRECTORY), "The directory name is invalid."},
    // The compound-file storage (platform/storage answers errno with these).
    {STG_E_INVALIDFUNCTION, "The storage does not support this operation."},
    {STG_E_FILENOTFOUND, "The file could not be found."},
    {STG_E_PATHNOTFOUND, "The path could not be found."},
    {STG_E_TOOMANYOPENFILES, "There are too many open files."},
    {STG_E_ACCESSDENIED, "Access denied."},
    {STG_E_INSUFFICIENTMEMORY, "There is insufficient memory available to complete the operation."},
    {STG_E_INVALIDPOINTER, "Invalid pointer error."},
    {STG_E_WRITEFAULT, "A disk error occurred during a write operation."},
    {STG_E_READFAULT, "A disk error occurred during a read operation."},
    {STG_E_SHAREVIOLATION, "The file is in use by another program."},
    {STG_E_LOCKVIOLATION, "A lock violation has occurred."},
    {STG_E_FILEALREADYEXISTS, "The file already exists, or is not a compound file."},
    {STG_E_INVALIDPARAMETER, "Invalid parameter error."},
    {STG_E_MEDIUMFULL, "There is insufficient disk space to complete the operation."},
    {STG_E_INVALIDHEADER, "The file is not a valid compound file."},
    {STG_E_INVALIDNAME, "The name is not valid."},
    {STG_E_INVALIDFLAG, "Invalid flag error."},
    {STG_E_REVERTED, "The storage has been changed since the last commit."},
    {STG_E_DOCFILECORRUPT, "The compound file is damaged."},
    {STG_E_OLDFORMAT, "The file was written in a newer layout than this version of the program reads."},
    // The property-object framework's answers to reading and writing a
    // property (platform/framework/property_proxy.h), which every module's
    // objects give.
    {MakeHResult(0x80040401u), "The value is not of the property's type."},
    {MakeHResult(0x8004040Fu), "The property cannot be changed."},
};

YString KnownTextOf(HRESULT code) {
  for (const KnownText& known : kKnownTexts) {
    if (known.code == code) return known.text;
  }
  if (IsErrnoResult(code)) return std::generic_category().message(ErrnoOfResult(code)) + ".";
  char text[32];
  std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<uint32_t>(code));
  return text;
}

// Each mark is replaced once, left to right, so a text that itself holds
// "%2" is not expanded again.
YString FillInserts(const YString& message, const char* const (&texts)[3]) {
  YString out;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] >= '1' && message[i + 1] <= '3') {
      const char* text = texts[message[i + 1] - '1'];
      if (text != nullptr) out += text;
      ++i;
    } else {
      out.push_back(message[i]);
    }
  }
  return out;
}

}  // namespace

TErrorReporter::TErrorReporter() {
  std::lock_guard lock(ReportersMutex());
  Reporters().push_back(this);
}

TErrorReporter::~TErrorReporter() {
  std::lock_guard lock(ReportersMutex());
  std::erase(Reporters(), this);
}

YString TErrorReporter::GetErrorMessage(HRESULT) const { return {}; }

YString TErrorReporter::ErrorToText(HRESULT code, const char* text1, const char* text2, const char* text3) {
  YString message;
  {
    std::lock_guard lock(ReportersMutex());
    const std::vector<const TErrorReporter*>& reporters = Reporters();
    for (auto it = reporters.rbegin(); it != reporters.rend() && message.empty(); ++it) {
      message = (*it)->GetErrorMessage(code);
    }
  }
  if (message.empty()) message = KnownTextOf(code);
  return FillInserts(message, {text1, text2, text3});
}

int32_t TErrorReporter::ErrorMessageBox(HRESULT code, HWND window, const char* text1, const char* text2,
                                        const char* text3) {
  const YString text = ErrorToText(code, text1, text2, text3);
  return MessageBox(window, text.c_str(), GetAppName().c_str(), MB_OK | MB_ICONERROR);
}
