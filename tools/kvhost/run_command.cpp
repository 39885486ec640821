#include "tools/kvhost/run_command.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/com/loader.h"
#include "platform/framework/com_object.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/shell/shell_execute.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/job_selection.h"
#include "tools/kvhost/kept_reports.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/prompt_answers.h"
#include "tools/kvhost/run_parameters.h"
#include "tools/kvhost/session_output.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

bool ParseTarget(const std::string& text, RunTarget* target, std::string* error) {
  const size_t colon = text.rfind(':');
  target->progid = text.substr(0, colon);
  if (target->progid.empty()) {
    *error = "--command needs a ProgID";
    return false;
  }
  if (colon == std::string::npos) return true;
  const std::string sub = text.substr(colon + 1);
  if (sub.empty() || sub.size() > 5 || sub.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(sub) > 0xFFFF) {
    *error = "not a sub-command number (0 to 65535): '" + sub + "'";
    return false;
  }
  target->sub_id = std::stoi(sub);
  return true;
}

namespace {

YString CommandName(IUnknown* environment, REFCLSID clsid, int32_t sub_id) {
  ComPtr<IUnknown> command;
  YString name;
  if (SUCCEEDED(KVCoFindObject(environment, clsid, &command)))
    if (auto c = command.As<IPropertyObjectCommand>()) c->get_Name(sub_id, environment, &name);
  return PlainMenuText(name);
}

}  // namespace

HRESULT RunCommand(const CommandContext& context) {
  RunTarget target;
  std::string error;
  if (!context.args.Has("command")) return UsageError(context, "needs --command PROGID[:SUB]");
  if (!ParseTarget(context.args.Value("command"), &target, &error)) return UsageError(context, error);
  RunParameters params;
  HRESULT hr = params.Parse(context);
  if (FAILED(hr)) return hr;
  // A report the command composes (the report configuration's "Execute")
  // lies in kvhost's temporary folder: --out keeps it, never over a file.
  const std::string out = context.args.Value("out");
  if (context.args.Has("out") && out.empty()) return UsageError(context, "--out needs a file name");
  if (context.args.Has("out") && !MayKeepReportAs(out, context.err)) return STG_E_FILEALREADYEXISTS;

  PromptAnswers answers(context.err);
  if (context.args.Has("answers") && FAILED(hr = answers.Load(context.args.Value("answers")))) return hr;

  CLSID clsid{};
  hr = CLSIDFromProgID(target.progid.c_str(), &clsid);
  if (FAILED(hr)) {
    ReportFailure(context.err, target.progid, "cannot run the command", "no class is registered under this name",
                  hr);
    return hr;
  }
  if (FAILED(hr = params.MakeStorage(context, target.progid, "cannot run the command"))) return hr;
  // With --job the command runs in the job's own environment on what
  // --select names, else on the whole job; without it, on nothing.
  const bool with_job = context.args.Has("job");
  const std::string job_file = context.args.Value("job");
  const std::string save_file = context.args.Value("save");
  if (!with_job && (context.args.Has("select") || context.args.Has("save")))
    return UsageError(context, "--select and --save need --job JOB");
  if (context.args.Has("save") &&
      !MayWrite(save_file, "cannot save the job", context.args.Has("force"), context.err))
    return STG_E_FILEALREADYEXISTS;
  kvshell::ResetShellExecuteRequests();
  std::optional<Job> job;
  ProjectEnvironment job_environment;
  IUnknown* environment = context.environment;
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  if (with_job) {
    const uint32_t mode = save_file == job_file ? kLoadForUpdate : kLoadForReading;
    if (FAILED(hr = LoadJob(context.environment, job_file, mode, context.progress, &job, context.err)))
      return hr;
    if (FAILED(hr = job_environment.Open(context.environment, job->get(), context.err))) return hr;
    environment = job_environment.get();
    if (FAILED(hr = SelectObjects(context, job_file, job->get(), "cannot run the command", &selection))) return hr;
  }

  // A run with a storage is a scripted run of its own kind (a report run
  // takes its report's name from it), so the command gets one only when
  // the command line gives parameters.
  ComPtr<IUnknown> result;
  std::string nothing_came;  // the run's own words when its result is nothing
  const size_t log_section = HostLogSectionCount(context.environment);
  // Only what the host would offer runs from the command line.
  hr = KVCoCanExecCommand(environment, clsid, selection.get(), target.sub_id, 0);
  if (hr == S_FALSE) nothing_came = kNotOffered;
  if (hr == S_OK)
    hr = KVCoExecCommand(environment, clsid, selection.get(), target.sub_id, 0, nullptr,
                         params.any() ? params.storage() : nullptr, &result, false);
  if (SUCCEEDED(hr) && result) {
    if (auto session = result.As<IEngineSession>()) {
      result.Reset();
      const YString name = CommandName(environment, clsid, target.sub_id);
      hr = RunSessionToEnd(session.Get(), environment, name, context.progress,
                           name.empty() ? "Running " + target.progid : std::string(name));
      // A run that ends well may have come to nothing ("Can not process any
      // of 1 vectors"): its closing words are then one of its errors.
      if (hr == S_OK) {
        const std::string final_text = SessionFinalText(session.Get());
        const std::vector<std::string> errors = SessionErrors(context.environment, log_section);
        if (!final_text.empty() && std::find(errors.begin(), errors.end(), final_text) != errors.end()) {
          nothing_came = final_text;
          hr = S_FALSE;
        }
      }
    }
  }
  if (with_job && hr != E_ABORT) job_environment.WaitForHandedSessions(context.progress);
  PrintHostLog(context.environment, context.out);
  if (hr != E_ABORT) {
    if (const HRESULT kept = KeepShownReports(ShownReportFiles(), out, context.err); FAILED(kept)) return kept;
  }
  hr = answers.NothingIfCancelled(hr);
  if (nothing_came == kNotOffered)
    context.err << "kvhost: " << Shown(context.args.Value("command")) << ": " << kNotOffered
                << ": nothing came of the run\n";
  else if (!nothing_came.empty())
    context.err << "kvhost: " << Shown(target.progid) << ": nothing came of the run: " << Shown(nothing_came) << "\n";
  if (with_job && (hr == S_OK || hr == S_FALSE) && context.args.Has("save")) {
    const HRESULT saved = SaveJob(job->get(), save_file, context.progress, context.err, context.args.Has("force"));
    if (FAILED(saved)) return saved;
    NoteOutputPublished(save_file);
    if (hr != S_OK)
      context.err << "kvhost: " << Shown(save_file)
                  << ": the job was saved all the same, with what the run changed in it\n";
  }
  params.WarnUnread(context.err, "command");
  // A code that is neither a failure nor S_OK or S_FALSE ends the run as a
  // failure too: the session's log says why.
  if (hr != S_OK && hr != S_FALSE && hr != E_ABORT) {
    const std::string reason = LastSessionReason(context.environment);
    ReportFailure(context.err, target.progid, "the command failed", reason.empty() ? ReasonOf(hr) : reason, hr);
  }
  return hr;
}

}  // namespace kvhost
