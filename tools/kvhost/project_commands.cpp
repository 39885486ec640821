#include "tools/kvhost/project_commands.h"

#include <filesystem>
#include <optional>

#include "platform/framework/stored_value.h"
#include "project/KVProject.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_editing.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/job_selection.h"
#include "tools/kvhost/job_values.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

HRESULT NewCommand(const CommandContext& c) {
  const std::string& file = c.args.words[0];
  const char* what = "cannot make the job";
  if (!MayWrite(file, what, c.args.Has("force"), c.err)) return STG_E_FILEALREADYEXISTS;
  JobContent content;
  const std::string refused = CheckJobContent(c.args, &content, c.err);
  if (!refused.empty()) {
    ReportFailure(c.err, file, what, refused, E_INVALIDARG);
    return E_INVALIDARG;
  }
  std::optional<Job> job;
  HRESULT hr = NewEmptyJob(c.environment, &job, c.err);
  if (FAILED(hr)) return hr;
  IPropertyObject* project = job->get();
  for (const auto& [option, id] : {std::pair{"comment", kJobComment}, std::pair{"surveyor", kJobSurveyor}}) {
    if (c.args.Has(option) &&
        FAILED(hr = project->set_Value(id, TStoredBinValue::Text(c.args.Value(option)), 0, 1, nullptr))) {
      ReportFailure(c.err, file, what, std::string("the ") + option + " is refused: " + ReasonOf(hr), hr);
      return hr;
    }
  }
  if (FAILED(hr = AddJobContent(c.environment, project, content))) {
    ReportFailure(c.err, file, what, hr);
    return hr;
  }
  if (FAILED(hr = SaveJob(project, file, c.progress, c.err, c.args.Has("force")))) return hr;
  NoteOutputPublished(file);
  // The summary is the saved file's, read back: what a later load shows
  // (its kind, the objects every job gets), and proof that it reads.
  job.reset();
  ProgressDisplay quiet(c.err, ProgressDisplay::Mode::kQuiet);
  if (FAILED(hr = LoadJob(c.environment, file, kLoadForReading, quiet, &job, c.err))) return hr;
  c.out << Shown(file) << "\t";
  PrintSummary(job->get(), c.out);
  return S_OK;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

HRESULT SaveCommand(const CommandContext& c) {
  const std::string& file = c.args.words[0];
  const std::string& target = c.args.words[1];
  if (!MayWrite(target, "cannot save the job", c.args.Has("force"), c.err)) return STG_E_FILEALREADYEXISTS;
  // Saved over itself, the job is written into the file it was read from.
  const bool same = SameFile(file, target);
  std::optional<Job> job;
  HRESULT hr = LoadJob(c.environment, file, same ? kLoadForUpdate : kLoadForReading, c.progress, &job, c.err);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = SaveJob(job->get(), same ? file : target, c.progress, c.err, c.args.Has("force")))) return hr;
  NoteOutputPublished(target);
  c.out << Shown(target) << "\t";
  PrintSummary(job->get(), c.out);
  return S_OK;
}

// Loads FILE, changes the chosen objects and saves the job as NEWFILE:
// values first, then the numbering, then the reversed vectors (which take
// the values just written).
HRESULT SetCommand(const CommandContext& c) {
  const std::string& file = c.args.words[0];
  const std::string& target = c.args.words[1];
  const char* what = "cannot change the job";
  std::vector<ValueToSet> values;
  std::string refused = ParseValuesToSet(c.args.Values("value"), &values);
  PropertyKey number_key;
  const bool numbering = c.args.Has("number");
  if (refused.empty() && numbering && !ParsePropertyKey(c.args.Value("number"), &number_key))
    refused = "--number '" + c.args.Value("number") + "': a property number above 0 or its name";
  if (refused.empty() && values.empty() && !numbering && !c.args.Has("add-reversed"))
    refused = "nothing to change: give --value, --number or --add-reversed";
  if (!refused.empty()) {
    ReportFailure(c.err, file, what, refused, E_INVALIDARG);
    return E_INVALIDARG;
  }
  if (!MayWrite(target, "cannot save the job", c.args.Has("force"), c.err)) return STG_E_FILEALREADYEXISTS;
  const bool same = SameFile(file, target);
  std::optional<Job> job;
  HRESULT hr = LoadJob(c.environment, file, same ? kLoadForUpdate : kLoadForReading, c.progress, &job, c.err);
  if (FAILED(hr)) return hr;
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  if (FAILED(hr = SelectObjects(c, file, job->get(), what, &selection))) return hr;
  std::vector<IPropertyObject*> objects;
  for (uint32_t i = 0; i < selection.count(); ++i) objects.push_back(selection.get_at(i).get());
  // A name must name a property of every chosen object.
  const auto resolve = [&](IPropertyObject* object, const PropertyKey& key, LabelledProperty* property) {
    *property = ResolveProperty(object, key);
    if (property->id != 0) return true;
    std::string names;
    for (const std::string& name : PropertyNames(object)) names += (names.empty() ? "" : ", ") + name;
    ReportFailure(c.err, file, what,
                  ClassNameOf(object) + " '" + TextOf(object, kPropName) + "' has no property '" + key.name +
                      "' (the labels of 'kvhost project set --help', or one of: " + names + ")",
                  E_INVALIDARG);
    return false;
  };
  std::optional<std::vector<ComPtr<IPropertyObject>>> members;  // read once a layer is named
  for (IPropertyObject* object : objects) {
    for (const ValueToSet& value : values) {
      LabelledProperty property;
      if (!resolve(object, value.property, &property)) return E_INVALIDARG;
      const std::string refusal = ClassNameOf(object) + " '" + TextOf(object, kPropName) + "' refuses " +
                                  value.property.Text() + "=" + value.text + ": ";
      // A layer is named as the job writes it, whichever characters the
      // user's letters were typed in.
      std::string text = value.text;
      if (property.id == kPropLayer) {
        if (!members) members = MembersOf(job->get());
        std::string ambiguity;
        const std::vector<IPropertyObject*> layers = ObjectsNamed(*members, text, "Layer", &ambiguity);
        if (!layers.empty()) {
          text = TextOf(layers.front(), kPropName);
        } else if (!ambiguity.empty()) {
          ReportFailure(c.err, file, what, refusal + "the job has no Layer named '" + text + "'" + ambiguity,
                        E_INVALIDARG);
          return E_INVALIDARG;
        }
      }
      if (FAILED(hr = SetValue(object, property, text))) {
        ReportFailure(c.err, file, what, refusal + RefusalReason(hr, value.property), hr);
        return hr;
      }
      // A layer the job lacks would only be kept as a name, which no view
      // shows the point on (`project new` refuses it too). Other names may
      // name nothing on purpose, as an imported set-up's unknown station.
      if (property.id == kPropLayer && NamesNothing(object, property.id, text)) {
        // Object names match exactly, so one of the job's in another case
        // of letters is named.
        ReportFailure(c.err, file, what,
                      refusal + "the job has no object named '" + value.text + "' for it to refer to" +
                          OtherCaseHint(job->get(), value.text, "Layer"),
                      E_INVALIDARG);
        return E_INVALIDARG;
      }
    }
  }
  if (numbering && !objects.empty()) {
    LabelledProperty property;
    if (!resolve(objects.front(), number_key, &property)) return E_INVALIDARG;
    if (FAILED(hr = NumberObjects(objects, property.id))) {
      ReportFailure(c.err, file, what,
                    "cannot number the objects in " + number_key.Text() + ": " + RefusalReason(hr, number_key), hr);
      return hr;
    }
  }
  if (c.args.Has("add-reversed")) {
    for (IPropertyObject* object : objects) {
      if (FAILED(hr = AddReversedVector(c.environment, job->get(), object))) {
        ReportFailure(c.err, file, what,
                      ClassNameOf(object) + " '" + TextOf(object, kPropName) +
                          "' is no vector with both points and dX, dY, dZ",
                      hr);
        return hr;
      }
    }
  }
  if (FAILED(hr = SaveJob(job->get(), same ? file : target, c.progress, c.err, c.args.Has("force")))) return hr;
  NoteOutputPublished(target);
  c.out << Shown(target) << "\t";
  PrintSummary(job->get(), c.out);
  return S_OK;
}

}  // namespace

HRESULT ProjectCommand(const std::string& verb, const CommandContext& c) {
  if (verb == "new") return NewCommand(c);
  if (verb == "save") return SaveCommand(c);
  if (verb == "set") return SetCommand(c);
  const std::string& file = c.args.words[0];
  std::optional<Job> job;
  const HRESULT hr = LoadJob(c.environment, file, kLoadForReading, c.progress, &job, c.err);
  if (FAILED(hr)) return hr;
  if (verb == "load") {
    c.out << Shown(file) << "\t";
    PrintSummary(job->get(), c.out);
  } else {
    PrintJob(job->get(), c.out);
  }
  return S_OK;
}

}  // namespace kvhost
