// `kvhost session`: a job kept open in its project environment while a
// script of lines drives it as a user would, one line at a time, the
// user-interface loop pumped all the while. Each kind of line is a verb
// with its own handler; each group of lines (the job's own, the remote
// collaboration's) lives in a file of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/property_object.h"
#include "tools/kvhost/progress.h"

namespace kvhost {

// What a script line can ask of the log: its event lines (kind 2; a file
// received is one), from whatever thread wrote them. A session may run for
// as long as a server does, and a flood makes a server write lines at will:
// the record keeps the newest events only, within kKeptLines lines and
// kKeptBytes of text, and counts those that gave way. The log prints every
// line as it is written; the host's log keeps its own.
class SessionLogRecord {
 public:
  static constexpr size_t kKeptLines = 4096;
  static constexpr size_t kKeptBytes = 1 << 20;

  void Add(int32_t kind, const std::string& text);
  // The texts of the events kept, oldest first.
  std::vector<std::string> Events() const;
  // How many events gave way to newer ones.
  uint64_t Dropped() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> events_;
  size_t bytes_ = 0;
  uint64_t dropped_ = 0;
};

class JobRights;

// What the lines of one session share.
struct SessionState {
  IUnknown* root = nullptr;         // the host's root environment
  IUnknown* environment = nullptr;  // the job's project environment
  IPropertyObject* job = nullptr;
  std::string job_file;
  ProgressDisplay* progress = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  const SessionLogRecord* log = nullptr;
  // The job's rights as the lines change them (session_job_rights.h).
  JobRights* rights = nullptr;
  bool quit = false;
  // A `user` line changed the users: the session's end writes them, or keeps
  // them beside the store (EndRemoteUsers).
  bool users_changed = false;
  // The line that runs took a change that holds in the session whatever its
  // write came to: its words are said even where a stop cut it short, since
  // they say what the end does with the change.
  bool change_holds = false;
};

// One script line split into its verb and arguments. Words are separated by
// blanks; a word in double quotes may hold blanks (\" and \\ inside).
struct ScriptLine {
  int number = 0;
  std::string text;
  std::string verb;
  std::vector<std::string> args;
};

// How a verb takes its arguments: at least `least`, at most `most`; with
// `rest_is_text` the last one is the rest of the line as written.
struct LineSyntax {
  const char* verb;
  size_t least;
  size_t most;
  bool rest_is_text;
  const char* usage;
};

// A handler answers an empty text when the line did what it says, else why
// not (an expectation that did not hold, a failure).
using LineHandler = std::function<std::string(SessionState&, const ScriptLine&)>;

struct LineKind {
  LineSyntax syntax;
  LineHandler handler;
};

// The line kinds of a session: the job's own lines and each further group.
const std::vector<LineKind>& SessionLineKinds();
std::vector<LineKind> JobSessionLines();
// The remote collaboration's lines: the server, its users and grants, the
// client's login, presence (session_remote_lines.cpp), chat, files and
// history through the message centre (session_chat_lines.cpp).
std::vector<LineKind> RemoteSessionLines();
std::vector<LineKind> ChatSessionLines();

// At the session's end, however it ends: the changes of the users that no
// write of the store took yet (its lock held by another process) are
// written, or kept beside the store for the next start, or named as lost,
// on standard error. At a stop the write waits for the lock only while
// enough of the stop's grace is left to keep them.
void EndRemoteUsers(SessionState& state);

// Splits `text` by the syntax of its verb; nullopt with `error` set for an
// unknown verb, a wrong count or a broken quote. Blank and "#" lines give a
// line with an empty verb.
std::optional<ScriptLine> ParseScriptLine(const std::string& text, int number, std::string* error);

// Runs everything posted or timed on this thread, for at least `ms` of the
// clock, or until a stop signal came.
void PumpFor(uint64_t ms);
// Pumps until `done` answers true, `seconds` passed or a stop signal came;
// answers `done`'s last answer.
bool PumpUntil(double seconds, const std::function<bool()>& done);
// A TIMEOUT argument in seconds (default 30); nullopt when it is no number.
std::optional<double> TimeoutArg(const ScriptLine& line, size_t index);

}  // namespace kvhost
