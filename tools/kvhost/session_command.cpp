#include "tools/kvhost/session_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/framework/log_stream.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/ui/window.h"
#include "platform/host/views/module_view.h"
#include "platform/regkeys/setting_section.h"
#include "platform/ui/answers_file.h"
#include "platform/text/code_page_hint.h"
#include "tools/kvhost/disk_waits.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/prompt_answers.h"
#include "tools/kvhost/session_file_outcomes.h"
#include "tools/kvhost/session_job_rights.h"
#include "tools/kvhost/session_remote_setup.h"
#include "tools/kvhost/session_script.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// Log lines are printed as they are written, from whatever thread writes
// them: "log KIND SECTION/SUB: TEXT".
class LiveLog {
 public:
  LiveLog(IUnknown* root, std::ostream& out, SessionLogRecord& record) : out_(out), record_(record) {
    if (THostEnvironment* host = THostEnvironment::From(root)) log_ = host->Log();
    if (log_ != nullptr)
      KVSetLogLineObserver(log_, [this](const std::vector<YString>& path, const TLogLine& line) { Print(path, line); });
  }
  ~LiveLog() {
    if (log_ != nullptr) KVSetLogLineObserver(log_, nullptr);
  }
  LiveLog(const LiveLog&) = delete;
  LiveLog& operator=(const LiveLog&) = delete;

 private:
  void Print(const std::vector<YString>& path, const TLogLine& line) {
    std::string where;
    // The top section is the host's own log; below it the modules' streams.
    for (size_t i = 1; i < path.size(); ++i) {
      if (!where.empty()) where += '/';
      where += std::string(path[i]);
    }
    record_.Add(line.kind, line.text);
    std::lock_guard lock(mutex_);
    out_ << "log " << line.kind << " " << Shown(where.empty() ? "-" : where) << ": " << Shown(line.text) << std::endl;
  }

  std::ostream& out_;
  SessionLogRecord& record_;
  ILogStream* log_ = nullptr;
  std::mutex mutex_;
};

// Why a line of a script is no UTF-8 text, with how to convert the script
// (judged by `text`, as much of the script as is known); empty when it is.
// A script a Windows editor saved as "ANSI" would name points and users
// that no one has.
std::string NotUtf8Line(const std::string& line, const std::string& text) {
  const std::string why = kvui::WhyNotUtf8(line);
  return why.empty() ? why : why + "; scripts are read as UTF-8 text (" + kv::text::CodePageConversion(text) + ")";
}

// The first line of a script file that is no UTF-8 text, as a failure
// "SCRIPT:LINE: why"; empty when every line is.
std::string FirstLineNotUtf8(const std::string& text, const std::string& script_name) {
  std::string failure;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; failure.empty() && std::getline(lines, line); ++number)
    if (const std::string why = NotUtf8Line(line, text); !why.empty())
      failure = Shown(script_name) + ":" + std::to_string(number) + ": " + why;
  return failure;
}

// The script's next line. A script file is read whole before it runs.
// Standard input, a FIFO, a terminal (any script that is no regular file)
// is read as it comes, and the loop runs while the next line is awaited: a
// server serves its users, and the modules' windows and timers work, while
// the script's writer (a program, or a user at a terminal) has not yet
// written on, as in the office application while its user thinks. A stop
// signal ends the wait for a line in every form.
class ScriptReader {
 public:
  // A script read whole (`text`), or one read from `fd` as it comes.
  ScriptReader(int fd, std::optional<std::string> text)
      : fd_(fd), ended_(text.has_value()), standsStill_(StandsStillForTests()) {
    if (text) pending_ = std::move(*text);
  }
  bool Next(std::string* line) {
    if (!NextLine(line)) return false;
    Keep(*line + "\n");
    return true;
  }

  // As much of the script as has come: the lines read, and what is known of
  // those still to come (a script file's rest, what a script read as it
  // comes holds now, read without waiting). A script in a code page is
  // judged by all of its words that are known: one short line alone may
  // read as well in another script's page.
  std::string Came() {
    while (!ended_ && pending_.size() < kJudged && ReadAvailable(0)) {
    }
    return came_ + pending_.substr(0, kJudged);
  }

 private:
  // What the judgement of a script's code page reads at most of the lines
  // read, and again of what is still to come: a session may run for hours.
  static constexpr size_t kJudged = 1 << 20;
  // How long one look for the next line waits before the loop runs again.
  static constexpr int kLookMs = 2;

  // A test seam: KV_TEST_SCRIPT_STANDS_STILL=1 has a script read as it
  // comes waited for in read(), the loop standing still until its next
  // line, so that a test holds the windows still at a known point (it sees
  // the session blocked in read()). Nothing sets it but tests.
  static bool StandsStillForTests() {
    const char* seam = std::getenv("KV_TEST_SCRIPT_STANDS_STILL");
    return seam != nullptr && std::string_view(seam) == "1";
  }

  void Keep(const std::string& text) {
    if (came_.size() < kJudged) came_.append(text, 0, kJudged - came_.size());
  }

  bool NextLine(std::string* line) {
    for (;;) {
      if (const size_t end = pending_.find('\n'); end != std::string::npos) {
        *line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      if (ended_ || StopRequested()) {
        if (pending_.empty()) return false;
        *line = std::move(pending_);
        pending_.clear();
        return true;
      }
      if (standsStill_) {
        ReadStandingStill();
      } else {
        ReadAvailable(kLookMs);
        PumpFor(0);
      }
    }
  }

  // Takes what the script holds within `milliseconds`; true when something
  // came.
  bool ReadAvailable(int milliseconds) {
    pollfd input{fd_, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    return false;
  }
  void ReadStandingStill() {
    char buffer[4096];
    ssize_t n = 0;
    int error = 0;
    {
      InterruptibleByStop interruptible;
      if (StopRequested()) return;
      n = read(fd_, buffer, sizeof buffer);
      error = errno;
    }
    if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || error != EINTR) ended_ = true;
  }

  int fd_;
  std::string pending_;
  std::string came_;
  bool ended_;
  bool standsStill_;
};

// The script file's descriptor, closed when the session ends.
class ScriptFile {
 public:
  ScriptFile() = default;
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  ~ScriptFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Opens it for reading; a FIFO's open waits for its writer, or a stop.
  bool Open(const std::string& name) {
    InterruptibleByStop interruptible;
    if (StopRequested()) return false;
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
  }
  bool IsRegularFile() const {
    struct stat info;
    return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  }
  // The whole of a regular file.
  bool ReadWhole(std::string* text) const {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      text->append(buffer, static_cast<size_t>(n));
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// What a session does at a line that fails. A script file, or standard
// input redirected from one, is a script written whole before it runs:
// its later lines may count on the earlier ones, so it stops at the first
// that fails, as scripts and CI rely on. Lines that come as they come (a
// FIFO, a terminal, a pipe) are typed or sent one by one while the session
// serves, as an office works its application: a mistyped line is said and
// the next one runs, so that one typo does not end the service and every
// crew's connection with it. `--failed-line` gives either form the other
// behaviour.
enum class FailedLines { kStop, kGoOn };

// The form's own behaviour: stop for a regular file, go on otherwise.
FailedLines FailedLinesOf(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? FailedLines::kStop : FailedLines::kGoOn;
}

// The lines of one run of a script, and those of them that failed.
struct ScriptRun {
  std::string name;
  FailedLines failed_lines = FailedLines::kStop;
  int failed = 0;
  int first_failed = 0;
};

// Says a line's words: "SCRIPT:LINE: WHAT" on standard error, and the
// same in the host's log (section "Script"), where an office that reads
// the log rather than the terminal finds it too.
void SayLine(SessionState& state, const std::string& script_name, int number, const std::string& what) {
  const std::string where = script_name + ":" + std::to_string(number);
  *state.err << "kvhost: session: " << Shown(where) << ": " << Shown(what) << "\n";
  state.err->flush();
  if (THostEnvironment* host = THostEnvironment::From(state.root); host != nullptr && host->Log() != nullptr) {
    ComPtr<ILogStream> script_log;
    if (SUCCEEDED(host->Log()->CreateSubStream("Script", 0, &script_log)) && script_log)
      script_log->Message(where + ": " + what, kLogError, nullptr, nullptr, 0, nullptr);
  }
}

// Says a line that failed, and counts it.
void SayFailedLine(SessionState& state, ScriptRun& run, int number, const std::string& what) {
  SayLine(state, run.name, number, what);
  if (run.failed++ == 0) run.first_failed = number;
}

// Runs one line of the script; why it failed, empty when it held (or was
// blank). A stop signal that cut its wait short is no failure: the caller
// sees StopRequested.
std::string RunLine(SessionState& state, ScriptReader& script, const std::string& script_name, int number,
                    std::string text) {
  // A byte order mark an editor saved first is no part of the first verb.
  if (number == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (!kvui::WhyNotUtf8(text).empty()) return NotUtf8Line(text, script.Came());
  std::string error;
  const std::optional<ScriptLine> line = ParseScriptLine(text, number, &error);
  if (!line) return error;
  if (line->verb.empty()) return {};
  for (const LineKind& kind : SessionLineKinds()) {
    if (line->verb != kind.syntax.verb) continue;
    state.change_holds = false;
    std::string why = kind.handler(state, *line);
    // A right the line changed reaches the job's file now where it can,
    // whether or not the rest of the line held.
    if (state.rights != nullptr) {
      std::string kept = state.rights->KeepChanged(
          state, "session: " + Shown(script_name) + ":" + std::to_string(number) + ": " + Shown(line->text));
      if (why.empty()) why = std::move(kept);
    }
    // What the line printed is read by whoever drives the session.
    state.out->flush();
    if (why.empty()) return why;
    why = line->text + ": " + why;
    // A stop that cut the line's wait short is no failure of it, but a
    // change the line took holds all the same, and its words say what the
    // session's end does with it: they are said before the end.
    if (StopRequested() && state.change_holds) SayLine(state, script_name, number, why);
    return why;
  }
  return {};
}

// Runs the script's lines until its end, "quit" or a stop signal; a line
// that fails ends the run too where the run stops at one. Answers S_OK
// when every line held.
HRESULT RunScript(SessionState& state, ScriptReader& script, ScriptRun& run) {
  std::string text;
  // A line that waits on the disk for long says what it waits for.
  DiskWaitWatch disk_waits(*state.progress);
  for (int number = 1; !state.quit && script.Next(&text); ++number) {
    const DiskWaitWatch::Line line(disk_waits,
                                   "session: " + Shown(run.name + ":" + std::to_string(number)) + ": " + Shown(text));
    if (StopRequested()) return E_ABORT;
    const std::string why = RunLine(state, script, run.name, number, text);
    // A line whose wait a stop signal cut short did not fail: the session
    // stops, and says so once at its end.
    if (StopRequested()) return E_ABORT;
    if (!why.empty()) {
      SayFailedLine(state, run, number, why);
      if (run.failed_lines == FailedLines::kStop) return E_FAIL;
    }
    PumpFor(0);
  }
  if (run.failed == 0) return S_OK;
  // The lines were said as they failed, maybe hours ago: the exit code is
  // explained where it is read.
  *state.err << "kvhost: session: " << run.failed << (run.failed == 1 ? " line" : " lines")
             << " failed (the first: " << Shown(run.name) << ":" << run.first_failed << ")\n";
  return E_FAIL;
}

}  // namespace

HRESULT SessionCommand(const CommandContext& context) {
  if (!context.args.Has("job")) return UsageError(context, "needs --job");
  const std::string job_file = context.args.Value("job");
  std::optional<FailedLines> failed_lines;
  if (context.args.Has("failed-line")) {
    const std::string word = context.args.Value("failed-line");
    if (word != "stop" && word != "go-on") return UsageError(context, "--failed-line is stop or go-on, not '" + word + "'");
    failed_lines = word == "stop" ? FailedLines::kStop : FailedLines::kGoOn;
  }
  PromptAnswers answers(context.err);
  HRESULT hr = S_OK;
  if (context.args.Has("answers") && FAILED(hr = answers.Load(context.args.Value("answers")))) return hr;
  ScriptFile script_file;
  std::optional<std::string> script_text;
  std::string script_name = "-";
  if (context.args.Has("script")) {
    script_name = context.args.Value("script");
    if (!script_file.Open(script_name)) {
      if (StopRequested()) return E_ABORT;
      ReportFailure(context.err, script_name, "cannot run the session", "the script cannot be read", STG_E_READFAULT);
      return STG_E_READFAULT;
    }
    // A file is refused before anything of it runs; a script read as it
    // comes (a pipe) is refused at the line.
    if (script_file.IsRegularFile()) {
      script_text.emplace();
      if (!script_file.ReadWhole(&*script_text)) {
        ReportFailure(context.err, script_name, "cannot run the session", "the script cannot be read",
                      STG_E_READFAULT);
        return STG_E_READFAULT;
      }
      if (const std::string failure = FirstLineNotUtf8(*script_text, script_name); !failure.empty()) {
        context.err << "kvhost: session: " << failure << "\n";
        return E_INVALIDARG;
      }
    }
  }

  ScriptRun run;
  run.name = script_name;
  run.failed_lines = failed_lines ? *failed_lines
                     : script_text ? FailedLines::kStop
                                   : FailedLinesOf(script_file.fd() >= 0 ? script_file.fd() : STDIN_FILENO);

  RemoteSetupOptions remote;
  if (const std::string why = ReadRemoteSetupOptions(context.args, &remote); !why.empty())
    return UsageError(context, why);
  if (remote.given && FAILED(hr = ApplyRemoteSetup(remote))) {
    ReportFailure(context.err, job_file, "cannot run the session", "the remote collaboration module cannot be set up",
                  hr);
    return hr;
  }

  if (ComPtr<IOptionsStore> store = KVCoGetOptionsStore(context.environment)) KVSetSettingsStore(store.Get());
  SessionLogRecord log_record;
  LiveLog live_log(context.environment, context.out, log_record);
  std::optional<Job> job;
  if (FAILED(hr = LoadJob(context.environment, job_file, kLoadForUpdate, context.progress, &job, context.err))) return hr;
  ProjectEnvironment environment;
  if (FAILED(hr = environment.Open(context.environment, job->get(), context.err))) return hr;

  // The main window is up, as the office application's is while a user
  // works: the views and dialogs below it show, hidden tabs do not.
  if (HWND main = KVCoGetWindow(context.environment)) ShowWindow(main, SW_SHOW);

  SessionState state;
  state.root = context.environment;
  state.environment = environment.get();
  state.job = job->get();
  state.job_file = job_file;
  state.progress = &context.progress;
  state.out = &context.out;
  state.err = &context.err;
  state.log = &log_record;
  JobRights rights;
  if (SUCCEEDED(rights.Open(environment.get(), job->get(), job_file))) state.rights = &rights;
  ScriptReader reader(script_file.fd() >= 0 ? script_file.fd() : STDIN_FILENO, std::move(script_text));
  hr = RunScript(state, reader, run);
  // However the session ends, the users its lines changed are written, or
  // kept beside their store, or named; the rights it could not write are
  // named.
  EndRemoteUsers(state);
  rights.NameUnsaved(state);

  SayFileSendingsAtTheEnd();
  kv::views::CloseAllModuleViews();
  PumpFor(0);
  environment.WaitForHandedSessions(context.progress);
  return hr;
}

}  // namespace kvhost
