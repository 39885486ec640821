#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/framework/execution_context.h"
#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_classes.h"
#include "project/KVProject.h"
#include "tools/kvhost/disjoint_observations.h"
#include "tools/kvhost/doubled_occupations.h"
#include "tools/kvhost/exchange_file_check.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/file_sniffing.h"
#include "tools/kvhost/filter_access.h"
#include "tools/kvhost/job_changes.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_editing.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/prompt_answers.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/run_parameters.h"
#include "tools/kvhost/session_output.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/transfer_commands.h"
#include "tools/kvhost/unplaced_points.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

// The insertion of a whole job into another: merge the job configuration
// of the two (4), asking when they differ (without 16, which would keep the
// target's silently). The exchange import inserts its file with the same.
constexpr uint32_t kMergeFlags = 6;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Merges the job the filter read into `job`, as the host does with an
// imported job: one execution context, one undo step. S_FALSE when the
// configuration prompt was cancelled: nothing is merged then.
HRESULT MergeJob(IUnknown* environment, IPropertyObject* job, IPropertyObject* read, const std::string& file) {
  POExecutionContext context;
  HRESULT hr = context.Init("Import " + BaseName(file), environment, true);
  if (FAILED(hr)) return hr;
  TComPropertyObjectSet inserted = TComPropertyObjectSet::NewObj(1, false);
  inserted.insert_ex(read, false, nullptr, -1);
  hr = TComPropertyObject(job).insert_objects(inserted.get(), kMergeFlags, 0, &context);
  context.Release(hr == S_OK, false);
  return hr;
}

// Why a session that ended well added nothing.
std::string NothingAddedReason(const std::string& file, bool job_format, HRESULT session_result) {
  if (job_format)
    return session_result == S_FALSE ? JobFileTrouble(file, session_result) : "the job file holds no objects";
  if (session_result == S_FALSE)
    return "the import was cancelled (a prompt without an answer; see the warnings and --answers)";
  const ExchangeRoot root = SniffExchangeRoot(file);
  if (root.found && !root.whole_file && !root.has_source_id)
    return "the change file's root (RData) has no id, so none of its elements can be bound to an object";
  return "the file holds nothing that is not in the job already";
}

// Says what in each exchange file the import will not take as written,
// before anything is imported.
void CheckExchangeFiles(const std::vector<std::string>& files, std::ostream& err) {
  for (const std::string& file : files) {
    if (SniffFile(file) != FileKind::kExchangeFile) continue;
    for (const ExchangeFileFinding& finding : CheckExchangeFile(file))
      WarnOfRun(err, file + ":" + std::to_string(finding.line) + ": " + finding.text);
  }
}

// Whether two names on the command line are one file: the same file
// through another path counts too.
bool OneFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return ec ? a == b : same;
}

// Objects a job holds under names: points and codes. Two of one name are
// the same place or feature to a surveyor, who wants to know before taking
// either.
struct NamedClass {
  const CLSID* clsid;
  const char* noun;  // "point": "1 imported point has the name of a point ..."
};
constexpr NamedClass kNamedClasses[] = {{&CLSID_HostPoint, "point"}, {&CLSID_HostCode, "code"}};

// How many objects of the class the job holds under each name.
std::map<std::string, int> NamesOf(IPropertyObject* job, const NamedClass& named) {
  std::map<std::string, int> names;
  for (const auto& o : MembersOf(job))
    if (o->is_CLSID(*named.clsid) == S_OK) ++names[TextOf(o.Get(), kPropName)];
  return names;
}

// Objects the import brought under names the job's own had: the merge
// keeps both, so the job now holds two of such a name. One warning a
// class, with their count and the first few names.
void WarnOfSameNames(const std::string& job_file, const NamedClass& named, const std::map<std::string, int>& before,
                     IPropertyObject* job, std::ostream& err) {
  constexpr int kNamesShown = 5;
  int count = 0;
  std::string shown;
  int names = 0;
  for (const auto& [name, now] : NamesOf(job, named)) {
    const auto held = before.find(name);
    if (held == before.end() || now <= held->second) continue;
    count += now - held->second;
    if (names++ < kNamesShown) shown += (shown.empty() ? "" : ", ") + name;
  }
  if (count == 0) return;
  if (names > kNamesShown) shown += ", ...";
  const std::string noun = named.noun;
  WarnOfRun(err, job_file + ": " + std::to_string(count) + " imported " + noun + (count == 1 ? " has" : "s have") +
                     " the name of a " + noun + " the job held already (" + shown + "); both are kept");
}

// "a/survey.xml", "a/x.xml and b/x.xml", "a/x.xml, b/x.xml and 2 more".
std::string FilesText(const std::vector<std::string>& files) {
  constexpr size_t kFilesShown = 2;
  std::string text;
  for (size_t i = 0; i < files.size() && i < kFilesShown; ++i)
    text += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
  if (files.size() > kFilesShown) text += " and " + std::to_string(files.size() - kFilesShown) + " more";
  return text;
}

// Objects a file of this run brought under names an earlier file of the run
// brought (two copies of one exchange or job file): the job keeps both, as a
// merge into a job that held the name keeps both. One warning a class,
// naming the earlier files. `brought` holds each name the run's files
// brought with the first file that brought it.
void WarnOfNamesBroughtAgain(const std::string& file, const NamedClass& named,
                             const std::map<std::string, int>& before_file, IPropertyObject* job,
                             std::map<std::string, std::string>* brought, std::ostream& err) {
  constexpr int kNamesShown = 5;
  int count = 0;
  int names = 0;
  std::string shown;
  std::vector<std::string> earlier;
  for (const auto& [name, now] : NamesOf(job, named)) {
    const auto held = before_file.find(name);
    const int before = held == before_file.end() ? 0 : held->second;
    if (now <= before) continue;
    const auto first = brought->find(name);
    if (first == brought->end()) {
      brought->emplace(name, file);
      continue;
    }
    count += now - before;
    if (names++ < kNamesShown) shown += (shown.empty() ? "" : ", ") + name;
    if (std::find(earlier.begin(), earlier.end(), first->second) == earlier.end()) earlier.push_back(first->second);
  }
  if (count == 0) return;
  if (names > kNamesShown) shown += ", ...";
  const std::string noun = named.noun;
  WarnOfRun(err, file + ": " + std::to_string(count) + " imported " + noun + (count == 1 ? " has" : "s have") +
                     " the name of a " + noun + " " + FilesText(earlier) + " brought earlier in this import (" + shown +
                     "); both are kept");
}

}  // namespace

HRESULT ImportCommand(const CommandContext& c) {
  const std::vector<std::string>& files = c.args.words;
  const char* what = "cannot import";
  if (!c.args.Has("filter")) return UsageError(c, "needs --filter PROGID");
  const bool into = c.args.Has("into");
  const bool save = c.args.Has("save");
  if (into && save) return UsageError(c, "--into and --save exclude each other");
  const std::string& job_file = into ? c.args.Value("into") : c.args.Value("save");
  if (save && !MayWrite(job_file, "cannot save the job", c.args.Has("force"), c.err)) return STG_E_FILEALREADYEXISTS;
  if (into && !MayWriteInPlace(job_file, "cannot save the job", c.err)) return STG_E_ACCESSDENIED;

  RunParameters params;
  HRESULT hr = params.Parse(c);
  if (FAILED(hr)) return hr;

  CheckExchangeFiles(files, c.err);

  PromptAnswers answers(c.err);
  if (c.args.Has("answers") && FAILED(hr = answers.Load(c.args.Value("answers")))) return hr;
  ComPtr<IImportFilter> filter;
  CLSID format{};
  if (FAILED(hr = MakeFilter(c.args.Value("filter"), what, filter, &format, c.err))) return hr;
  // Every file's session gets the same parameters.
  if (FAILED(hr = params.MakeStorage(c, c.args.Value("filter"), what))) return hr;
  const bool job_format = format == CLSID_KorvelToolsProject;

  // Where the objects go: JOB, else a new job, which for job files is the
  // first file read. The job gets its own environment as soon as it
  // exists, so the modules' agents see every import into it.
  std::optional<Job> target;
  ProjectEnvironment environment;
  const auto open_environment = [&]() { return environment.Open(c.environment, target->get(), c.err); };
  if (into && FAILED(hr = LoadJob(c.environment, job_file, kLoadForUpdate, c.progress, &target, c.err))) return hr;
  // A new job is made as the office application makes one (its kind, the
  // layer "0"), so what the import shows is what the saved file reads back.
  if (!into && !job_format) {
    if (FAILED(hr = NewEmptyJob(c.environment, &target, c.err))) return hr;
    if (FAILED(hr = AddJobContent(c.environment, target->get(), JobContent{}))) {
      ReportFailure(c.err, "", "cannot make a job", hr);
      return hr;
    }
  }
  if (target && FAILED(hr = open_environment())) return hr;
  // JOB is written again only when the import changed it.
  JobChangeWatch changes;
  if (into && FAILED(hr = changes.Watch(environment.get()))) return hr;
  // A job file read as the new job starts with what a new job holds.
  std::optional<ClassCounts> before;
  if (target) before = CountByClass(target->get());
  const std::set<IPropertyObject*> occupations_before = target ? GpsOccupationsOf(target->get()) : std::set<IPropertyObject*>{};
  std::vector<std::map<std::string, int>> names_before;
  if (into)
    for (const NamedClass& named : kNamedClasses) names_before.push_back(NamesOf(target->get(), named));
  // What each file brings is held against what the job held and what the
  // run's earlier files brought: the same set-up or names brought twice.
  DoubledOccupations doubled_occupations;
  if (target) doubled_occupations.NoteJob(target->get());
  std::vector<std::map<std::string, std::string>> names_brought(std::size(kNamedClasses));

  // The warnings of what the import keeps ("... both are kept", what a
  // merge left out) are said once the job that keeps it is written: a run
  // that ends before (memory that runs out in the save, a full disk, a
  // later file that fails) keeps nothing, and they would speak of a merge
  // that was not made.
  std::ostringstream kept_warnings;
  ClassCounts objects;  // what the files added, the source records left out
  std::vector<std::string> files_read;
  FilesAsGiven files_given;
  for (const std::string& file : files) {
    // A file named twice would be read twice: its objects twice in the job.
    if (std::any_of(files_read.begin(), files_read.end(), [&](const std::string& f) { return OneFile(f, file); })) {
      WarnOfRun(c.err, file + ": named more than once: it is read once");
      continue;
    }
    files_read.push_back(file);
    IUnknown* env = target ? environment.get() : c.environment;
    ComPtr<IPropertyObject> file_object;
    if (FAILED(hr = NewFileObject(env, format, file, what, file_object, c.err))) return hr;
    std::optional<Job> read;
    const bool reads_target = job_format && !target;
    if (reads_target) {
      target.emplace(file_object);
    } else if (job_format) {
      read.emplace(file_object);
    }
    const ClassCounts file_before = CountByClass(target->get());
    const std::set<IPropertyObject*> records_before = job_format ? std::set<IPropertyObject*>{} : SourceRecordsOf(target->get());
    std::vector<std::map<std::string, int>> names_before_file;
    for (const NamedClass& named : kNamedClasses) names_before_file.push_back(NamesOf(target->get(), named));
    const int changes_before = changes.changes();
    if (!before) before = file_before;

    TComPropertyObjectSet targets = TComPropertyObjectSet::NewObj(1, false);
    targets.insert(target->get(), false);
    ComPtr<IEngineSession> session;
    const size_t log_section = HostLogSectionCount(c.environment);
    hr = filter->CreateImportSession(file_object.Get(), targets.get(), env, 0, params.storage(), &session);
    if (SUCCEEDED(hr))
      // A job file's commit only hands over the job read; any other file's
      // commit adds what was read to the job, and the job's agents take it
      // in: a step that may last as long as the reading, with its own line.
      hr = RunSessionToEnd(session.Get(), env, FilterName(filter.Get(), env, c.args.Value("filter")), c.progress,
                           "Importing " + file, job_format ? std::string() : "Adding " + file + " to the job");
    session.Reset();
    const HRESULT session_result = hr;
    // A session that ended well but logged errors or warnings kept what it
    // could read (a RINEX file cut short in an epoch, a navigation file it
    // could not read) or left something out (a file the job holds): each is
    // a warning of the run.
    const std::vector<std::string> session_errors =
        session_result == S_OK ? SessionShortfalls(c.environment, log_section) : std::vector<std::string>{};
    for (const std::string& error : session_errors) WarnOfRun(c.err, error);
    // The job import answers a file that is no job file with S_FALSE;
    // looking at the file tells what it is.
    if (job_format && session_result == S_FALSE) {
      PrintHostLog(c.environment, c.out);
      ReportFailure(c.err, file, what, JobFileTrouble(file, hr), STG_E_FILEALREADYEXISTS);
      return STG_E_FILEALREADYEXISTS;
    }
    // A job file read as the job keeps what this build cannot read and its
    // save writes it back; merged into another job, that is lost.
    if (hr == S_OK && job_format) {
      const std::vector<UnknownClass> unknown = UnknownClassesOf(read ? read->get() : target->get());
      const std::string objects = UnknownObjectsText(unknown);
      if (!read && !unknown.empty())
        WarnOfRun(c.err, file + ": " + objects + ", which this build does not know, are kept as stored");
      if (read && !unknown.empty() && !c.args.Has("force")) {
        PrintHostLog(c.environment, c.out);
        ReportFailure(c.err, file, what,
                      objects + ", which this build does not know, would be lost: they cannot be merged into "
                      "another job; give --force to merge the rest without them",
                      E_FAIL);
        return E_FAIL;
      }
      if (read && !unknown.empty())
        WarnOfRun(kept_warnings, file + ": " + objects + ", which this build does not know, were left out of the merge");
    }
    if (hr == S_OK && read) hr = MergeJob(environment.get(), target->get(), read->get(), file);
    if (!job_format) file_object->DestroyObject(0, nullptr);
    if (hr == E_ABORT && StopRequested()) return hr;
    if (FAILED(hr)) {
      PrintHostLog(c.environment, c.out);
      params.WarnUnread(c.err, "filter");
      std::string reason = LastSessionReason(c.environment);
      if (reason.empty()) reason = job_format ? JobFileTrouble(file, hr) : ImportTrouble(file, hr);
      ReportFailure(c.err, file, what, reason, hr);
      return hr;
    }
    if (read && session_result == S_OK && hr == S_FALSE) {
      PrintHostLog(c.environment, c.out);
      params.WarnUnread(c.err, "filter");
      c.err << "kvhost: " << Shown(file) << ": nothing was merged into " << Shown(into ? job_file : files.front())
            << ": the job configurations differ and the prompt \"Override Job Configuration\" was not answered"
               " (see --answers)\n";
      return S_FALSE;
    }
    if (reads_target && FAILED(hr = open_environment())) return hr;
    if (!job_format)
      for (IPropertyObject* record : SourceRecordsOf(target->get()))
        if (records_before.count(record) == 0) files_given[record] = file;
    doubled_occupations.AfterFile(target->get(), file, kept_warnings);
    for (size_t k = 0; k < std::size(kNamedClasses); ++k)
      WarnOfNamesBroughtAgain(file, kNamedClasses[k], names_before_file[k], target->get(), &names_brought[k],
                              kept_warnings);

    ClassCounts added = Added(file_before, CountByClass(target->get()));
    // The record of the file or job the objects came from is kept even when
    // none came.
    added.erase(ClassNameOf(CLSID_HostSourceRecord));
    const bool edited = changes.changes() != changes_before;
    // What the session said is why it added nothing (a RINEX file the job
    // holds already).
    if (added.empty() && !edited && session_errors.empty())
      c.err << "kvhost: " << Shown(file) << ": nothing was added: "
            << Shown(NothingAddedReason(file, job_format, session_result)) << "\n";
    for (const auto& [name, count] : added) objects[name] += count;
  }
  // What the agents started on the new objects belongs to the import.
  environment.WaitForHandedSessions(c.progress);
  PrintHostLog(c.environment, c.out);
  params.WarnUnread(c.err, "filter");
  // The processing module's agent placed what it could; a job file brings
  // its points as they were.
  if (!job_format) WarnOfPointsWithoutPosition(target->get(), occupations_before, files_given, c.err);
  // A file that shares no time with any other of the job pairs with none:
  // no vector comes of it, now or when the job is processed.
  if (!job_format) WarnOfFilesSharingNoTime(target->get(), occupations_before, files_given, c.err);

  for (size_t k = 0; k < names_before.size(); ++k)
    WarnOfSameNames(job_file, kNamedClasses[k], names_before[k], target->get(), kept_warnings);

  // A job that came to nothing is not written, nor JOB when nothing in it
  // changed: a change file that only edits objects is saved. What was
  // added is said once it is in the file.
  const bool job_changed = changes.changes() != 0;
  if (save && !objects.empty() && FAILED(hr = SaveJob(target->get(), job_file, c.progress, c.err, c.args.Has("force"))))
    return hr;
  if (into && job_changed && FAILED(hr = SaveJob(target->get(), job_file, c.progress, c.err))) return hr;
  c.err << kept_warnings.str();
  c.out << "Added: " << CountsText(Added(*before, CountByClass(target->get()))) << "\n";
  if ((save && !objects.empty()) || (into && job_changed)) NoteOutputPublished(job_file);
  if (into && !job_changed)
    c.err << "kvhost: " << Shown(job_file) << ": left as it was: the import changed nothing in it\n";
  if (c.args.Has("dump")) {
    PrintJob(target->get(), c.out);
  } else {
    if (into || (save && !objects.empty())) c.out << Shown(job_file) << "\t";
    PrintSummary(target->get(), c.out);
  }
  return objects.empty() && !job_changed ? S_FALSE : S_OK;
}

}  // namespace kvhost
