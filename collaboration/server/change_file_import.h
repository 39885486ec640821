// The server's import of received change files. Files that appear in the
// job's incoming folder (project path + ".data/in") are imported one after
// the other, in name order, through the exchange-XML import filter with the
// server's flags (no undo step); each imported file then waits in the
// buffer folder (".data/in.buffer") until the job is saved, when it moves
// on to ".data/in.history". A job opened again after it was not saved
// imports the buffered files again.
//
// Received files are never deleted and no move replaces a file. A file that
// is still being written (a writer holds an advisory lock on it) waits; a
// file whose import ends without commit three times, or that cannot be
// opened at three tries (its permissions), is put aside in
// ".data/in.failed", and the files after it go on meanwhile; so is a file
// the import refuses whole (another crew's object under one of its new
// ids) or cannot read for its bytes (no well-formed XML, a code page it
// does not declare, no RData root), at once, as every try would refuse
// the same bytes. The error line that puts a file aside says why, in the
// import's words. When a file cannot leave the incoming folder, importing
// stops (it would be imported again and again).
#pragma once

#include <map>
#include <string>

#include "platform/framework/commands/file_filters.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/yqcom.h"

class TChangeFileImporter {
 public:
  // `project` and `environment` are not held: the server window outlives
  // neither.
  TChangeFileImporter(IPropertyObject* project, IUnknown* environment, const std::string& project_path,
                      const TComLogStream& log);
  ~TChangeFileImporter();

  const std::string& IncomingFolder() const { return incoming_; }
  const std::string& BufferFolder() const { return buffer_; }
  const std::string& HistoryFolder() const { return history_; }
  const std::string& FailedFolder() const { return failed_; }

  bool HasFilter() const { return static_cast<bool>(filter_); }
  // Makes the incoming and buffer folders with every missing level.
  bool CreateFolders();
  // At opening: files imported but never saved go back to the incoming
  // folder; an empty buffer folder is removed.
  void RecoverBuffer();
  // One step of the import; true when the next step should come soon (a
  // session runs, a file waits for its writer, a file was just handled).
  bool ImportNext();
  // The job was saved: the buffered files move on to the history folder.
  void RotateHistory();
  // The current import session, if one runs.
  IEngineSession* Session() const { return session_.Get(); }
  bool Stopped() const { return stopped_; }

 private:
  bool FinishSession();
  bool StartNext();
  // A try at a file that cannot be opened: logged at the first, put aside
  // at the last.
  void CountUnopenable(const std::string& name, int error);
  // Moves the incoming file into the failed folder, with a line saying why
  // (`why`) and where it went; false when it cannot leave, which stops the
  // import.
  bool PutAside(const std::string& name, const std::string& why);
  void Log(const std::string& text, int32_t kind);

  IPropertyObject* project_;
  IUnknown* environment_;
  TComLogStream log_;
  std::string incoming_, buffer_, history_, failed_;
  ComPtr<IImportFilter> filter_;
  ComPtr<IEngineSession> session_;
  std::string current_;
  std::map<std::string, int> failures_;  // sessions without commit, by file name
  bool stopped_ = false;
};

// What a received file allows: import now, wait for its writer (another
// process holds a lock on it, or it is not there this moment), or nothing
// (it cannot be opened; `error` says why).
enum class TChangeFileAccess { kReady, kBeingWritten, kUnopenable };
TChangeFileAccess CheckChangeFileAccess(const std::string& path, int* error = nullptr);
// Whether another process holds a lock on the file (it is still writing it).
bool IsFileLockedByWriter(const std::string& path);
