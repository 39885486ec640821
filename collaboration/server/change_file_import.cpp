#include "collaboration/server/change_file_import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "collaboration/server/folder_moves.h"
#include "collaboration/server/remote_server_ids.h"
#include "exchangexml/export/exchange_xml_file.h"
#include "exchangexml/import/exchange_xml_import_filter.h"
#include "framework/paths/files_and_folders.h"
#include "framework/values/typed_value.h"
#include "platform/com/memory.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/objcore/error_reporter.h"
#include "transport/message/text_functions.h"

namespace {

bool IsChangeFileName(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xml";
}

// A failure's code in words, with the code: "Not enough memory ...
// (0x8007000E)".
std::string FailureWords(HRESULT code) {
  std::string words = TErrorReporter::ErrorToText(code, nullptr, nullptr, nullptr);
  while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\n')) words.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  if (words.empty() || words.find(hex) != std::string::npos) return hex;
  return words + " (" + hex + ")";
}

ComPtr<IImportFilter> FindImportFilter(IUnknown* environment) {
  ComPtr<IUnknown> found;
  ComPtr<IImportFilter> filter;
  if (SUCCEEDED(KVCoFindObject(environment, CLSID_ExchangeXMLImport, &found)) && found &&
      SUCCEEDED(found->QueryInterface(IID_OF(IImportFilter), filter.AsVoidOut())) && filter)
    return filter;
  ComPtr<IClassFactory> factory;
  ComPtr<IUnknown> made;
  if (SUCCEEDED(KVGetClassObject(CLSID_ExchangeXMLImport, IID_OF(IClassFactory), factory.AsVoidOut())) && factory &&
      SUCCEEDED(factory->CreateInstance(nullptr, IID_IUnknown, made.AsVoidOut())) && made)
    made->QueryInterface(IID_OF(IImportFilter), filter.AsVoidOut());
  return filter;
}

}  // namespace

TChangeFileAccess CheckChangeFileAccess(const std::string& path, int* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int why = errno;
    if (error != nullptr) *error = why;
    // Gone this moment (a writer renaming it): looked at again later. Any
    // other refusal does not pass by itself.
    return why == ENOENT || why == EINTR ? TChangeFileAccess::kBeingWritten : TChangeFileAccess::kUnopenable;
  }
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!locked) flock(fd, LOCK_UN);
  close(fd);
  return locked ? TChangeFileAccess::kBeingWritten : TChangeFileAccess::kReady;
}

bool IsFileLockedByWriter(const std::string& path) {
  return CheckChangeFileAccess(path) == TChangeFileAccess::kBeingWritten;
}

TChangeFileImporter::TChangeFileImporter(IPropertyObject* project, IUnknown* environment,
                                         const std::string& project_path, const TComLogStream& log)
    : project_(project),
      environment_(environment),
      log_(log),
      incoming_(project_path + ".data/in"),
      buffer_(project_path + ".data/in.buffer"),
      history_(project_path + ".data/in.history"),
      failed_(project_path + ".data/in.failed"),
      filter_(FindImportFilter(environment)) {}

TChangeFileImporter::~TChangeFileImporter() = default;

// Names in these lines come from the network (received files, what they
// hold): their control characters are escaped, as in every line of the
// server's log.
void TChangeFileImporter::Log(const std::string& text, int32_t kind) {
  log_.Message(YString(TSIP::EscapeControls(text, true)), kind);
}

bool TChangeFileImporter::CreateFolders() { return CreateDirectoryTree(incoming_) && CreateDirectoryTree(buffer_); }

void TChangeFileImporter::RecoverBuffer() {
  if (!PathExists(buffer_) || RemoveEmptyFolder(buffer_)) return;
  // Imported while the job was open, and the job was not saved: import
  // them again, before the files that came in after them.
  MoveAllWithoutReplacing(incoming_, buffer_);
  CreateDirectoryTree(incoming_);
  if (MoveAllWithoutReplacing(buffer_, incoming_) != 0)
    Log("Some imported files could not go back to " + incoming_, kLogError);
}

void TChangeFileImporter::RotateHistory() {
  // A session that has ended holds a file whose changes this save wrote,
  // though the next step would only now move it on: left in the incoming
  // folder, it would be imported again when the job opens.
  if (session_) FinishSession();
  if (!PathExists(buffer_)) return;
  if (MoveAllWithoutReplacing(buffer_, history_) != 0) {
    Log("Some imported files could not move to " + history_, kLogError);
    return;  // the buffer keeps them
  }
  RemoveEmptyFolder(buffer_);
  CreateDirectoryTree(buffer_);
}

bool TChangeFileImporter::ImportNext() {
  if (!filter_ || stopped_) return false;
  if (session_) return FinishSession();
  return StartNext();
}

// A session is over once it has finished its work and the host has ended
// it (committed or reverted): only then is the file free to move.
bool TChangeFileImporter::FinishSession() {
  if (session_->IsFinished() != S_OK) return true;
  if (THostEnvironment* host = THostEnvironment::From(environment_)) {
    for (const auto& running : host->Runner().RunningSessions())
      if (running.Get() == session_.Get()) return true;
  }
  uint8_t percent = 0;
  const HRESULT state = session_->GetProgressState(&percent);
  const bool failed = state == S_FALSE || FAILED(state);
  // The session's status says why it failed: a conflict's, what the
  // reader said of a file it could not read.
  std::string reason;
  if (BSTR text = nullptr; failed && SUCCEEDED(session_->GetStatusText(&text))) {
    if (text != nullptr) reason = Utf16ToUtf8(text);
    SysFreeString(text);
  }
  session_.Reset();
  const std::string name = current_;
  current_.clear();
  // A file the import refused whole, or whose bytes it cannot read (no
  // well-formed XML, a code page it does not declare, no RData root), is
  // refused again at every try, as its bytes do not change: it is put aside
  // at once, where the office finds it with why, and the next file goes on.
  // Another failure (memory, a read that failed) may pass, and is tried
  // again.
  const bool refused = IsRefusedAtEveryTry(state);
  if (failed) {
    if (!refused && ++failures_[name] < kImportAttempts) return true;  // imported again
    failures_.erase(name);
    if (reason.empty() && FAILED(state)) reason = FailureWords(state);
    const std::string why = reason.empty() ? "" : ": " + reason;
    return PutAside(name, refused ? name + " was refused" + why
                                  : "Import of " + name + " failed " + std::to_string(kImportAttempts) + " times" +
                                        why);
  }
  failures_.erase(name);
  int error = 0;
  if (MoveWithoutReplacing(incoming_, name, buffer_, &error).empty()) {
    stopped_ = true;
    Log("Importing stopped: " + name + " cannot move to " + buffer_ + ": " + std::strerror(error), kLogError);
    return false;
  }
  return true;
}

void TChangeFileImporter::CountUnopenable(const std::string& name, int error) {
  const int tries = ++failures_[name];
  if (tries == 1) Log(name + " cannot be opened: " + std::strerror(error), kLogError);
  if (tries < kImportAttempts) return;
  failures_.erase(name);
  PutAside(name, name + " could not be opened " + std::to_string(kImportAttempts) + " times");
}

bool TChangeFileImporter::PutAside(const std::string& name, const std::string& why) {
  int error = 0;
  const std::string kept = MoveWithoutReplacing(incoming_, name, failed_, &error);
  if (kept.empty()) {
    stopped_ = true;
    Log("Importing stopped: " + name + " cannot leave " + incoming_ + ": " + std::strerror(error), kLogError);
    return false;
  }
  Log(why + "; the file was moved to " + failed_ + "/" + kept, kLogError);
  return true;
}

bool TChangeFileImporter::StartNext() {
  const std::vector<std::string> files = PlainFilesIn(incoming_);
  bool tried_unopenable = false;
  for (const std::string& name : files) {
    if (!IsChangeFileName(name)) continue;
    const std::string path = incoming_ + "/" + name;
    int error = 0;
    const TChangeFileAccess access = CheckChangeFileAccess(path, &error);
    if (access == TChangeFileAccess::kUnopenable) {
      // Not waited for: it would hold up every later file.
      CountUnopenable(name, error);
      if (stopped_) return false;
      tried_unopenable = true;
      continue;
    }
    current_ = name;
    if (access == TChangeFileAccess::kBeingWritten) return true;  // tried again soon
    ComPtr<IPropertyObject> file;
    if (FAILED(KVCoGetNewObj(CLSID_ExchangeXMLFile, environment_, &file)) || !file) return false;
    file->set_Value(1, TBinValue<YString>(path), 0, 0, nullptr);
    file->set_Value(4, TBinValue<YString>(path), 0, 0, nullptr);
    ComPtr<IPropertyObjectSet> targets;
    if (FAILED(KVCoCreatePropertyObjectSet(nullptr, &targets)) || !targets) return false;
    targets->insert(project_, 0, nullptr, -1);
    ComPtr<IEngineSession> session;
    if (FAILED(filter_->CreateImportSession(file.Get(), targets.Get(), environment_, kServerImportFlags, nullptr,
                                            &session)) ||
        !session) {
      // Counted as a session without commit: a file the filter never takes
      // is put aside in the end instead of being tried for ever.
      if (++failures_[name] >= kImportAttempts) {
        failures_.erase(name);
        if (MoveWithoutReplacing(incoming_, name, failed_).empty()) stopped_ = true;
        Log("Import of " + name + " could not start; the file was moved to " + failed_, kLogError);
      }
      current_.clear();
      return false;
    }
    session_ = session;
    ComPtr<IUnknown> filter_object(filter_.Get());
    if (FAILED(KVCoAccomodateCommandResult(environment_, session.Get(), filter_object.Get(), 0, targets.Get(),
                                           nullptr, kServerImportFlags, false, nullptr))) {
      session_.Reset();
      current_.clear();
      return false;
    }
    return true;
  }
  current_.clear();
  // The next try of a file that cannot be opened comes soon.
  if (tried_unopenable) return true;
  // No change file: anything else that came in is kept aside, unread.
  for (const std::string& name : files)
    if (MoveWithoutReplacing(incoming_, name, buffer_).empty())
      Log("A received file could not move to " + buffer_ + ": " + name, kLogError);
  return false;
}
