#include <optional>
#include <string>
#include <vector>

#include "platform/framework/wrappers.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/objects/host_classes.h"
#include "project/KVProject.h"
#include "tools/kvhost/exchange_file_check.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/file_sniffing.h"
#include "tools/kvhost/filter_access.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/job_selection.h"
#include "tools/kvhost/job_subset.h"
#include "tools/kvhost/kml_content.h"
#include "tools/kvhost/private_output.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/session_output.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/transfer_commands.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

// An exchange file of a part names the objects its elements refer to by
// their ids: one whose element the export could not write points nowhere.
// Such a file is not published unless `force`, and then with a warning.
HRESULT CheckPartsReferences(const std::string& written, const std::string& file, bool force, const char* what,
                             std::ostream& err) {
  if (SniffFile(written) != FileKind::kExchangeFile) return S_OK;
  const std::vector<ExchangeFileFinding> unheld = UnheldReferences(written);
  if (unheld.empty()) return S_OK;
  constexpr size_t kShown = 3;
  std::string text = std::to_string(unheld.size()) +
                     (unheld.size() == 1 ? " reference names an object" : " references name objects") +
                     " an exchange file cannot carry (";
  for (size_t i = 0; i < unheld.size() && i < kShown; ++i) text += (i == 0 ? "" : "; ") + unheld[i].text;
  text += unheld.size() > kShown ? "; ...)" : ")";
  if (!force) {
    ReportFailure(err, file, what, text + "; give --force to export the part with them pointing nowhere", E_FAIL);
    return E_FAIL;
  }
  WarnOfRun(err, file + ": " + text);
  return S_OK;
}

}  // namespace

HRESULT ExportCommand(const CommandContext& c) {
  const std::string& file = c.args.words[0];
  const char* what = "cannot export";
  if (!c.args.Has("filter")) return UsageError(c, "needs --filter PROGID");
  if (!c.args.Has("job")) return UsageError(c, "needs --job JOB");
  const bool force = c.args.Has("force");
  if (!MayWrite(file, what, force, c.err)) return STG_E_FILEALREADYEXISTS;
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
  // The session writes into a folder of kvhost's own beside FILE; what it
  // wrote is moved into place when it ended well.
  PrivateOutput output;
  if (FAILED(hr = output.Make(file, what, c.err))) return hr;
  ComPtr<IPropertyObject> file_object;
  if (FAILED(hr = NewFileObject(env, format, output.file(), what, file_object, c.err))) return hr;
  // A plain file format (KML's) may write files of its own beside FILE.
  const bool plain_file = file_object->is_CLSID(CLSID_HostFileObject) == S_OK;
  if (plain_file && !MayWriteIconsBeside(file, c.args.Value("filter"), force, what, c.err)) {
    file_object->DestroyObject(0, nullptr);
    return STG_E_FILEALREADYEXISTS;
  }
  std::optional<Job> target;
  if (format == CLSID_KorvelToolsProject) target.emplace(file_object);

  // --only: the named objects of the job, with all they need to be read as
  // the job holds them, whatever the format: a part cut off one level deep
  // would be a broken job, or an exchange file whose references point
  // nowhere.
  ComPtr<IObjectFilter> which;
  if (FAILED(hr = OnlyFilter(c, job_file, source->get(), c.args.Values("only"), what, &which))) {
    if (!target) file_object->DestroyObject(0, nullptr);
    return hr;
  }
  if (which) {
    TComPropertyObjectSet part;
    if (FAILED(hr = JobSubset(source->get(), which.Get(), &part)) ||
        FAILED(hr = KVCoCreateCommonObjectFilter(&which, part.get(), false, false, false, env))) {
      if (!target) file_object->DestroyObject(0, nullptr);
      ReportFailure(c.err, file, what, hr);
      return hr;
    }
  }

  TComPropertyObjectSet sources = TComPropertyObjectSet::NewObj(1, false);
  sources.insert(source->get(), false);
  ComPtr<IEngineSession> session;
  const size_t log_section = HostLogSectionCount(c.environment);
  hr = filter->CreateExportSession(file_object.Get(), sources.get(), which.Get(), env, 0, nullptr, &session);
  if (SUCCEEDED(hr))
    hr = RunSessionToEnd(session.Get(), env, FilterName(filter.Get(), env, c.args.Value("filter")), c.progress, "Exporting " + file);
  session.Reset();
  job_environment.WaitForHandedSessions(c.progress);
  PrintHostLog(c.environment, c.out);
  // What the job keeps of classes this build does not know reaches a job
  // file only with every object it may refer to; no other format takes it.
  const std::vector<UnknownClass> unknown = UnknownClassesOf(source->get());
  const bool unknown_kept = target && !UnknownClassesOf(target->get()).empty();
  if (!target) file_object->DestroyObject(0, nullptr);
  target.reset();
  // The session names the private file; the user knows FILE.
  const auto as_user_names_it = [&](std::string text) {
    for (size_t at; (at = text.find(output.file())) != std::string::npos;) text.replace(at, output.file().size(), file);
    return text;
  };
  if (FAILED(hr) && !(hr == E_ABORT && StopRequested())) {
    const std::string reason = as_user_names_it(LastSessionReason(c.environment));
    ReportFailure(c.err, file, what, reason.empty() ? ReasonOf(hr) : reason, hr);
  }
  if (SUCCEEDED(hr) && !StopRequested()) {
    // What a session that ended well logged as errors or warnings left
    // something out of the file (points on no layer): each is a warning of
    // the run.
    std::vector<std::string> left_out;
    if (hr == S_OK)
      for (const std::string& line : SessionShortfalls(c.environment, log_section))
        left_out.push_back(as_user_names_it(line));
    // A KML file without a placemark shows nothing: it is not published.
    if (plain_file && KmlHoldsAnObject(output.file()) == false) {
      std::string line = file + ": nothing came of the export: the file would hold no object";
      for (const std::string& why : left_out) line += "; " + why;
      c.err << "kvhost: " << Shown(line) << "\n";
      return S_FALSE;
    }
    if (!unknown.empty() && !unknown_kept) {
      const std::string objects = UnknownObjectsText(unknown) + ", which this build does not know,";
      if (format == CLSID_KorvelToolsProject && !force) {
        ReportFailure(c.err, file, what,
                      objects + " would be lost: a job file takes them only with every object they may refer to "
                      "(the whole job, without --only); give --force to export the rest without them",
                      E_FAIL);
        return E_FAIL;
      }
      WarnOfRun(c.err, file + ": " + objects + " were left out");
    }
    for (const std::string& why : left_out) WarnOfRun(c.err, file + ": " + why);
    if (const HRESULT carried = which ? CheckPartsReferences(output.file(), file, force, what, c.err) : S_OK;
        FAILED(carried))
      return carried;
    const HRESULT published =
        PublishUnlessStopped(file, [&] { return output.Publish(force, what, c.err); });
    if (FAILED(published)) return published;
  }
  return hr;
}

}  // namespace kvhost
