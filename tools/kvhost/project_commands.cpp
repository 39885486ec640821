#include "tools/kvhost/project_commands.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/com/persist_file.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_schema.h"
#include "platform/storage/storage.h"
#include "project/object/project_ids.h"
#include "tools/kvhost/session_output.h"

namespace kvhost {

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropFilePath = 4;
constexpr int32_t kPropNote = 16;
constexpr int32_t kPropOwner = 50;
constexpr int32_t kPropPointCodeHolder = 48;
constexpr int32_t kPropPointCodesText = 49;
constexpr int32_t kPropLayer = 64;
constexpr uint32_t kOpenForReading = STGM_READ | STGM_SHARE_DENY_WRITE;

YString Text(IPropertyObject* object, int32_t id) {
  TStoredBinValue value({kBinText, 0, 1}, nullptr);
  if (object->get_Value(id, &value, 0) != S_OK || value.GetType() != kBinText || value.GetData() == nullptr) return {};
  return static_cast<const char*>(value.GetData());
}

HRESULT SetText(IPropertyObject* object, int32_t id, const std::string& text) {
  return object->set_Value(id, TStoredBinValue::Text(text), 0, 1, nullptr);
}

std::vector<ComPtr<IPropertyObject>> Members(IPropertyObject* project) {
  std::vector<ComPtr<IPropertyObject>> members;
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(project->get_Members(kPropOwner, nullptr, &set)) || !set) return members;
  for (uint32_t i = 0; i < set->count(); ++i) {
    ComPtr<IPropertyObject> o;
    if (SUCCEEDED(set->get_at(i, &o)) && o) members.push_back(o);
  }
  return members;
}

// One job opened by kvhost: closed and taken apart when it goes.
class Job {
 public:
  explicit Job(ComPtr<IPropertyObject> project) : project_(std::move(project)) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (!project_) return;
    if (auto job = project_.As<IKorvelToolsProject>()) job->Close();
    DestroyWithOwned(project_.Get());
  }
  IPropertyObject* get() const { return project_.Get(); }

 private:
  ComPtr<IPropertyObject> project_;
};

HRESULT NewJob(IUnknown* environment, std::optional<Job>* out, std::ostream& err) {
  ComPtr<IPropertyObject> project;
  const HRESULT hr = KVCoGetNewObj(CLSID_KorvelToolsProject, environment, &project);
  if (FAILED(hr) || !project) {
    err << "kvhost: the job class is not registered (register KVProject.so): " << Hex(hr) << "\n";
    return FAILED(hr) ? hr : E_FAIL;
  }
  out->emplace(project);
  return S_OK;
}

HRESULT LoadJob(IUnknown* environment, const std::string& file, std::optional<Job>* out, std::ostream& err) {
  HRESULT hr = NewJob(environment, out, err);
  if (FAILED(hr)) return hr;
  auto persist = ComPtr<IPropertyObject>((*out)->get()).As<IPersistFile>();
  const std::u16string name = Utf8ToUtf16(file);
  hr = persist ? persist->Load(name.c_str(), kOpenForReading) : E_NOINTERFACE;
  if (FAILED(hr)) err << "kvhost: " << file << " does not load: " << Hex(hr) << "\n";
  return hr;
}

HRESULT SaveJob(IPropertyObject* project, const std::string& file, std::ostream& err) {
  auto persist = ComPtr<IPropertyObject>(project).As<IPersistFile>();
  const std::u16string name = Utf8ToUtf16(file);
  const HRESULT hr = persist ? persist->Save(name.c_str(), 0) : E_NOINTERFACE;
  if (FAILED(hr)) err << "kvhost: " << file << " was not saved: " << Hex(hr) << "\n";
  return hr;
}

std::string ClassName(IPropertyObject* object) {
  CLSID clsid{};
  object->get_CLSID(&clsid);
  if (clsid == CLSID_KorvelToolsProject) return "Job";
  const HostClassRow* row = FindHostClassRow(clsid);
  return row != nullptr ? row->name : "Object";
}

void PrintSummary(IPropertyObject* project, std::ostream& out) {
  std::map<std::string, int> counts;
  for (const auto& o : Members(project)) ++counts[ClassName(o.Get())];
  const YString kind = Text(project, kJobKind);
  out << (kind.empty() ? YString("Job") : kind) << ":";
  if (counts.empty()) out << " no objects";
  const char* separator = " ";
  for (const auto& [name, count] : counts) {
    out << separator << count << " " << name;
    separator = ", ";
  }
  out << "\n";
}

void PrintJob(IPropertyObject* project, std::ostream& out) {
  out << "Kind\t" << Text(project, kJobKind) << "\n";
  for (const auto& [id, label] : {std::pair{kJobComment, "Comment"}, std::pair{kJobSurveyor, "Surveyor"}}) {
    const YString text = Text(project, id);
    if (!text.empty()) out << label << "\t" << text << "\n";
  }
  PrintSummary(project, out);
  for (const auto& o : Members(project)) {
    out << ClassName(o.Get()) << "\t" << Text(o.Get(), kPropName);
    if (o->is_CLSID(CLSID_HostPoint) == S_OK) {
      const YString layer = Text(o.Get(), kPropLayer);
      const YString codes = Text(o.Get(), kPropPointCodesText);
      const YString note = Text(o.Get(), kPropNote);
      if (!layer.empty()) out << "\tlayer " << layer;
      if (!codes.empty()) out << "\tcodes " << codes;
      if (!note.empty()) out << "\tnote " << note;
    }
    out << "\n";
  }
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

HRESULT AddOwned(IUnknown* environment, REFCLSID clsid, IPropertyObject* owner, const std::string& name,
                 ComPtr<IPropertyObject>& out) {
  HRESULT hr = KVCoGetNewObj(clsid, environment, &out);
  if (SUCCEEDED(hr)) hr = SetText(out.Get(), kPropName, name);
  if (SUCCEEDED(hr) && owner != nullptr) hr = out->set_Object(kPropOwner, owner, 0, nullptr, -1);
  return hr;
}

// Options of the form --name VALUE (repeatable) and plain words, in order.
struct Parsed {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;
  std::string Option(const std::string& name) const {
    for (const auto& [n, v] : options)
      if (n == name) return v;
    return {};
  }
};

std::optional<Parsed> Parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
                            std::ostream& err) {
  Parsed parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) {
      parsed.words.push_back(args[i]);
      continue;
    }
    const std::string name = args[i].substr(2);
    if (std::find(known.begin(), known.end(), name) == known.end() || i + 1 >= args.size()) {
      err << "kvhost: unexpected option: " << args[i] << "\n";
      return std::nullopt;
    }
    parsed.options.emplace_back(name, args[++i]);
  }
  return parsed;
}

HRESULT NewCommand(IUnknown* environment, const Parsed& p, std::ostream& out, std::ostream& err) {
  std::optional<Job> job;
  HRESULT hr = NewJob(environment, &job, err);
  if (FAILED(hr)) return hr;
  IPropertyObject* project = job->get();
  // A new, unnamed job: the defaults every job has.
  if (auto persist = ComPtr<IPropertyObject>(project).As<IPersistFile>()) persist->Load(nullptr, STGM_CREATE);
  for (const auto& [name, value] : p.options) {
    ComPtr<IPropertyObject> made;
    if (name == "comment") {
      hr = SetText(project, kJobComment, value);
    } else if (name == "surveyor") {
      hr = SetText(project, kJobSurveyor, value);
    } else if (name == "layer") {
      hr = AddOwned(environment, CLSID_HostLayer, project, value, made);
    } else if (name == "point") {
      const std::vector<std::string> parts = Split(value, ',');
      hr = AddOwned(environment, CLSID_HostPoint, project, parts[0], made);
      if (SUCCEEDED(hr) && parts.size() > 1 && !parts[1].empty()) hr = SetText(made.Get(), kPropLayer, parts[1]);
      if (SUCCEEDED(hr) && parts.size() > 2 && !parts[2].empty()) {
        ComPtr<IPropertyObject> code;
        hr = AddOwned(environment, CLSID_HostPointCode, nullptr, parts[2], code);
        if (SUCCEEDED(hr)) hr = code->set_Object(kPropPointCodeHolder, made.Get(), 0, nullptr, -1);
      }
    }
    if (FAILED(hr)) {
      err << "kvhost: --" << name << " " << value << " failed: " << Hex(hr) << "\n";
      return hr;
    }
  }
  hr = SaveJob(project, p.words[0], err);
  if (SUCCEEDED(hr)) {
    out << p.words[0] << "\t";
    PrintSummary(project, out);
  }
  return hr;
}

HRESULT ProjectCommand(IUnknown* environment, const std::vector<std::string>& args, std::ostream& out,
                       std::ostream& err) {
  const std::string verb = args.empty() ? "" : args[0];
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  const bool is_new = verb == "new";
  std::optional<Parsed> p = Parse(rest, is_new ? std::vector<std::string>{"comment", "surveyor", "layer", "point"}
                                               : std::vector<std::string>{},
                                  err);
  if (!p) return E_INVALIDARG;
  const size_t words = verb == "save" ? 2 : 1;
  if ((!is_new && verb != "load" && verb != "save" && verb != "dump") || p->words.size() != words) {
    err << "kvhost: project new|load|dump FILE, or project save FILE NEWFILE\n";
    return E_INVALIDARG;
  }
  if (is_new) return NewCommand(environment, *p, out, err);

  std::optional<Job> job;
  const HRESULT loaded = LoadJob(environment, p->words[0], &job, err);
  if (FAILED(loaded)) return loaded;
  if (verb == "save") {
    const HRESULT hr = SaveJob(job->get(), p->words[1], err);
    if (FAILED(hr)) return hr;
    out << p->words[1] << "\t";
    PrintSummary(job->get(), out);
  } else if (verb == "load") {
    out << p->words[0] << "\t";
    PrintSummary(job->get(), out);
  } else {
    PrintJob(job->get(), out);
  }
  return loaded;
}

template <class Filter>
HRESULT MakeFilter(const std::string& progid, ComPtr<Filter>& filter, CLSID* format, std::ostream& err) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(Filter), filter.AsVoidOut());
  if (FAILED(hr) || !filter) {
    err << "kvhost: " << progid << " is no registered filter of that kind: " << Hex(FAILED(hr) ? hr : E_NOINTERFACE)
        << "\n";
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  // The file object is of the filter's first format.
  TFileFormat first;
  auto* base = dynamic_cast<TFileFilterBase*>(filter.Get());
  *format = base != nullptr && base->EnumFormats(0, &first) == S_OK ? first.format : CLSID_HostFileObject;
  return S_OK;
}

HRESULT NewFileObject(IUnknown* environment, REFCLSID format, const std::string& file, ComPtr<IPropertyObject>& out,
                      std::ostream& err) {
  HRESULT hr = KVCoGetNewObj(format, environment, &out);
  if (SUCCEEDED(hr)) hr = SetText(out.Get(), kPropFilePath, file);
  if (FAILED(hr)) err << "kvhost: no file object for " << file << ": " << Hex(hr) << "\n";
  return hr;
}

HRESULT ImportCommand(IUnknown* environment, const std::vector<std::string>& args, bool progress_bar,
                      std::ostream& out, std::ostream& err) {
  std::optional<Parsed> p = Parse(args, {"filter", "save"}, err);
  if (!p || p->Option("filter").empty() || p->words.size() != 1) {
    if (p) err << "kvhost: import --filter ProgID FILE [--save NEWFILE]\n";
    return E_INVALIDARG;
  }
  ComPtr<IImportFilter> filter;
  CLSID format{};
  HRESULT hr = MakeFilter(p->Option("filter"), filter, &format, err);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObject> file;
  if (FAILED(hr = NewFileObject(environment, format, p->words[0], file, err))) return hr;
  // A job file is read into its own file object; any other file goes into a
  // new job.
  std::optional<Job> job;
  if (format == CLSID_KorvelToolsProject) {
    job.emplace(file);
  } else if (FAILED(hr = NewJob(environment, &job, err))) {
    return hr;
  }
  TComPropertyObjectSet targets = TComPropertyObjectSet::NewObj(1, false);
  targets.insert(job->get(), false);
  ComPtr<IEngineSession> session;
  hr = filter->CreateImportSession(file.Get(), targets.get(), environment, 0, nullptr, &session);
  if (SUCCEEDED(hr)) {
    YString name;
    if (auto command = filter.As<IPropertyObjectCommand>()) command->get_Name(0, environment, &name);
    hr = RunSessionToEnd(session.Get(), environment, name, progress_bar, out);
  }
  session.Reset();
  PrintHostLog(environment, out);
  if (FAILED(hr)) {
    err << "kvhost: " << p->Option("filter") << " failed: " << Hex(hr) << "\n";
    return hr;
  }
  PrintJob(job->get(), out);
  if (!p->Option("save").empty()) {
    const HRESULT saved = SaveJob(job->get(), p->Option("save"), err);
    if (FAILED(saved)) return saved;
  }
  if (format != CLSID_KorvelToolsProject) file->DestroyObject(0, nullptr);
  return hr;
}

HRESULT ExportCommand(IUnknown* environment, const std::vector<std::string>& args, bool progress_bar,
                      std::ostream& out, std::ostream& err) {
  std::optional<Parsed> p = Parse(args, {"filter", "job", "only"}, err);
  if (!p || p->Option("filter").empty() || p->Option("job").empty() || p->words.size() != 1) {
    if (p) err << "kvhost: export --filter ProgID --job JOB FILE [--only NAME]...\n";
    return E_INVALIDARG;
  }
  std::optional<Job> source;
  HRESULT hr = LoadJob(environment, p->Option("job"), &source, err);
  if (FAILED(hr)) return hr;
  ComPtr<IExportFilter> filter;
  CLSID format{};
  if (FAILED(hr = MakeFilter(p->Option("filter"), filter, &format, err))) return hr;
  ComPtr<IPropertyObject> file;
  if (FAILED(hr = NewFileObject(environment, format, p->words[0], file, err))) return hr;
  std::optional<Job> target;
  if (format == CLSID_KorvelToolsProject) target.emplace(file);

  // --only: the named objects of the job, with what they own and refer to.
  ComPtr<IObjectFilter> which;
  TComPropertyObjectSet chosen = TComPropertyObjectSet::NewObj(1, false);
  bool narrowed = false;
  for (const auto& [option, value] : p->options) {
    if (option != "only") continue;
    narrowed = true;
    bool found = false;
    for (const auto& o : Members(source->get()))
      if (Text(o.Get(), kPropName) == value) {
        chosen.insert(o.Get(), false);
        found = true;
      }
    if (!found) {
      err << "kvhost: the job holds no object named " << value << "\n";
      return E_INVALIDARG;
    }
  }
  if (narrowed && FAILED(hr = KVCoCreateCommonObjectFilter(&which, chosen.get(), true, false, false, environment)))
    return hr;

  TComPropertyObjectSet sources = TComPropertyObjectSet::NewObj(1, false);
  sources.insert(source->get(), false);
  ComPtr<IEngineSession> session;
  hr = filter->CreateExportSession(file.Get(), sources.get(), which.Get(), environment, 0, nullptr, &session);
  if (SUCCEEDED(hr)) {
    YString name;
    if (auto command = filter.As<IPropertyObjectCommand>()) command->get_Name(0, environment, &name);
    hr = RunSessionToEnd(session.Get(), environment, name, progress_bar, out);
  }
  session.Reset();
  PrintHostLog(environment, out);
  if (FAILED(hr)) err << "kvhost: " << p->Option("filter") << " failed: " << Hex(hr) << "\n";
  if (!target) file->DestroyObject(0, nullptr);
  return hr;
}

}  // namespace

HRESULT ProjectCommandLine(const std::string& verb, const std::vector<std::string>& args, bool progress_bar,
                           std::ostream& out, std::ostream& err) {
  ComPtr<IUnknown> root;
  HRESULT hr = KVCoGetRootEnvironment(&root);
  if (FAILED(hr)) return hr;
  if (verb == "project")
    hr = ProjectCommand(root.Get(), args, out, err);
  else if (verb == "import")
    hr = ImportCommand(root.Get(), args, progress_bar, out, err);
  else if (verb == "export")
    hr = ExportCommand(root.Get(), args, progress_bar, out, err);
  else
    hr = E_INVALIDARG;
  // Classes that keep a store of their own save it now.
  if (const HRESULT cleanup = KVCleanupPropertyObjectFactories(); FAILED(cleanup))
    err << "kvhost: warning: a class could not save its data: " << Hex(cleanup) << "\n";
  return hr;
}

}  // namespace kvhost
