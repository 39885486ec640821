// The session lines that work on the job itself: placing a file into its
// incoming folder, undo, expectations on its points, saving and dumping it,
// what the log keeps, waiting and quitting.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/framework/environment.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/host/host_environment.h"
#include "platform/shell/new_file.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/session_job_rights.h"
#include "tools/kvhost/session_script.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

namespace fs = std::filesystem;

// Whether the job owns a point of that name.
bool HasPoint(IPropertyObject* job, const std::string& name) {
  for (const ComPtr<IPropertyObject>& member : MembersOf(job))
    if (ClassNameOf(member.Get()) == "Point" && TextOf(member.Get(), 1) == name) return true;
  return false;
}

// A writer hands a finished file over by moving it into the folder, so
// that the reader never sees it half written: it writes under a name the
// server does not take ("change.part") and gives the file its own name
// ("change.xml") in the move, which never replaces a file (or link) of that
// name. Across file systems it is first copied under a hidden name in the
// folder itself.
std::string PlaceIn(SessionState& state, const ScriptLine& line) {
  const fs::path source = line.args[0];
  const fs::path folder = state.job_file + ".data/in";
  const fs::path name = line.args.size() > 1 ? fs::path(line.args[1]) : source.filename();
  if (name.empty() || name.has_parent_path() || name == "." || name == "..")
    return "not a file name: '" + name.string() + "'";
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return "no such file: " + source.string();
  fs::create_directories(folder, ec);
  if (ec) return "cannot make " + folder.string() + ": " + ec.message();
  const fs::path target = folder / name;
  const auto moved = [&](int error) -> std::string {
    if (error == 0) {
      NoteFileWritten(target.string());
      return {};
    }
    if (error == EEXIST) return target.string() + " exists already";
    return "cannot move it into " + folder.string() + ": " + std::generic_category().message(error);
  };
  const int error = kvshell::PublishWithoutReplacing(source, target);
  if (error != EXDEV) return moved(error);
  kvshell::TNewFile partial;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  int copied = in < 0 ? errno : partial.Create(target);
  if (copied == 0) copied = partial.WriteFrom(in);
  if (in >= 0) ::close(in);
  if (copied == 0) copied = partial.Publish();
  if (copied == 0) fs::remove(source, ec);
  return moved(copied);
}

std::string Undo(SessionState& state, const ScriptLine&) {
  TEnvironment* environment = TEnvironment::From(state.environment);
  IOleUndoManager* manager = environment != nullptr ? environment->GetUndoManager() : nullptr;
  if (manager == nullptr) return "the job's environment keeps no undo steps";
  if (manager->GetStepCount(0) == 0) {
    *state.out << "undo: nothing to undo\n";
    return {};
  }
  YString name;
  manager->GetStepName(0, 0, &name);
  const HRESULT hr = manager->UndoTo(nullptr);
  if (FAILED(hr)) return "undoing \"" + std::string(name) + "\" failed";
  *state.out << "undo: " << Shown(name) << "\n";
  return {};
}

std::string ExpectPoint(SessionState& state, const ScriptLine& line, bool present) {
  const std::optional<double> timeout = TimeoutArg(line, 1);
  if (!timeout) return "not a timeout in seconds: '" + line.args[1] + "'";
  const std::string& name = line.args[0];
  if (PumpUntil(*timeout, [&] { return HasPoint(state.job, name) == present; })) return {};
  return std::string("the job ") + (present ? "has no point " : "still has the point ") + name;
}

// A session line writes no file over another: a script has no --force.
// Any other name it cannot write is said as the commands say it (a link
// that points nowhere, a folder, a folder that is missing, a name too long).
std::string Taken(const std::string& file) {
  const std::string trouble =
      NewFileTrouble(file, "the file exists; a session line replaces no file but its job's own");
  return trouble.empty() ? std::string() : file + ": " + trouble;
}

std::string Save(SessionState& state, const ScriptLine& line) {
  const std::string file = line.args.empty() ? state.job_file : line.args[0];
  if (file != state.job_file)
    if (std::string taken = Taken(file); !taken.empty()) return taken;
  const HRESULT hr = SaveJob(state.job, file, *state.progress, *state.err);
  if (FAILED(hr)) return "the job was not saved as " + file;
  NoteFileWritten(file);
  if (file == state.job_file && state.rights != nullptr) state.rights->Saved();
  return {};
}

std::string Dump(SessionState& state, const ScriptLine& line) {
  if (std::string taken = Taken(line.args[0]); !taken.empty()) return taken;
  std::ostringstream text;
  PrintJob(state.job, text);
  const std::string bytes = text.str();
  kvshell::TNewFile out;
  int error = out.Create(line.args[0]);
  if (error == 0) error = out.Write(bytes.data(), bytes.size());
  if (error == 0) error = out.Publish();
  if (error == EEXIST) return Taken(line.args[0]);
  if (error != 0) return "cannot write " + line.args[0] + ": " + std::generic_category().message(error);
  NoteFileWritten(line.args[0]);
  return {};
}

// The sections at `path` ("Remote Client/Connection") below `section`.
void FindSections(const TLogSection& section, const std::vector<std::string>& path, size_t depth,
                  std::vector<const TLogSection*>* found) {
  for (const TLogSection& child : section.sections) {
    if (std::string(child.name) != path[depth]) continue;
    if (depth + 1 == path.size()) found->push_back(&child);
    else FindSections(child, path, depth + 1, found);
  }
}

// What the log keeps of a section, as the office application's log window
// shows it: the log prints every line as it is written, but a section
// written for as long as a server runs keeps only its newest ones.
std::string KeptLog(SessionState& state, const ScriptLine& line) {
  std::vector<std::string> path;
  for (size_t at = 0; at <= line.args[0].size();) {
    const size_t end = std::min(line.args[0].find('/', at), line.args[0].size());
    path.push_back(line.args[0].substr(at, end - at));
    at = end + 1;
  }
  TLogSection log;
  THostEnvironment* host = THostEnvironment::From(state.root);
  if (host == nullptr || FAILED(KVCoGetLogSection(host->Log(), &log))) return "the host keeps no log";
  std::vector<const TLogSection*> found;
  FindSections(log, path, 0, &found);
  if (found.empty()) return "the log has no section " + line.args[0];
  // Each line in one piece: the log's own lines are printed meanwhile from
  // the threads that write them. A kept line shows as the log's line did
  // when it was written ("log KIND SECTION: TEXT").
  for (const TLogSection* section : found) {
    *state.out << "kept-log " + Shown(line.args[0]) + ": " + std::to_string(section->lines.size()) + " lines\n";
    for (const TLogLine& kept : section->lines)
      *state.out << "kept: " + std::to_string(kept.kind) + "\t" + Shown(kept.text) + "\n";
  }
  return {};
}

std::string Sleep(SessionState&, const ScriptLine& line) {
  const std::string& text = line.args[0];
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return "not a number of milliseconds: '" + text + "'";
  PumpFor(std::stoull(text));
  return {};
}

}  // namespace

std::vector<LineKind> JobSessionLines() {
  return {
      {{"place-in", 1, 2, false, "FILE [NAME]"}, PlaceIn},
      {{"undo", 0, 0, false, ""}, Undo},
      {{"expect-point", 1, 2, false, "NAME [TIMEOUT]"},
       [](SessionState& s, const ScriptLine& l) { return ExpectPoint(s, l, true); }},
      {{"expect-no-point", 1, 2, false, "NAME [TIMEOUT]"},
       [](SessionState& s, const ScriptLine& l) { return ExpectPoint(s, l, false); }},
      {{"save", 0, 1, false, "[FILE]"}, Save},
      {{"dump", 1, 1, false, "FILE"}, Dump},
      {{"kept-log", 1, 1, false, "SECTION"}, KeptLog},
      {{"sleep", 1, 1, false, "MS"}, Sleep},
      {{"quit", 0, 0, false, ""},
       [](SessionState& s, const ScriptLine&) {
         s.quit = true;
         return std::string();
       }},
  };
}

}  // namespace kvhost
