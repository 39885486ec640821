#include "tools/kvhost/report_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/com/loader.h"
#include "platform/framework/stored_value.h"
#include "platform/host/current_filter.h"
#include "platform/host/host_calls.h"
#include "platform/objcore/app_folders.h"
#include "platform/process/child_process.h"
#include "platform/shell/shell_execute.h"
#include "platform/text/letter_case.h"
#include "platform/text/letter_forms.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/job_selection.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/session_output.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

constexpr const char* kReportProgId = "Korvel.Report.1";
constexpr int32_t kFirstReportSubId = 2;  // 0 configures, 1 is the empty entry
constexpr const char* kReportsFile = "reports.yff";
// The demo's reports, which the build and an installation bring as an
// example in the application folder.
constexpr const char* kExampleReportsFile = "examples/reports.yff";

// The sub-command of the report `name` names, and in `stored` its name as
// the reports file holds it; -1 when none is, -2 when two or more are, which
// `matches` then names. Report names are unique whatever the case of their
// letters, so the name matches in any case, in every script, and whichever
// characters its letters are typed in (Unicode's composed form); the exact name
// comes first, since names stored equal but for case (before they had to
// differ in more) are kept, and only such a name tells them apart.
int32_t ReportSubId(IPropertyObjectCommand* command, IUnknown* environment, const std::string& name,
                    std::vector<std::string>* names, std::string* stored, std::vector<std::string>* matches) {
  uint32_t count = 0;
  command->get_SubIdCount(&count);
  int32_t exact = -1;
  int32_t found = -1;
  for (int32_t sub = kFirstReportSubId; sub < static_cast<int32_t>(count); ++sub) {
    YString text;
    if (command->get_Name(sub, environment, &text) != S_OK) continue;
    names->push_back(text);
    if (text == name && exact < 0) exact = sub, *stored = text;
    if (!kv::text::SameLettersBlind(kv::text::ComposedForm(text), kv::text::ComposedForm(name))) continue;
    matches->push_back(text);
    if (found < 0) found = sub;
  }
  if (exact >= 0) return exact;
  if (matches->size() > 1) return -2;
  if (found >= 0) *stored = matches->front();
  return found;
}

// How reports come to be where there are none: the reports file is the
// user folder's, else the application folder's.
std::string NoReportsReason() {
  const std::string user = GetUserDir() + kReportsFile;
  const std::string app = GetAppDir() + kReportsFile;
  // A folder that cannot be looked into counts as one without the file.
  std::error_code ec;
  const bool user_has_one = std::filesystem::exists(user, ec);
  const bool app_has_one = std::filesystem::exists(app, ec);
  std::string reason = "no user reports are defined (";
  if (user_has_one || app_has_one)
    reason += (user_has_one ? user : app) + " holds none";
  else
    reason += "there is neither " + user + " nor " + app;
  reason += "). Reports are defined in the report command's configuration dialog: kvhost run --command " +
            std::string(kReportProgId) + ":0 --job JOB --answers FILE (tools/kvhost/README.md)";
  if (const std::string example = GetAppDir() + kExampleReportsFile; std::filesystem::exists(example, ec))
    reason += "; or copy the example " + example + " (the demo's two survey reports) to " + user;
  return reason;
}

// The program of that name in a folder of PATH; the name itself when none
// holds it (its start then fails and says so).
std::string ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t begin = 0; begin <= folders.size();) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
    const std::string program = folder + "/" + name;
    if (::access(program.c_str(), X_OK) == 0) return program;
    begin = end + 1;
  }
  return name;
}

// Starts the request's program (the viewer, or the desktop's opener for a
// document) and waits until it exits; its exit status, -1 when it cannot
// start or did not end by itself. It runs in a process group of its own
// with no signal blocked (kvhost blocks SIGINT and SIGTERM for a thread of
// its own to take, which a program must not inherit: it could not be
// stopped), and a stop ends that group: nothing kvhost started outlives
// it, nor shows a report whose file is gone.
int RunAndWait(const kvshell::ShellExecuteRequest& request) {
  kv::process::SpawnOptions options;
  const bool viewer = request.verb == "open";
  if (viewer) {
    options.argv = {request.file, request.parameters};
  } else {
    options.argv = {ProgramOnPath("xdg-open"), request.file};
  }
  if (StopRequested()) return -1;
  kv::process::ChildProcess program;
  if (!program.Start(options, nullptr)) return -1;
  EndGroupOnStop(program.process_group());
  while (!program.HasExited(std::chrono::hours(1))) {
  }
  // What the viewer started (its browser's processes) goes with it; the
  // program the opener started for a document stays, unless kvhost stops.
  if (viewer || StopRequested()) program.Terminate();
  ForgetGroupOnStop(program.process_group());
  return program.exit_code();
}

}  // namespace

HRESULT ReportCommand(const CommandContext& context) {
  const char* what = "cannot run the report";
  if (!context.args.Has("job")) return UsageError(context, "needs --job JOB");
  if (!context.args.Has("report")) return UsageError(context, "needs --report NAME");
  const std::string job_file = context.args.Value("job");
  std::string name = context.args.Value("report");
  const std::string out = context.args.Value("out");
  const bool with_out = context.args.Has("out");
  if (with_out && out.empty()) return UsageError(context, "--out needs a file name");
  if (with_out && context.args.Has("show")) return UsageError(context, "--show and --out exclude each other");
  if (with_out && !MayWriteReport(out, "cannot write the report", context.err)) return STG_E_FILEALREADYEXISTS;

  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kReportProgId, &clsid);
  if (FAILED(hr)) {
    ReportFailure(context.err, kReportProgId, what, "the report module is not registered", hr);
    return hr;
  }
  std::optional<Job> job;
  if (FAILED(hr = LoadJob(context.environment, job_file, kLoadForReading, context.progress, &job, context.err)))
    return hr;
  ProjectEnvironment job_environment;
  if (FAILED(hr = job_environment.Open(context.environment, job->get(), context.err))) return hr;
  IUnknown* environment = job_environment.get();
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  if (FAILED(hr = SelectObjects(context, job_file, job->get(), what, &selection))) return hr;
  ComPtr<IObjectFilter> only;
  if (FAILED(hr = OnlyFilter(context, job_file, job->get(), context.args.Values("only"), what, &only))) return hr;
  if (only && FAILED(hr = KVCoSetCurrentFilter(environment, only.Get()))) return hr;

  ComPtr<IUnknown> object;
  ComPtr<IPropertyObjectCommand> command;
  if (FAILED(hr = KVCoFindObject(environment, clsid, &object)) || !(command = object.As<IPropertyObjectCommand>())) {
    ReportFailure(context.err, kReportProgId, what, "the report command cannot be made", FAILED(hr) ? hr : E_NOINTERFACE);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  std::vector<std::string> names, matches;
  std::string stored;
  const int32_t sub_id = ReportSubId(command.Get(), environment, name, &names, &stored, &matches);
  if (sub_id == -2) {
    std::string both;
    for (size_t i = 0; i < matches.size(); ++i)
      both += (i == 0 ? "'" : i + 1 == matches.size() ? " and '" : ", '") + matches[i] + "'";
    ReportFailure(context.err, name, what,
                  std::to_string(matches.size()) + " user reports have this name whatever the case of its letters, " +
                      both + ": give one as it is written",
                  E_INVALIDARG);
    return E_INVALIDARG;
  }
  if (sub_id < 0) {
    std::string known;
    for (const std::string& n : names) known += (known.empty() ? "" : ", ") + ("'" + n + "'");
    ReportFailure(context.err, name, what,
                  known.empty() ? NoReportsReason() : "no user report has this name (there are " + known + ")",
                  E_INVALIDARG);
    return E_INVALIDARG;
  }
  // The report command matches its own names exactly.
  name = stored;

  ComPtr<IPropStorage> storage;
  if (with_out) {
    if (FAILED(hr = KVCoCreatePropStorage(&storage))) return hr;
    storage->WriteValue("ReportName", TStoredBinValue::Text(name));
    storage->WriteValue("OutputPath", TStoredBinValue::Text(out));
  }
  kvshell::ResetShellExecuteRequests();
  const size_t log_section = HostLogSectionCount(context.environment);
  // Only what the host would offer runs from the command line.
  ComPtr<IUnknown> result;
  hr = KVCoCanExecCommand(environment, clsid, selection.get(), sub_id, 0);
  if (hr == S_OK)
    hr = KVCoExecCommand(environment, clsid, selection.get(), sub_id, 0, nullptr, storage.Get(), &result, false);
  if (hr == S_FALSE && !result)
    context.err << "kvhost: " << Shown(name)
                << ": the report does not apply to what was chosen, or has nothing to run\n";
  if (SUCCEEDED(hr) && result) {
    if (auto session = result.As<IEngineSession>()) {
      result.Reset();
      hr = RunSessionToEnd(session.Get(), environment, name, context.progress, "Report " + name);
      // The report module wrote the file whole under its name.
      if (hr == S_OK && with_out) NoteOutputPublished(out);
    }
  }
  if (hr != E_ABORT) job_environment.WaitForHandedSessions(context.progress);
  PrintHostLog(context.environment, context.out);
  // What a report that was made logged as errors or warnings is missing
  // from it or shows otherwise (a picture that could not be saved, a name
  // without a character it cannot hold): each is a warning of the run.
  if (hr == S_OK)
    for (const std::string& shortfall : SessionShortfalls(context.environment, log_section))
      WarnOfRun(context.err, name + ": " + shortfall);
  const std::vector<kvshell::ShellExecuteRequest> shows = kvshell::ShellExecuteRequests();
  for (const kvshell::ShellExecuteRequest& request : shows) {
    context.out << "show\t" << Shown(request.verb == "open" ? request.file : request.verb) << "\t"
                << Shown(request.verb == "open" ? request.parameters : request.file) << "\n";
    // Said before the program starts, and before anything it says.
    if (context.args.Has("show")) context.out.flush();
    // A stop ends the viewer: that is no viewer that could not show it.
    if (context.args.Has("show") && RunAndWait(request) != 0 && !StopRequested())
      WarnOfRun(context.err,
                "the report could not be shown with " + (request.verb == "open" ? request.file : "xdg-open"));
  }
  // The file a show line names lies in kvhost's temporary folder, which
  // goes when kvhost ends: unless it was viewed, the user is told so, and a
  // run whose report is gone is no run done without a word.
  if (!shows.empty() && !context.args.Has("show"))
    WarnOfRun(context.err,
              "the report was not kept: its file is removed when kvhost ends; --out FILE keeps it, --show views it");
  if (FAILED(hr) && hr != E_ABORT) {
    const std::string reason = LastSessionReason(context.environment);
    ReportFailure(context.err, name, "the report failed", reason.empty() ? ReasonOf(hr) : reason, hr);
  }
  return hr;
}

}  // namespace kvhost
