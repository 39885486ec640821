/*
 * Runs one selection command on a job and prints the selection it leaves behind. The checks that
 * need no job come first: the arguments, the answers, the command's class and its list of
 * sub-commands. Then the job is loaded and gets an environment of its own, whose selection source
 * and filter are set before the command is asked whether it can run. The selection printed is read
 * back from that source, not from the set handed to the command, so it shows what the run changed.
 * A filter set for the run is taken off again before the end.
 */
#include "tools/kvhost/select_command.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/com/loader.h"
#include "platform/com/service_provider.h"
#include "platform/framework/com_object.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/job_selection.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/prompt_answers.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/run_command.h"
#include "tools/kvhost/session_output.h"

namespace kvhost {

namespace {

constexpr uint32_t kCheckedState = 0x2;
constexpr int32_t kPointLink = 2;

// What a table view of some object classes shows: its objects of those
// classes (by the names `project dump` uses).
class TClassViewFilter : public TComObjectRoot, public IObjectFilter {
 public:
  explicit TClassViewFilter(std::vector<std::string> classes) : classes_(std::move(classes)) {}
  virtual ~TClassViewFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv);
  }
  // The match is exact and case-sensitive, and one listed class is enough. An empty list would
  // reject every object, so the caller makes a filter only when a --view was given.
  HRESULT Test(IPropertyObject* object) override {
    const std::string name = ClassNameOf(object);
    return std::find(classes_.begin(), classes_.end(), name) != classes_.end() ? kFilterAccepts : kFilterRejects;
  }

 private:
  std::vector<std::string> classes_;
};

// Property 1, else the name of the point the object stands on (2), else
// "#" and its handle.
std::string DisplayName(IPropertyObject* object) {
  // An empty name counts as none at each step: an unnamed object on a point named "P7" shows as
  // "P7", and if that point is unnamed too, handle 42 gives "#42".
  if (std::string name = TextOf(object, kPropName); !name.empty()) return name;
  ComPtr<IPropertyObject> point;
  if (SUCCEEDED(object->get_Object(kPointLink, &point, 0)) && point)
    if (std::string name = TextOf(point.Get(), kPropName); !name.empty()) return name;
  uint32_t handle = 0;
  object->get_Handle(&handle);
  std::string numbered = "#";
  return numbered.append(std::to_string(handle));
}

// Cuts at the last separator of either kind, so "jobs\north/a.job" gives "a.job"; a path without
// one is returned whole.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The service's own answer is passed on, so the caller tests both the result and the pointer.
HRESULT FindSource(IUnknown* environment, ComPtr<IPropertyObjectSelectionSource>& source) {
  ComPtr<IServiceProvider> services;
  if (FAILED(environment->QueryInterface(IID_IServiceProvider, services.AsVoidOut())) || !services)
    return E_NOINTERFACE;
  return services->QueryService(IID_OF(IPropertyObjectSelectionSource), IID_OF(IPropertyObjectSelectionSource),
                                source.AsVoidOut());
}

// A selection that cannot be read prints nothing, just like an empty one, and an object that
// cannot be fetched is left out without ending the list.
void PrintSelection(IPropertyObjectSelectionSource* source, std::ostream& out) {
  ComPtr<IPropertyObjectSet> selected;
  if (FAILED(source->GetSelection(&selected)) || !selected) return;
  const uint32_t n = selected->count();
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (SUCCEEDED(selected->get_at(i, &object)) && object)
      out << ClassNameOf(object.Get()) << "\t" << Shown(DisplayName(object.Get())) << "\n";
  }
}

// A command whose sub-commands make a menu of their own (their names are
// paths, "Show related objects\Points") does nothing as a whole: its
// sub-commands are listed, by their names, for the user to choose one.
// (Sub-commands under the command's own name only narrow it to a class.)
bool ListSubCommands(const CommandContext& context, const std::string& progid, REFCLSID clsid) {
  // Looked up in the host's environment, as the job is not loaded yet when this runs.
  ComPtr<IUnknown> object;
  if (FAILED(KVCoFindObject(context.environment, clsid, &object)) || !object) return false;
  auto command = object.As<IPropertyObjectCommand>();
  uint32_t count = 0;
  if (!command || FAILED(command->get_SubIdCount(&count))) return false;
  std::string listed;
  for (uint32_t sub = 1; sub < count; ++sub) {
    YString name;
    // Only a plain S_OK counts, so a sub-command answering S_FALSE is passed over like one that
    // fails.
    if (command->get_Name(static_cast<int32_t>(sub), context.environment, &name) != S_OK ||
        name.find('\\') == std::string::npos)
      continue;
    listed += "  " + Shown(progid) + ":" + std::to_string(sub) + "\t" + ShownMenuText(name) + "\n";
  }
  // False lets the caller go on and run the command as it was given.
  if (listed.empty()) return false;
  context.err << "kvhost: select: " << Shown(progid) << " has sub-commands; name one as --command " << Shown(progid)
              << ":SUB:\n"
              << listed;
  return true;
}

}  // namespace

HRESULT SelectCommand(const CommandContext& context) {
  RunTarget target;
  std::string error;
  if (!context.args.Has("job")) return UsageError(context, "needs --job FILE");
  if (!context.args.Has("command")) return UsageError(context, "needs --command PROGID[:SUB]");
  if (!ParseTarget(context.args.Value("command"), &target, &error)) return UsageError(context, error);

  PromptAnswers answers(context.err);
  HRESULT hr = S_OK;
  if (context.args.Has("answers") && FAILED(hr = answers.Load(context.args.Value("answers")))) return hr;
  CLSID clsid{};
  if (FAILED(hr = CLSIDFromProgID(target.progid.c_str(), &clsid))) {
    ReportFailure(context.err, target.progid, "cannot run the command", "no class is registered under this name",
                  hr);
    return hr;
  }
  // Any ":" in the argument skips the listing, since the user has then chosen a sub-command.
  if (context.args.Value("command").find(':') == std::string::npos &&
      ListSubCommands(context, target.progid, clsid))
    return E_INVALIDARG;

  const std::string job_file = context.args.Value("job");
  // Declared before the environment opened on it, so that it is destroyed after that environment
  // on every return.
  std::optional<Job> job;
  if (FAILED(hr = LoadJob(context.environment, job_file, kLoadForReading, context.progress, &job, context.err)))
    return hr;
  ProjectEnvironment job_environment;
  if (FAILED(hr = job_environment.Open(context.environment, job->get(), context.err))) return hr;
  IUnknown* environment = job_environment.get();
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  if (FAILED(hr = SelectObjects(context, job_file, job->get(), "cannot run the command", &selection))) return hr;

  ComPtr<IPropertyObjectSelectionSource> source;
  if (FAILED(hr = FindSource(environment, source)) || !source) {
    ReportFailure(context.err, job_file, "cannot run the command", "the job's environment has no selection source",
                  FAILED(hr) ? hr : E_NOINTERFACE);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  // Without --select the source keeps the selection it has; the command still gets its own set
  // below.
  if (context.args.Has("select")) source->SetSelection(environment, selection.get(), kSelectReplace, 0, 0);
  if (const std::vector<std::string> views = context.args.Values("view"); !views.empty()) {
    TComObject<TClassViewFilter>* view = nullptr;
    if (SUCCEEDED(TComObject<TClassViewFilter>::Create(&view, views))) {
      source->SetObjectFilter(view);
      // Gives up this function's own reference, so the view is not to be used past this line.
      view->Release();
    }
  }

  // Only what the host would offer runs from the command line.
  ComPtr<IUnknown> result;
  hr = KVCoCanExecCommand(environment, clsid, selection.get(), target.sub_id, 0);
  // S_FALSE is a success code, so FAILED does not catch it: it is remembered here and gets its own
  // message at the end. An error from the check also keeps the command from running, but is
  // reported as a failure.
  const bool offered = hr != S_FALSE;
  if (hr == S_OK)
    hr = KVCoExecCommand(environment, clsid, selection.get(), target.sub_id, 0, nullptr, nullptr, &result, false);
  job_environment.WaitForHandedSessions(context.progress);

  // From here on the output is written whatever the run answered, so a failed command still shows
  // the selection it left.
  context.out << "# " << Shown(context.args.Value("command")) << " on " << Shown(FileNamePart(job_file)) << "\n";
  PrintSelection(source.Get(), context.out);
  ComPtr<IUnknown> command;
  if (SUCCEEDED(KVCoFindObject(environment, clsid, &command)))
    if (auto c = command.As<IPropertyObjectCommand>()) {
      // Asked again after the run, so the check mark is the one the command shows now. Starting at
      // 0 means a command that sets no state prints no mark.
      uint32_t state = 0;
      c->CmdCanExecute(selection.get(), target.sub_id, &state, environment);
      if ((state & kCheckedState) != 0) context.out << "State\tchecked\n";
    }
  source->SetObjectFilter(nullptr);
  if (FAILED(hr)) ReportFailure(context.err, target.progid, "the command failed", ReasonOf(hr), hr);
  if (!offered)
    context.err << "kvhost: " << Shown(context.args.Value("command")) << ": " << kNotOffered
                << ": nothing came of the run\n";
  return answers.NothingIfCancelled(hr);
}

}  // namespace kvhost
