#include <optional>

#include "platform/framework/wrappers.h"
#include "platform/host/common_object_filter.h"
#include "project/object/project_ids.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/filter_access.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/job_selection.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/session_output.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/transfer_commands.h"

namespace kvhost {

HRESULT ExportCommand(const CommandContext& c) {
  const std::string& file = c.args.words[0];
  const char* what = "cannot export";
  if (!c.args.Has("filter")) return UsageError(c, "needs --filter PROGID");
  if (!c.args.Has("job")) return UsageError(c, "needs --job JOB");
  if (!MayWrite(file, what, c.args.Has("force"), c.err)) return STG_E_FILEALREADYEXISTS;
  const std::string& job_file = c.args.Value("job");

  std::optional<Job> source;
  HRESULT hr = LoadJob(c.environment, job_file, kLoadForReading, c.progress, &source, c.err);
  if (FAILED(hr)) return hr;
  // The export runs in the job's own environment, as the host runs it for
  // an open project: the filter finds the job there by its class.
  ProjectEnvironment job_environment;
  if (FAILED(hr = job_environment.Open(c.environment, source->get(), c.err))) return hr;
  IUnknown* env = job_environment.get();
  ComPtr<IExportFilter> filter;
  CLSID format{};
  if (FAILED(hr = MakeFilter(c.args.Value("filter"), what, filter, &format, c.err))) return hr;
  ComPtr<IPropertyObject> file_object;
  if (FAILED(hr = NewFileObject(env, format, file, what, file_object, c.err))) return hr;
  std::optional<Job> target;
  if (format == CLSID_KorvelToolsProject) target.emplace(file_object);

  // --only: the named objects of the job, with what they own and refer to.
  ComPtr<IObjectFilter> which;
  if (FAILED(hr = OnlyFilter(c, job_file, source->get(), c.args.Values("only"), what, &which))) {
    if (!target) file_object->DestroyObject(0, nullptr);
    return hr;
  }

  TComPropertyObjectSet sources = TComPropertyObjectSet::NewObj(1, false);
  sources.insert(source->get(), false);
  ComPtr<IEngineSession> session;
  hr = filter->CreateExportSession(file_object.Get(), sources.get(), which.Get(), env, 0, nullptr, &session);
  if (SUCCEEDED(hr))
    hr = RunSessionToEnd(session.Get(), env, FilterName(filter.Get(), env, c.args.Value("filter")), c.progress, "Exporting " + file);
  session.Reset();
  job_environment.WaitForHandedSessions(c.progress);
  PrintHostLog(c.environment, c.out);
  if (!target) file_object->DestroyObject(0, nullptr);
  if (FAILED(hr) && !(hr == E_ABORT && StopRequested())) {
    const std::string reason = LastSessionReason(c.environment);
    ReportFailure(c.err, file, what, reason.empty() ? ReasonOf(hr) : reason, hr);
  }
  return hr;
}

}  // namespace kvhost
