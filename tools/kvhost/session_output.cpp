#include "tools/kvhost/session_output.h"

#include <limits>
#include <optional>
#include <set>

#include "platform/host/host_environment.h"
#include "platform/ui/dispatcher.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// A log line's kind as its number and its word: "4 error".
std::string LogKindText(int32_t kind) {
  const char* word = LogKindName(kind);
  return std::to_string(kind) + (word != nullptr ? std::string(" ") + word : std::string());
}

// The sections of the sessions kvhost ran itself: named after the command,
// each says which command ran even when the command logged nothing.
std::set<YString>& SessionsRun() {
  static auto* names = new std::set<YString>;
  return *names;
}

// Whether a top section says anything: a line, a code or a section of its
// own (a module names its steps by sections, "Load File Finished"). The
// sections every job's agents open (the remote server's and client's) stay
// empty unless they are used.
bool SaysSomething(const TLogSection& section) {
  return !section.lines.empty() || section.stream_code != 0 || !section.sections.empty();
}

void PrintSection(const TLogSection& section, int depth, std::ostream& out) {
  if (depth == 1 && !SaysSomething(section) && SessionsRun().count(section.name) == 0) return;
  if (depth > 0) {
    // A top section is named after the command that ran, by its menu text.
    out << std::string(static_cast<size_t>(depth), '#') << " "
        << (depth == 1 ? ShownMenuText(section.name) : Shown(section.name));
    if (section.stream_code != 0) out << " (" << Hex(section.stream_code) << ")";
    out << "\n";
  }
  // One line each, whatever the names in the text hold.
  for (const TLogLine& line : section.lines) out << LogKindText(line.kind) << "\t" << Shown(line.text) << "\n";
  for (const TLogSection& child : section.sections) PrintSection(child, depth + 1, out);
}

// The last error line (kind 4) of the section in the order the log prints
// it, the last event line (kind 2: what a reader reports of a file) and the
// last report line (kind 50: a run's summary).
// Information lines (the session's status text among them) say nothing of
// why it ended.
void FindReason(const TLogSection& section, const TLogLine** error, const TLogLine** event,
                const TLogLine** report) {
  for (const TLogLine& line : section.lines) {
    if (line.text.empty()) continue;
    if (line.kind == kLogError) *error = &line;
    if (line.kind == kLogEvent) *event = &line;
    if (line.kind == kLogReport) *report = &line;
  }
  for (const TLogSection& child : section.sections) FindReason(child, error, event, report);
}

void CollectLines(const TLogSection& section, bool warnings, std::vector<std::string>* lines) {
  for (const TLogLine& line : section.lines)
    if ((line.kind == kLogError || (warnings && line.kind == kLogWarning)) && !line.text.empty())
      lines->push_back(line.text);
  for (const TLogSection& child : section.sections) CollectLines(child, warnings, lines);
}

TLogSection HostLog(IUnknown* environment) {
  TLogSection log;
  if (THostEnvironment* host = THostEnvironment::From(environment)) KVCoGetLogSection(host->Log(), &log);
  return log;
}

}  // namespace

std::string SessionFinalText(IEngineSession* session) {
  BSTR text = nullptr;
  std::string final_text;
  if (SUCCEEDED(session->GetFinalText(&text)) && text != nullptr) {
    final_text = Utf16ToUtf8(text);
    SysFreeString(text);
  }
  return final_text;
}

std::string PlainMenuText(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    plain.push_back(text[i]);
  }
  return plain;
}

std::string ShownMenuText(const std::string& text) {
  const std::string plain = PlainMenuText(text);
  std::string shown;
  for (size_t start = 0;;) {
    const size_t level_end = plain.find('\\', start);
    shown += Shown(std::string_view(plain).substr(start, level_end - start));
    if (level_end == std::string::npos) break;
    shown += '\\';
    start = level_end + 1;
  }
  return shown;
}

std::string SessionStatus(IEngineSession* session, const std::string& name) {
  BSTR text = nullptr;
  std::string status;
  if (SUCCEEDED(session->GetStatusText(&text)) && text != nullptr) {
    status = Utf16ToUtf8(text);
    SysFreeString(text);
  }
  return status.empty() ? name : status;
}

HRESULT RunSessionToEnd(IEngineSession* session, IUnknown* environment, const YString& name,
                        ProgressDisplay& progress, const std::string& title, const std::string& commit_title) {
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) return E_INVALIDARG;
  std::optional<HRESULT> ended;
  bool committing = false;
  // The commit runs on this thread, inside the runner: the worker's line
  // ends before it (at 100 % when the worker ended well, whatever per cent
  // it last reported), and the commit's line shows while it lasts.
  const auto ending = [&](bool commit) {
    if (!commit || commit_title.empty()) return;
    uint8_t percent = 0;
    const HRESULT state = session->GetProgressState(&percent);
    progress.Update(state == S_OK ? 100 : percent, SessionStatus(session, title));
    progress.Update(0, commit_title);
    committing = true;
  };
  const YString section = name.empty() ? YString("Session") : name;
  if (!name.empty()) SessionsRun().insert(section);
  const HRESULT hr = host->Runner().Run(session, environment, host->Log(), section,
                                        [&ended](HRESULT end) { ended = end; }, ending);
  if (hr != S_OK && !ended) return hr;
  kvui::PumpUntil(
      [&] {
        if (!ended && StopRequested()) host->Runner().Cancel(session);
        if (!ended) {
          uint8_t percent = 0;
          session->GetProgressState(&percent);
          progress.Update(percent, SessionStatus(session, title));
        }
        return ended.has_value();
      },
      std::numeric_limits<uint32_t>::max());
  if (SUCCEEDED(*ended)) {
    // The last per cent, set just before the session ended, is shown too;
    // a session that ended well has done all its work, whatever per cent
    // it last reported.
    uint8_t percent = 0;
    session->GetProgressState(&percent);
    progress.Update(*ended == S_OK ? 100 : percent, committing ? commit_title : SessionStatus(session, title));
  }
  progress.Done();
  return *ended;
}

void PrintHostLog(IUnknown* environment, std::ostream& out) { PrintSection(HostLog(environment), 0, out); }

std::string LastSessionReason(IUnknown* environment) {
  const TLogSection log = HostLog(environment);
  if (log.sections.empty()) return {};
  const TLogLine* error = nullptr;
  const TLogLine* event = nullptr;
  const TLogLine* report = nullptr;
  FindReason(log.sections.back(), &error, &event, &report);
  const TLogLine* line = error != nullptr ? error : event != nullptr ? event : report;
  return line != nullptr ? line->text : std::string();
}

size_t HostLogSectionCount(IUnknown* environment) { return HostLog(environment).sections.size(); }

size_t HostLogTopLineCount(IUnknown* environment) { return HostLog(environment).lines.size(); }

std::vector<std::string> HostLogTopErrors(IUnknown* environment, size_t from) {
  const TLogSection log = HostLog(environment);
  std::vector<std::string> errors;
  for (size_t i = from; i < log.lines.size(); ++i)
    if (log.lines[i].kind == kLogError && !log.lines[i].text.empty()) errors.push_back(log.lines[i].text);
  return errors;
}

std::vector<std::string> SessionErrors(IUnknown* environment, size_t index) {
  const TLogSection log = HostLog(environment);
  std::vector<std::string> errors;
  if (index < log.sections.size()) CollectLines(log.sections[index], false, &errors);
  return errors;
}

std::vector<std::string> SessionShortfalls(IUnknown* environment, size_t index) {
  const TLogSection log = HostLog(environment);
  std::vector<std::string> lines;
  if (index < log.sections.size()) CollectLines(log.sections[index], true, &lines);
  return lines;
}

}  // namespace kvhost
